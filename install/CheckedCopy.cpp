#include "install/CheckedCopy.h"

#include "common/Log.h"
#include "install/HashingWriter.h"
#include "install/StoredFileDigest.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

using Common::ReleaseManifest;
using ENTRY = Common::ReleaseManifest::ENTRY;

// Whether the copy at path holds entry's bytes: `copied` took every byte as it was copied; a file
// kept compressed is judged by the rule every road judges such a copy by (its stored bytes are not
// the ones the digest is of).
bool HoldsEntry(const std::string& path, const ENTRY& entry, HashingWriter& copied) {
    if (!(entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED)) return copied.Matches(entry.md5);
    return HoldsKeptCompressedCopy(__PRETTY_FUNCTION__, path, entry);
}

}  // namespace

HRESULT CopyChecked(const std::string& source, const std::string& target, const ENTRY& entry, bool& held) {
    held = true;
    HashingWriter copied;
    Platform::CopyObserver observe;
    if (!(entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED))
        observe = [&copied](const void* bytes, size_t size) { return copied.Write(bytes, size) == size; };
    const auto keep = [&](const std::string& copy) { return held = HoldsEntry(copy, entry, copied); };
    const HRESULT hr = Common::LocalFileSystem::CopyFileWhole(source, target, observe, keep);
    if (SUCCEEDED(hr) || held) return hr;
    QUOR_LOG(Log::ERROR, "The copy of unmanaged file \"%s\" from \"%s\" does not hold the bytes its entry lists.",
             entry.name.c_str(), source.c_str());
    return E_FAIL;
}

}  // namespace Quor::User::UpdateAndInstallShared
