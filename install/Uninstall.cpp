/*
 * Project releases are taken apart in a fixed order. UninstallProjectRelease first asks whether a
 * solution release holds the project release, and goes on only when none does.
 * RemoveProjectRelease then loads the manifests of every installed release of the project,
 * withdraws the target, deletes the managed and archived copies no remaining manifest uses,
 * deletes the release folder, flushes the archives and tidies the project's stores.
 * UninstallSolutionRelease separates its own configuration from the installed ones, adds the other
 * solutions', deletes its ok file, runs the same inner removal for each project release nobody
 * else uses, and finally deletes its folder. Each step returns its failure at once, and earlier
 * steps stay done.
 */
#include "install/Uninstall.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/ManagedFileHelper.h"
#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/LocalDirectoryStructure.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ReleaseManifest.h"
#include "install/CopyHolders.h"
#include "install/InstalledSolutionInfo.h"
#include "install/InstalledState.h"
#include "install/SolutionWithdrawal.h"
#include "install/StoreTidy.h"
#include "remote/LocalFileSystemHelper.h"

namespace Quor::User {
namespace {

using Common::ReleaseManifest;
using ManifestList = std::vector<std::unique_ptr<ReleaseManifest>>;

// Logs under the caller's tag and answers true when the job's owner asked to stop.
bool CancelRequested(const char* tag, AutoUpdateProgress& progress) {
    // A clear flag answers false without logging; only a seen request produces the ERROR line.
    if (!Common::IsCancelRequested(progress.GetCancelFlag())) return false;
    QUOR_LOG_TAG(Log::ERROR, tag, "Cancellation request detected, aborting");
    return true;
}

// True when another release would use the copy of entry (the rule by which installs reuse it).
bool IsFileNeededByOtherRelease(const ReleaseManifest::ENTRY& entry, const ManifestList& others) {
    return IsCopyUsedByAny(others, entry);
}

// Removes the managed and archived files of the release that no other release needs.
HRESULT DeleteUnneededFiles(const std::string& project, const ReleaseManifest& release, const ManifestList& others,
                            const std::string& projectPath, AutoUpdateProgress& progress) {
    // Held for the whole loop, so it covers every line logged while the entries are walked.
    const Log::BoundedRepeats bounded;
    for (const ReleaseManifest::ENTRY& entry : release.m_Entries) {
        // Checked before each entry, so a cancel stops between deletions; entries already deleted
        // stay deleted.
        if (CancelRequested(__PRETTY_FUNCTION__, progress)) return E_ABORT;
        const Common::EntryPlace place = Common::PlaceOf(entry);
        // Only kDeploy entries are passed over here; every place other than kDeploy and kManaged
        // takes the archived branch below.
        if (place == Common::EntryPlace::kDeploy) continue;
        // others no longer holds the release being removed, so an entry is kept only when a
        // different release would reuse its copy.
        if (IsFileNeededByOtherRelease(entry, others)) {
            QUOR_LOG(Log::VERBOSE, "Managed file \"%s\":0x%08lx is needed by another release and will not be deleted.",
                     entry.name.c_str(), static_cast<unsigned long>(entry.version));
            continue;
        }
        if (place == Common::EntryPlace::kManaged) {
            const std::string path = Common::ManagedFilePath(projectPath, entry);
            // A missing managed file is logged and skipped rather than failing, so a removal that
            // stopped partway can be run again.
            if (!Common::LocalFileSystem::DoesFileOrDirectoryExist(path)) {
                QUOR_LOG(Log::ERROR, "File \"%s\" was already deleted.", path.c_str());
                continue;
            }
            const HRESULT hr = Common::LocalFileSystem::DeleteFile(path);
            // The first failed delete ends the walk, and the files deleted before it are not
            // restored.
            if (FAILED(hr)) {
                QUOR_LOG(Log::ERROR, "Failed to delete unneeded managed file \"%s\".", path.c_str());
                return hr;
            }
            QUOR_LOG(Log::DEBUG, "Deleted unneeded managed file \"%s\".", path.c_str());
        } else {
            // The copy is addressed by project, entry version and name; the change reaches the
            // archive files only at the Flush in RemoveProjectRelease.
            const HRESULT hr = ManagedFileHelper::RemoveFile(project, entry.version, entry.name);
            if (FAILED(hr)) {
                QUOR_LOG(Log::ERROR, "Failed to delete unneeded managed file  \"%s\":0x%08lx:\"%s\".", project.c_str(),
                         static_cast<unsigned long>(entry.version), entry.name.c_str());
                return hr;
            }
            QUOR_LOG(Log::DEBUG, "Deleted unneeded archived file \"%s\".", entry.name.c_str());
        }
    }
    return S_OK;
}

// The removal itself, for a release that no complete solution release needs (or whose solution
// release goes with it).
HRESULT RemoveProjectRelease(const std::string& project, const DWORD version, Common::LocalFileSystem& fileSystem,
                             AutoUpdateProgress& progress) {
    if (CancelRequested(__PRETTY_FUNCTION__, progress)) return E_ABORT;
    std::string projectPath, releasePath;
    HRESULT hr = Common::LocalDirectoryStructure::GetProjectPath(project, projectPath);
    if (SUCCEEDED(hr)) hr = Common::LocalDirectoryStructure::GetProjectReleasePath(project, version, releasePath);
    if (FAILED(hr)) return hr;

    // Holds the manifests of every installed release of the project, including the one being
    // removed, which is taken out further down.
    ManifestList others;
    {
        std::vector<ReleaseManifest*> loaded;
        hr = LoadManifestsForInstalledReleases(project, fileSystem, progress, loaded, false);
        // The loaded pointers are adopted right away, before hr is checked, so any manifests
        // returned by a failing load are freed on the early return.
        for (ReleaseManifest* manifest : loaded) others.emplace_back(manifest);
    }
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to load manifests for installed releases.");
        return hr;
    }
    // Runs before the target's manifest is looked up, so even a version absent from the loaded
    // list goes through the withdrawal before E_FAIL.
    hr = WithdrawProjectRelease({project, version}, fileSystem);
    if (FAILED(hr)) return hr;

