/*
 * Checks each stored path of one project release's file archives against the archived entries of
 * that project's own manifests, and collects the paths to delete: those no manifest lists, those
 * whose bytes cannot be hashed in any listed form, and those whose digest matches no entry. Good
 * paths become keys of the folder prefix plus each entry's spelling, and are merged in sorted
 * order into validatedFiles, with their stored forms noted. All results are gathered locally and
 * published only after the walk succeeds. RemoveFromFileArchives deletes a list of such paths and
 * then writes the archives back.
 */
#include "update/ProcessFileArchives.h"

#include <algorithm>
#include <memory>

#include "archive/ManagedFileHelper.h"
#include "common/AutoUpdateProgressHelper.h"
#include "common/EntryPlacement.h"
#include "common/Log.h"
#include "install/StoredFileDigest.h"
#include "remote/ReleaseManifestPaths.h"
#include "update/SortedKeys.h"

namespace Quor::User {

namespace {

using Common::ReleaseManifest;

// The archived entries (flag 2; an entry flagged managed too lives under managedfiles/ and never
// in an archive) of `path` at `version`, under any spelling (as the archive finds it), in the
// project's own release manifests only, one per manifest: another project's entry of the same name
// and version says nothing about this archive. Releases may keep the one copy in different stored
// forms.
std::vector<const ReleaseManifest::ENTRY*> FindOwnEntries(const Common::ReleaseManifestCache& cache,
                                                          const std::string& project, const std::string& path,
                                                          DWORD version) {
    std::vector<const ReleaseManifest::ENTRY*> entries;
    // Only manifests whose key names this project are searched, and each contributes at most one
    // entry.
    for (const auto& [key, manifest] : cache.Manifests()) {
        if (key.first != project) continue;
        const ReleaseManifest::ENTRY* entry = Common::FindReleaseManifestEntryInFolder(
            path, version, ReleaseManifest::FLAG_ARCHIVED, ReleaseManifest::FLAG_MANAGED, manifest.get());
        if (entry) entries.push_back(entry);
    }
    return entries;
}

bool Cancelled(AutoUpdateProgress& progress) { return Common::IsCancelRequested(progress.GetCancelFlag()); }

}  // namespace

HRESULT ProcessFileArchives(const std::string& project, const DWORD version, Common::ReleaseManifestCache& cache,
                            const std::vector<std::string>& folderNames, std::vector<std::string>& validatedFiles,
                            AutoUpdateProgress& progress, std::vector<std::string>& toRemove,
                            StoredForms* forms) {
    QUOR_LOG(Log::DEBUG, "(%s, %u)", project.c_str(), version);
    // The signature string is handed to ComputeStoredFileMD5 as its tag.
    const char* const tag = __PRETTY_FUNCTION__;

    std::shared_ptr<FileSystem::IManager> manager;
    HRESULT hr = ManagedFileHelper::GetFileSystemManager(project, version, manager);
    if (FAILED(hr) || !manager) {
        QUOR_LOG(Log::ERROR, "Failed to get file system manager");
        return FAILED(hr) ? hr : E_FAIL;
    }

    std::vector<std::string> contents;
    manager->GetContents(contents);

    // Each folder name is followed by a slash, so {"a", "b"} gives "a/b/" and entry "x.bin"
    // becomes "a/b/x.bin".
    std::string prefix;
    for (const std::string& name : folderNames) prefix += name + "/";

    // Until the walk ends, validatedFiles, toRemove and forms stay untouched; any error or E_ABORT
    // inside it leaves them as they were.
    std::vector<std::string> removeHere;
    std::vector<std::string> validatedHere;
    StoredForms formsHere;
    for (const std::string& path : contents) {
        AutoUpdateProgressHelper::SetStringDataToFilenameFromPath(progress, path);
        if (Cancelled(progress)) return E_ABORT;

        const std::vector<const ReleaseManifest::ENTRY*> entries = FindOwnEntries(cache, project, path, version);
        if (entries.empty()) {
            QUOR_LOG(Log::DEBUG, "Failed to match in release manifest.  File will be deleted from file archive: \"%s\"",
                     path.c_str());
            removeHere.push_back(path);
            continue;
        }
        std::string archiveName;
        uint32_t offset = 0, size = 0;
        // A path that GetContents listed but Find cannot locate ends the walk with E_FAIL.
        if (!manager->Find(path, archiveName, offset, size)) {
            QUOR_LOG(Log::ERROR, "Failed to find previously enumerated file in archive");
            hr = E_FAIL;
            break;
        }
        // The archive finds a stored path under any spelling: it serves each release that lists it,
        // under whichever spelling, whose entry asks for the stored form its bytes are in and for
        // their content. Each form is hashed once.
        const std::string dataFile = manager->GetRootDirectory() + "/" + archiveName;
        struct Hashed {
            const ReleaseManifest::ENTRY* entry;
            bool computed;
            MD5::DIGEST digest;
        };
        std::vector<Hashed> hashed;
        std::vector<const ReleaseManifest::ENTRY*> good;
        for (const ReleaseManifest::ENTRY* entry : entries) {
            // Entries of equal size that UsesSameCopy pairs share one hash; for example, three
            // entries of which two match are hashed twice.
            auto same = std::find_if(hashed.begin(), hashed.end(), [entry](const Hashed& done) {
                return done.entry->size == entry->size && Common::UsesSameCopy(*done.entry, *entry);
            });
            if (same == hashed.end()) {
                Hashed now{entry, false, {}};
                const HRESULT md5 = ComputeStoredFileMD5(tag, dataFile, offset, size, entry->flags, entry->size,
                                                         now.digest, progress.GetCancelFlag());
                // Cancellation during hashing aborts the whole call, while any other failure only
                // leaves that form uncomputed.
                if (md5 == E_ABORT) return E_ABORT;
                now.computed = SUCCEEDED(md5);
                same = hashed.insert(hashed.end(), now);
            }
            // Each entry must match its own MD5 against its group's digest, so releases keeping
            // the copy in different forms are judged separately.
            if (same->computed && std::equal(same->digest, same->digest + 16, entry->md5))
                good.push_back(entry);
        }
        // A path is removed for hash failure only when no form could be hashed; if some form was
        // hashed but nothing matched, the mismatch branch removes it instead.
        if (std::none_of(hashed.begin(), hashed.end(), [](const Hashed& done) { return done.computed; })) {
            QUOR_LOG(Log::DEBUG, "Failed to compute MD5.  File will be deleted from file archive: \"%s\"", path.c_str());
            removeHere.push_back(path);
            continue;
        }
        if (good.empty()) {
            QUOR_LOG(Log::DEBUG, "MD5 mismatch.  File will be deleted from file archive: \"%s\"", path.c_str());
            removeHere.push_back(path);
            continue;
        }
        // One key for each spelling of the path that a served release lists, in the first form found good.
        std::vector<std::string> keysOfPath;
        for (const ReleaseManifest::ENTRY* entry : good) {
            const std::string key = prefix + entry->name;
            if (std::find(keysOfPath.begin(), keysOfPath.end(), key) != keysOfPath.end()) continue;
            keysOfPath.push_back(key);
            QUOR_LOG(Log::DEBUG, "Validated managed filearchives file with MD5 check: \"%s\"", key.c_str());
            // A false return from SortedKeys::Insert stops the walk with E_FAIL, and none of the
            // gathered results is published.
            if (!SortedKeys::Insert(validatedHere, key)) {
                QUOR_LOG(Log::ERROR, "We should never be checking the same file twice");
                hr = E_FAIL;
                break;
            }
            formsHere.Note(key, *entry);
        }
        if (FAILED(hr)) break;
    }
    if (FAILED(hr)) return hr;

    // Cancellation between these inserts returns E_ABORT before forms or toRemove are changed.
    for (const std::string& key : validatedHere) {
        if (Cancelled(progress)) return E_ABORT;
        SortedKeys::Insert(validatedFiles, key);
    }
    if (forms) forms->Merge(formsHere);
    // Paths are appended to what the caller already holds.
    toRemove.insert(toRemove.end(), removeHere.begin(), removeHere.end());
    return S_OK;
}

HRESULT RemoveFromFileArchives(const std::string& project, DWORD version, const std::vector<std::string>& paths,
                               AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "(%s, %u)", project.c_str(), version);
    std::shared_ptr<FileSystem::IManager> manager;
    const HRESULT hr = ManagedFileHelper::GetFileSystemManager(project, version, manager);
    if (FAILED(hr) || !manager) {
        QUOR_LOG(Log::ERROR, "Failed to get file system manager");
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Each path is deleted in turn; the first failed delete returns E_FAIL and the archives are
    // not written.
    for (const std::string& path : paths) {
        if (Cancelled(progress)) return E_ABORT;
        if (!manager->Delete(path, nullptr)) {
            QUOR_LOG(Log::ERROR, "Failed to delete an archive file marked for deletion");
            return E_FAIL;
        }
    }
    // Cancellation is checked once more before the archives are written, as well as before each
    // delete.
    if (Cancelled(progress)) return E_ABORT;
    if (!manager->WriteArchiveFiles(false, nullptr)) {
        QUOR_LOG(Log::ERROR, "Failed to write archives");
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace Quor::User
