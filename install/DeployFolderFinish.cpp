/*
 * Clears from a release's deploy folder the regular files that the record of earlier releases
 * names and the release doesn't list, and any non-regular entry at a listed name, then removes the
 * folders this emptied. Both public entry points resolve the release path and build the listed
 * set, and RemoveStaleFilesOfRelease loads the record before calling RemoveStaleFiles.
 * RemoveStaleFiles walks the tree once, noting each folder in a flat vector with its parent's
 * index, then settles the folders in reverse order.
 */
#include "install/DeployFolderFinish.h"

#include <sys/stat.h>

#include <cstring>

#include "common/EntryPlacement.h"
#include "common/FolderWalk.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "foundation/OsContext.h"
#include "install/PreviousManifest.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

using Common::ReleaseManifest;

// A folder met by the walk: what stays in it and whether something below it went.
struct Folder {
    std::string path;
    // Index in the folders vector of the folder holding this one; entry 0 is the deploy folder,
    // whose parent is never read because the settling loop stops above it.
    size_t parent = 0;
    bool kept = false;     // something stays in it
    bool removed = false;  // the walk removed something below it
};

HRESULT Delete(Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress, const Common::FolderEntry& entry,
               const char* why) {
    // Tested before every deletion; E_ABORT is a failure, so the walk stops at once.
    if (Common::IsCancelRequested(progress.GetCancelFlag())) {
        QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
        return E_ABORT;
    }
    QUOR_LOG(Log::VERBOSE, why, entry.relative.c_str());
    const HRESULT hr = fileSystem.DeleteFile(entry.path);  // a link itself, never what it points to
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to delete stale file \"%s\".", entry.path.c_str());
    return hr;
}

HRESULT RemoveStaleFilesOfRelease(const std::string& release, const std::set<std::string>& listed,
                                  Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress) {
    std::set<std::string> recorded;
    // A record that fails to load ends the step before anything is deleted.
    const HRESULT hr = PreviousManifest::Load(release, recorded, progress.GetCancelFlag());
    if (FAILED(hr)) return hr;
    return RemoveStaleFiles(release + "/deploy", listed, recorded, fileSystem, progress);
}

}  // namespace

HRESULT RemoveStaleFiles(const std::string& deploy, const std::set<std::string>& listed,
                         const std::set<std::string>& recorded, Common::LocalFileSystem& fileSystem,
                         AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "(%s)", deploy.c_str());
    const Log::BoundedRepeats bounded;  // the walk's and the removal of folders it emptied
    struct stat status {};
    // Anything LStat cannot report as a folder is treated as holding nothing and succeeds.
    if (Vorn::Os().files.LStat(deploy.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return S_OK;
    // The walk lists a folder before what it holds: folders[inside[d]] is the folder that holds
    // the entries of depth d.
    std::vector<Folder> folders{{deploy}};
    std::vector<size_t> inside{0};
    HRESULT hr = S_OK;
    const int error = Common::WalkFolder(deploy, true, [&](const Common::FolderEntry& entry) {
        // Trims the stack to this entry's depth: after "a/b/c.dat" it is [0, a, b], and a
        // following "d.txt" at depth 0 leaves [0], so that file lands in the deploy folder.
        inside.resize(static_cast<size_t>(entry.depth) + 1);
        // Used only by the file branches, which add no folder, so push_back cannot invalidate it.
        Folder& folder = folders[inside.back()];
        if (S_ISDIR(entry.status.st_mode)) {
            inside.push_back(folders.size());
            // The folder pushed just before this one is the folder holding the new one.
            folders.push_back({entry.path, inside[inside.size() - 2]});
            return Common::WalkStep::kContinue;
        }
        const bool regular = S_ISREG(entry.status.st_mode);
        if (listed.count(entry.relative)) {
            if (regular) {
                folder.kept = true;
                return Common::WalkStep::kContinue;
            }
            hr = Delete(fileSystem, progress, entry,
                        "\"%s\" is not a regular file where the release lists one and will be deleted.");
        } else if (regular && recorded.count(entry.relative)) {
            hr = Delete(fileSystem, progress, entry,
                        "File \"%s\" is a stale copy of another release's file and will be deleted.");
        } else {
            folder.kept = true;  // no release lists it under this name: the program's or its user's
            return Common::WalkStep::kContinue;
        }
        // hr keeps the failing result for the caller, and nothing past this entry is visited.
        if (FAILED(hr)) return Common::WalkStep::kStop;
        // Set only after a successful deletion; it drives which folders count as emptied below.
        folder.removed = true;
        return Common::WalkStep::kContinue;
    });
    if (error != 0) {
        QUOR_LOG(Log::ERROR, "Failed to search directory %s: %s", deploy.c_str(), std::strerror(error));
        hr = E_FAIL;
    }
    // Each folder comes after the folder holding it: backwards, a folder is settled before its holder.
    for (size_t i = folders.size() - 1; SUCCEEDED(hr) && i > 0; --i) {
        Folder& folder = folders[i];
        Folder& holder = folders[folder.parent];
        // Passes removals upward: with gone/a/y.bin deleted and gone/b/ empty, a is removed and
        // marks gone as removed, but b, which removed nothing, stays and marks gone kept, so gone
        // stays too.
        holder.removed |= folder.removed;
        // A folder that was empty before the walk removed nothing, so it stays.
        if (folder.kept || !folder.removed) {
            holder.kept = true;
            continue;
        }
        hr = fileSystem.RemoveDirectory(folder.path);
        if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to remove directory \"%s\"", folder.path.c_str());
    }
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to remove the stale files of other releases");
    return hr;
}

HRESULT RemoveStaleDeployFiles(const std::string& project, DWORD version, const ReleaseManifest& manifest,
                               Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    std::string release;
    const HRESULT hr = Common::LocalDirectoryStructure::GetProjectReleasePath(project, version, release);
    if (FAILED(hr)) return hr;
    std::set<std::string> listed;
    for (const ReleaseManifest::ENTRY& entry : manifest.m_Entries)
        if (Common::PlaceOf(entry) == Common::EntryPlace::kDeploy) listed.insert(entry.name);
    return RemoveStaleFilesOfRelease(release, listed, fileSystem, progress);
}

HRESULT RemoveStaleSolutionDeployFiles(const std::string& solution, DWORD version,
                                       const std::vector<UpdateAndInstallSolutionShared::UNMANAGED_FILE>& files,
                                       Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    std::string release;
    const HRESULT hr = Common::LocalDirectoryStructure::GetSolutionReleasePath(solution, version, release);
    if (FAILED(hr)) return hr;
    std::set<std::string> listed;
    for (const UpdateAndInstallSolutionShared::UNMANAGED_FILE& file : files) listed.insert(file.name);
    return RemoveStaleFilesOfRelease(release, listed, fileSystem, progress);
}

}  // namespace Quor::User::UpdateAndInstallShared