    // Null entries in the list are skipped; the first manifest whose release version matches is
    // taken.
    const auto found = std::find_if(others.begin(), others.end(), [&](const auto& manifest) {
        return manifest && manifest->m_ReleaseVersion == version;
    });
    if (found == others.end()) {
        QUOR_LOG(Log::ERROR, "Release is not installed.");
        return E_FAIL;
    }
    // Moved out of others: left in, each of its entries would match itself in IsCopyUsedByAny, and
    // no copy would ever be deleted.
    const std::unique_ptr<ReleaseManifest> release = std::move(*found);
    others.erase(found);

    // Files go before the folder, the archives are flushed after both, and the stores are tidied
    // last, with the job's cancellation flag.
    hr = DeleteUnneededFiles(project, *release, others, projectPath, progress);
    if (FAILED(hr)) return hr;
    hr = Common::LocalFileSystemHelper::DeleteDirectoryTree(releasePath, fileSystem);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to delete project directory tree.");
        return hr;
    }
    // The archive removals queued by RemoveFile are written here; if this fails, the release
    // folder is already gone.
    hr = ManagedFileHelper::Flush(0);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to write files to archives.");
        return hr;
    }
    hr = TidyProjectStores(project, fileSystem, progress.GetCancelFlag());
    if (FAILED(hr)) return hr;
    QUOR_LOG(Log::DEBUG, "Succeeded.");
    return S_OK;
}

}  // namespace

