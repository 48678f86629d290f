#include "remote/MD5Helper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "common/Log.h"
#include "common/RegularFile.h"
#include "foundation/CStd/CStd.h"
#include "foundation/OsContext.h"

namespace Quor::Common {

namespace {

// Large enough that one read serves a typical file and a big one costs few system calls, small
// enough to stay in the core's cache while it is hashed.
constexpr size_t kReadBlock = 256 * 1024;

// The tag of whole-file hashing, as its log lines have always shown it.
constexpr const char* kWholeFileTag =
    "static HRESULT Quor::Common::MD5Helper::ComputeMD5(const std::string&, unsigned char (&)[16])";
// The tag of range hashing, as its log lines have always shown it.
constexpr const char* kRangeTag =
    "static HRESULT Quor::Common::MD5Helper::ComputeMD5(const std::string&, UINT, UINT, unsigned char "
    "(&)[16])";

// One read buffer per thread, made on first use (hashing many small files allocates nothing).
unsigned char* ReadBuffer() {
    thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadBlock]);
    return buffer.get();
}

// Opens a regular file for reading; a FIFO or a device never blocks the hashing. Null tag: quiet.
Vorn::UniqueFd OpenForReading(const std::string& path, const char* tag) {
    // A check reads the file without marking it accessed; a quiet one, hashing ahead beside the
    // walk that keeps the tree, leaves a file a link leads to as it is, to the walk.
    Vorn::UniqueFd fd = tag ? OpenRegularFile(path, kAnySize, true) : OpenRegularFileAsIs(path);
    if (!fd.IsValid() && tag) {
        const int error = errno;
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed opening %s (%s)", path.c_str(), RegularFileErrorText(error).c_str());
    }
    return fd;
}

