/*
 * Computes the MD5 of a stored file's plain contents. When the entry's flags lack
 * FLAG_STORED_COMPRESSED, MD5Helper hashes the bytes directly: a byte range of a path, a whole
 * path, or an open descriptor. Otherwise DigestKeptCompressedCopy picks a codec from the zlib and
 * LZMA flags and decodes the copy into a HashingWriter, whose digest is the result.
 * HoldsKeptCompressedCopy compares that digest with the manifest entry's md5. Only the two path
 * overloads with a cancel flag pass it to the decoder.
 */
#include "install/StoredFileDigest.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/Codec.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/StreamDecode.h"
#include "foundation/OsContext.h"
#include "install/HashingWriter.h"
#include "remote/MD5Helper.h"

namespace Quor::User {
namespace {

using Common::ReleaseManifest;

// The digest of the copy kept compressed in `length` bytes at `offset` of the open file (path:
// its name; StreamDecode::kToEnd: the rest of the file), by the rule of the header.
HRESULT DigestKeptCompressedCopy(const char* tag, const Vorn::UniqueFd& file, const std::string& path,
                                 uint64_t offset, uint64_t length, DWORD entryFlags, DWORD plainSize,
                                 MD5::DIGEST& digest, const signed char* cancel) {
    // This must be read before any other call. Callers pass OpenRegularFile(path) as an argument,
    // so when that open failed, errno still holds its error here.
    const int openError = errno;  // of the caller's open, when it failed
    const std::optional<Common::Codec> codec =
        Common::CodecOf(entryFlags, ReleaseManifest::FLAG_ZLIB, ReleaseManifest::FLAG_LZMA);
    // Without a codec flag nothing can be decoded, and this logs two lines and returns E_FAIL.
    if (!codec) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Compression format not specified");
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to decompress");
        return E_FAIL;
    }
    // kToEnd means the whole file, so no range is named and the size is not checked.
    const bool whole = length == Common::StreamDecode::kToEnd;
    // A range is named with where it lies in its data file.
    const std::string range =
        whole ? std::string() : " (" + std::to_string(length) + " bytes at offset " + std::to_string(offset) + ")";
    struct stat status {};
    const bool opened = file.IsValid() && Vorn::Os().files.FStat(file.Get(), &status) == 0;
    // For a valid file, this is the error of the failed FStat; otherwise it is the open's error
    // saved above.
    const int error = file.IsValid() ? errno : openError;
    // Only a range is checked against the file size. For example, offset 100 and length 50 in a
    // 120-byte file gives 150 > 120, which counts as past the end.
    if (!opened || (!whole && offset + length > static_cast<uint64_t>(status.st_size))) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to find extract archive file");
        if (!opened)
            QUOR_LOG_TAG(Log::ERROR, tag, "\"%s\"%s cannot be read: %s", path.c_str(), range.c_str(),
                         Common::RegularFileErrorText(error).c_str());
        else
            QUOR_LOG_TAG(Log::ERROR, tag, "\"%s\"%s lies past the end of the file (%llu bytes)", path.c_str(),
                         range.c_str(), static_cast<unsigned long long>(status.st_size));
        return E_FAIL;
    }
    // DecodeWhole writes the decoded bytes here and checks them against plainSize, so the digest
    // covers the plain contents.
    HashingWriter decoded;
    const HRESULT hr =
        Common::StreamDecode::DecodeWhole(file.Get(), path, offset, length, *codec, plainSize, decoded, cancel);
    // A cancel is passed through without logging, so it is not reported as a decompression
    // failure.
    if (hr == E_ABORT) return E_ABORT;
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to decompress");
        return E_FAIL;
    }
    decoded.Digest(digest);
    return S_OK;
}

}  // namespace

HRESULT ComputeStoredFileMD5(const char* tag, const std::string& path, DWORD offset, DWORD size,
                             DWORD entryFlags, DWORD plainSize, MD5::DIGEST& digest, const signed char* cancel) {
    if (!(entryFlags & ReleaseManifest::FLAG_STORED_COMPRESSED))
        return Common::MD5Helper::ComputeMD5(path, offset, size, digest);
    return DigestKeptCompressedCopy(tag, Common::OpenRegularFile(path), path, offset, size, entryFlags, plainSize,
                                    digest, cancel);
}

HRESULT ComputeStoredFileMD5(const char* tag, const std::string& path, DWORD entryFlags, DWORD plainSize,
                             MD5::DIGEST& digest, const signed char* cancel) {
    if (!(entryFlags & ReleaseManifest::FLAG_STORED_COMPRESSED))
        return Common::MD5Helper::ComputeMD5(path, digest);
    return DigestKeptCompressedCopy(tag, Common::OpenRegularFile(path), path, 0, Common::StreamDecode::kToEnd,
                                    entryFlags, plainSize, digest, cancel);
}

HRESULT ComputeStoredFileMD5(const char* tag, const Vorn::UniqueFd& file, const std::string& path,
                             DWORD entryFlags, DWORD plainSize, MD5::DIGEST& digest) {
    if (!(entryFlags & ReleaseManifest::FLAG_STORED_COMPRESSED))
        return Common::MD5Helper::ComputeMD5(file, path, digest);
    return DigestKeptCompressedCopy(tag, file, path, 0, Common::StreamDecode::kToEnd, entryFlags, plainSize,
                                    digest, nullptr);
}

// This returns false on any failure, which is logged. Otherwise it compares the decoded digest
// byte for byte with the entry's md5, using entry.size as the expected plain size.
bool HoldsKeptCompressedCopy(const char* tag, const std::string& path, const ReleaseManifest::ENTRY& entry) {
    MD5::DIGEST digest;
    return SUCCEEDED(DigestKeptCompressedCopy(tag, Common::OpenRegularFile(path), path, 0,
                                              Common::StreamDecode::kToEnd, entry.flags, entry.size, digest,
                                              nullptr)) &&
           std::equal(digest, digest + sizeof digest, entry.md5);
}

}  // namespace Quor::User