HRESULT UninstallProjectRelease(const std::string& project, const DWORD version, Common::LocalFileSystem& fileSystem,
                                AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "(%s, 0x%08lx)", project.c_str(), static_cast<unsigned long>(version));
    // The cancellation check comes before any lookup, so a cancelled call leaves the tree
    // untouched.
    if (CancelRequested(__PRETTY_FUNCTION__, progress)) return E_ABORT;
    // A complete solution release stands over its project releases: this one goes with it. One
    // that cannot be read may list it too; the repair takes its mark away (it is not complete).
    std::string solution;
    DWORD solutionVersion = 0;
    const std::string release = Common::ConvertVersion::ToString(version);
    // Only kNone goes on to the removal. kListed, kUnreadable and kUnknown each log why the
    // release is kept, then fall through to E_FAIL with nothing changed.
    switch (FindSolutionUsingProjectRelease({project, version}, fileSystem, solution, solutionVersion)) {
        case SolutionUse::kNone:
            return RemoveProjectRelease(project, version, fileSystem, progress);
        case SolutionUse::kListed:
            QUOR_LOG(Log::ERROR,
                     "Release %s of project %s is part of the installed release %s of solution %s: uninstall that "
                     "solution release instead.",
                     release.c_str(), project.c_str(), Common::ConvertVersion::ToString(solutionVersion).c_str(),
                     solution.c_str());
            break;
        case SolutionUse::kUnreadable:
            QUOR_LOG(Log::ERROR,
                     "Release %s of project %s is kept: the installed release %s of solution %s cannot be read. Run "
                     "Repair, then uninstall the release again.",
                     release.c_str(), project.c_str(), Common::ConvertVersion::ToString(solutionVersion).c_str(),
                     solution.c_str());
            break;
        case SolutionUse::kUnknown:
            QUOR_LOG(Log::ERROR,
                     "Release %s of project %s is kept: the installed solutions, which may need it, cannot be read.",
                     release.c_str(), project.c_str());
            break;
    }
    return E_FAIL;
}

HRESULT UninstallSolutionRelease(const std::string& solution, const DWORD version,
                                 Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "(%s, 0x%08lx)", solution.c_str(), static_cast<unsigned long>(version));
    std::string releasePath, okPath;
    HRESULT hr = Common::LocalDirectoryStructure::GetSolutionReleasePath(solution, version, releasePath);
    if (SUCCEEDED(hr)) hr = Common::LocalDirectoryStructure::GetSolutionReleaseOkPath(solution, version, okPath);
    if (FAILED(hr)) return hr;

    InstalledSolutionInfoList infos;
    // Loads the installed releases of this solution only; other solutions are added after the
    // target has been taken out.
    hr = LoadInstalledSolutionInfo(solution, fileSystem, infos);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to get information about installed solutions");
        return hr;
    }
    std::unique_ptr<InstalledSolutionInfo> target;
    // Moves the target's info out of infos, leaving this solution's other releases. A version that
    // is not installed leaves target null, and the call fails before anything is deleted.
    RemoveInstalledSolutionInfo(solution, version, infos, target);
    if (!target) {
        QUOR_LOG(Log::ERROR, "Failed to find and separate the solution information for target");
        return E_FAIL;
    }
    // A project release stays while any other solution's release uses it, not only this solution's.
    const bool othersKnown = LoadOtherSolutions(solution, fileSystem, infos);

    // Deleted before any project release is touched. A cancel seen by RemoveProjectRelease then
    // returns E_ABORT with this solution release already marked incomplete.
    hr = DeleteOkFile(okPath);
    if (FAILED(hr)) return hr;

    const Log::BoundedRepeats bounded;  // what each project's removal logs
    for (const auto& project : target->m_Projects) {
        if (!othersKnown || IsProjectReleaseUsedBySolutions(project, infos)) {
            QUOR_LOG(Log::VERBOSE, "Cannot uninstalled project %s version %d because it still needed",
                     project.name.c_str(), static_cast<int>(project.version));
            continue;
        }
        // Calls the inner removal directly, skipping the solution check that
        // UninstallProjectRelease makes; the test just above takes its place.
        hr = RemoveProjectRelease(project.name, project.version, fileSystem, progress);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to uninstall project %s version %d", project.name.c_str(),
                     static_cast<int>(project.version));
            return hr;
        }
        QUOR_LOG(Log::VERBOSE, "Uninstalled project %s version %d because it is no longer needed",
                 project.name.c_str(), static_cast<int>(project.version));
    }
    // The solution's folder goes last, only after every project removal it attempted has
    // succeeded.
    hr = Common::LocalFileSystemHelper::DeleteDirectoryTree(releasePath, fileSystem);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to delete solution directory tree.");
        return hr;
    }
    QUOR_LOG(Log::DEBUG, "Succeeded.");
    return S_OK;
}

}  // namespace Quor::User