// Reads up to size bytes at offset (or at the current position when offset is negative), retrying
// interrupted and short reads; the count read (less only at the end of the file) or -1 with errno.
ssize_t ReadFully(int fd, unsigned char* buffer, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = offset < 0 ? Vorn::Os().files.Read(fd, buffer + done, size - done)
                                       : Vorn::Os().files.PRead(fd, buffer + done, size - done,
                                                                offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

void LogReadError(const char* tag, const std::string& path, int error) {
    if (!tag) return;
    QUOR_LOG_TAG(Log::ERROR, tag, "Failed reading %s (%s)", path.c_str(), std::strerror(error));
}

// Whether the caller asks a quiet hash to give up (never, without a stop).
bool Stopped(const std::function<bool()>* stop) {
    return stop && *stop && (*stop)();
}

// The digest of what fd (the file at path) holds from its position on, read no further than one
// byte past `most` bytes (a file that holds more fails) and given up once stop answers true;
// failures are logged under tag unless it is null.
HRESULT HashOpenFile(const Vorn::UniqueFd& fd, const std::string& path, MD5::DIGEST& digest, const char* tag,
                     const uint64_t most = UINT64_MAX, const std::function<bool()>* stop = nullptr) {
    unsigned char* buffer = ReadBuffer();
    MD5 md5;
    uint64_t done = 0;
    for (bool first = true;; first = false) {
        if (Stopped(stop)) return E_ABORT;
        // One byte past `most` is enough to see that the file holds more.
        const size_t want = most - done < kReadBlock ? static_cast<size_t>(most - done) + 1 : kReadBlock;
        const ssize_t got = ReadFully(fd.Get(), buffer, want, -1);
        if (got < 0) {
            // A read error is not the end of the file: the digest of what was read is no answer.
            LogReadError(tag, path, errno);
            return E_FAIL;
        }
        done += static_cast<uint64_t>(got);
        if (done > most) return E_FAIL;  // more than the caller was told it holds
        md5.Update(buffer, static_cast<UINT>(got));
        if (static_cast<size_t>(got) < want) break;
        // Only a file that outgrows one read gains from a wider read-ahead.
        if (first) ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    md5.Final();
    Vorn::std_memcpy(digest, sizeof(MD5::DIGEST), md5.GetDigest(), sizeof(MD5::DIGEST));
    return S_OK;
}

// The whole-file digest; failures are logged under tag unless it is null.
HRESULT HashWholeFile(const std::string& path, MD5::DIGEST& digest, const char* tag) {
    const Vorn::UniqueFd fd = OpenForReading(path, tag);
    if (!fd.IsValid()) return E_FAIL;
    return HashOpenFile(fd, path, digest, tag);
}

// The digest of length bytes at offset of path, opened as fd; failures are logged under tag unless
// it is null.
HRESULT HashOpenRange(const Vorn::UniqueFd& fd, const std::string& path, const UINT offset, const UINT length,
                      MD5::DIGEST& digest, const char* tag, const std::function<bool()>* stop = nullptr) {
    unsigned char* buffer = ReadBuffer();
    MD5 md5;
    off_t at = offset;
    for (UINT remaining = length; remaining;) {
        if (Stopped(stop)) return E_ABORT;
        const size_t want = remaining < kReadBlock ? remaining : kReadBlock;
        const ssize_t got = ReadFully(fd.Get(), buffer, want, at);
        if (got < 0) {
            LogReadError(tag, path, errno);
            return E_FAIL;
        }
        if (static_cast<size_t>(got) != want) {
            if (tag)
                QUOR_LOG_TAG(Log::ERROR, tag, "The range %u+%u is past the end of %s", offset, length,
                             path.c_str());
            return E_FAIL;
        }
        md5.Update(buffer, static_cast<UINT>(want));
        remaining -= static_cast<UINT>(want);
        at += static_cast<off_t>(want);
    }
    md5.Final();
    Vorn::std_memcpy(digest, sizeof(MD5::DIGEST), md5.GetDigest(), sizeof(MD5::DIGEST));
    return S_OK;
}

HRESULT HashRange(const std::string& path, const UINT offset, const UINT length, MD5::DIGEST& digest,
                  const char* tag) {
    const Vorn::UniqueFd fd = OpenForReading(path, tag);
    if (!fd.IsValid()) return E_FAIL;
    return HashOpenRange(fd, path, offset, length, digest, tag);
}

void Digest(const void* data, UINT size, MD5::DIGEST& digest) {
    MD5 md5;
    md5.Update(data, size);
    md5.Final();
    Vorn::std_memcpy(digest, sizeof(MD5::DIGEST), md5.GetDigest(), sizeof(MD5::DIGEST));
}

}  // namespace

HRESULT MD5Helper::ComputeMD5(const std::string& path, MD5::DIGEST& digest) {
    LogComputeMD5(path);
    return HashWholeFile(path, digest, kWholeFileTag);
}

HRESULT MD5Helper::ComputeMD5(const Vorn::UniqueFd& file, const std::string& path, MD5::DIGEST& digest) {
    LogComputeMD5(path);
    return HashOpenFile(file, path, digest, kWholeFileTag);
}

HRESULT MD5Helper::ComputeMD5Quietly(const std::string& path, MD5::DIGEST& digest) {
    return HashWholeFile(path, digest, nullptr);
}

HRESULT MD5Helper::ComputeMD5Quietly(const Vorn::UniqueFd& file, const std::string& path, const uint64_t most,
                                     const std::function<bool()>& stop, MD5::DIGEST& digest) {
    return HashOpenFile(file, path, digest, nullptr, most, &stop);
}

void MD5Helper::LogComputeMD5(const std::string& path) {
    QUOR_LOG_TAG(Log::VERBOSE, kWholeFileTag, "(\"%s\")", path.c_str());
}

HRESULT MD5Helper::ComputeMD5(const std::string& path, const UINT offset, const UINT length, MD5::DIGEST& digest) {
    LogComputeMD5(path, offset, length);
    return HashRange(path, offset, length, digest, kRangeTag);
}

HRESULT MD5Helper::ComputeMD5Quietly(const std::string& path, const UINT offset, const UINT length,
                                     MD5::DIGEST& digest) {
    return HashRange(path, offset, length, digest, nullptr);
}

HRESULT MD5Helper::ComputeMD5Quietly(const Vorn::UniqueFd& file, const std::string& path, const UINT offset,
                                     const UINT length, const std::function<bool()>& stop,
                                     MD5::DIGEST& digest) {
    return HashOpenRange(file, path, offset, length, digest, nullptr, &stop);
}

void MD5Helper::LogComputeMD5(const std::string& path, const UINT offset, const UINT length) {
    QUOR_LOG_TAG(Log::VERBOSE, kRangeTag, "(\"%s\", %u, %u)", path.c_str(), offset, length);
}

void MD5Helper::ComputeBufferMD5(const std::shared_ptr<API::IBuffer>& buffer, MD5::DIGEST& digest) {
    Digest(buffer->GetBufferPointer(), buffer->GetBufferSize(), digest);
}

void MD5Helper::VerifyBufferMD5(const std::shared_ptr<API::IBuffer>& buffer, const MD5::DIGEST& expected,
                                bool& matches) {
    matches = false;
    MD5::DIGEST digest;
    ComputeBufferMD5(buffer, digest);
    matches = Vorn::std_memcmp(digest, expected, sizeof digest) == 0;
}

HRESULT MD5Helper::VerifyFileMD5(const std::string& path, const MD5::DIGEST& expected, bool& matches) {
    matches = false;
    MD5::DIGEST digest;
    const HRESULT hr = ComputeMD5(path, digest);
    if (SUCCEEDED(hr)) matches = Vorn::std_memcmp(digest, expected, sizeof digest) == 0;
    return hr;
}

}  // namespace Quor::Common
