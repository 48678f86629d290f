#include "install/StoredFileDigest.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "common/Codec.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/StreamDecode.h"
#include "common/UniqueFile.h"
#include "foundation/CStd/CStdFiles.h"
#include "foundation/OsContext.h"
#include "install/HashingWriter.h"
#include "remote/MD5Helper.h"

namespace Quor::User {
namespace {

using Common::ReleaseManifest;

// The digest of the copy kept compressed in `length` bytes at `offset` of path (StreamDecode::kToEnd:
// the rest of the file), by the rule of the header.
HRESULT DigestKeptCompressedCopy(const char* tag, const std::string& path, uint64_t offset, uint64_t length,
                                 DWORD entryFlags, DWORD plainSize, MD5::DIGEST& digest) {
    const std::optional<Common::Codec> codec =
        Common::CodecOf(entryFlags, ReleaseManifest::FLAG_ZLIB, ReleaseManifest::FLAG_LZMA);
    if (!codec) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Compression format not specified");
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to decompress");
        return E_FAIL;
    }
    Common::UniqueFile file(Common::OpenRegularFileStream(path));
    struct stat status {};
    const bool inFile =
        file && Vorn::Os().files.FStat(fileno(file.get()), &status) == 0 &&
        (length == Common::StreamDecode::kToEnd || offset + length <= static_cast<uint64_t>(status.st_size));
    if (!inFile || Vorn::std_fseek(file.get(), static_cast<int64_t>(offset), SEEK_SET) != 0) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to find extract archive file");
        return E_FAIL;
    }
    HashingWriter decoded;
    if (FAILED(Common::StreamDecode::DecodeWhole(file.get(), path, length, *codec, plainSize, decoded))) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to decompress");
        return E_FAIL;
    }
    decoded.Digest(digest);
    return S_OK;
}

}  // namespace

HRESULT ComputeStoredFileMD5(const char* tag, const std::string& path, DWORD offset, DWORD size,
                             DWORD entryFlags, DWORD plainSize, MD5::DIGEST& digest) {
    if (!(entryFlags & ReleaseManifest::FLAG_STORED_COMPRESSED))
        return Common::MD5Helper::ComputeMD5(path, offset, size, digest);
    return DigestKeptCompressedCopy(tag, path, offset, size, entryFlags, plainSize, digest);
}

HRESULT ComputeStoredFileMD5(const char* tag, const std::string& path, DWORD entryFlags, DWORD plainSize,
                             MD5::DIGEST& digest) {
    if (!(entryFlags & ReleaseManifest::FLAG_STORED_COMPRESSED))
        return Common::MD5Helper::ComputeMD5(path, digest);
    return DigestKeptCompressedCopy(tag, path, 0, Common::StreamDecode::kToEnd, entryFlags, plainSize,
                                    digest);
}

bool HoldsKeptCompressedCopy(const char* tag, const std::string& path, const ReleaseManifest::ENTRY& entry) {
    MD5::DIGEST digest;
    return SUCCEEDED(DigestKeptCompressedCopy(tag, path, 0, Common::StreamDecode::kToEnd, entry.flags,
                                              entry.size, digest)) &&
           std::equal(digest, digest + sizeof digest, entry.md5);
}

}  // namespace Quor::User
