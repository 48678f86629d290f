#include "install/CheckedCopy.h"

#include "common/Codec.h"
#include "common/Log.h"
#include "common/StreamDecode.h"
#include "install/HashingWriter.h"
#include "install/UpdateAndInstallShared.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

using Common::ReleaseManifest;
using ENTRY = Common::ReleaseManifest::ENTRY;

constexpr DWORD kFetchedCompressed = ReleaseManifest::FLAG_ZLIB | ReleaseManifest::FLAG_LZMA;

// Whether the copy at path holds entry's bytes: `copied` took every byte as it was copied; a file
// kept compressed is decoded and hashed instead (its stored bytes are not the ones the digest is of).
bool HoldsEntry(const std::string& path, const ENTRY& entry, HashingWriter& copied,
                Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress) {
    if (!(entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED)) return copied.Matches(entry.md5);
    if (!(entry.flags & kFetchedCompressed)) return CheckFile(path, entry, fileSystem, progress);
    HashingWriter decoded;
    const Common::Codec codec = Common::CodecOf(entry).value_or(Common::Codec::kLzma);
    return SUCCEEDED(Common::StreamDecode::DecodeFile(path, codec, entry.size, decoded)) && decoded.Matches(entry.md5);
}

}  // namespace

HRESULT CopyChecked(const std::string& source, const std::string& target, const ENTRY& entry,
                    Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress, bool& held) {
    held = true;
    HashingWriter copied;
    Platform::CopyObserver observe;
    if (!(entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED))
        observe = [&copied](const void* bytes, size_t size) { return copied.Write(bytes, size) == size; };
    const HRESULT hr = Common::LocalFileSystem::CopyFile(source, target, false, observe);
    if (FAILED(hr) || HoldsEntry(target, entry, copied, fileSystem, progress)) return hr;
    held = false;
    QUOR_LOG(Log::ERROR, "The copy of unmanaged file \"%s\" from \"%s\" does not hold the bytes its entry lists.",
             entry.name.c_str(), source.c_str());
    if (Common::LocalFileSystem::DoesFileOrDirectoryExist(target) &&
        FAILED(Common::LocalFileSystem::DeleteFile(target)))
        QUOR_LOG(Log::ERROR, "Failed to delete \"%s\".", target.c_str());
    return E_FAIL;
}

}  // namespace Quor::User::UpdateAndInstallShared
