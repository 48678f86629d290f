#include "update/DoValidation.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "archive/ManagedFileHelper.h"
#include "common/AutoUpdateProgressHelper.h"
#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/FileSysHelper.h"
#include "common/LocalDirectoryStructure.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ReleaseManifestCache.h"
#include "install/CopyHolders.h"
#include "install/DeployFolderFinish.h"
#include "install/DownloadFilesStep.h"
#include "install/InstallSteps.h"
#include "install/InstalledState.h"
#include "install/PreviousManifest.h"
#include "install/ReleasePlan.h"
#include "remote/ReleaseManifestPaths.h"
#include "update/ValidateSolutionRelease.h"
#include "update/ValidationChecks.h"

namespace Quor::User::Validation {
namespace {

using Common::ReleaseManifest;
using ENTRY = Common::ReleaseManifest::ENTRY;

// The manifests of the project's installed releases (every release folder with all, else the
// complete ones) and the folders they were read from, in the same (ascending) order.
HRESULT LoadReleases(const std::string& project, const bool all, Common::LocalFileSystem& fileSystem,
                     AutoUpdateProgress& progress, std::vector<std::unique_ptr<ReleaseManifest>>& manifests,
                     std::vector<DWORD>& folders) {
    std::vector<ReleaseManifest*> loaded;
    HRESULT hr = LoadManifestsForInstalledReleases(project, fileSystem, progress, loaded, all);
    manifests = std::vector<std::unique_ptr<ReleaseManifest>>(loaded.begin(), loaded.end());
    if (SUCCEEDED(hr)) hr = EnumerateInstalledProjectReleases(project, fileSystem, folders, all);
    if (SUCCEEDED(hr) && folders.size() != manifests.size()) hr = E_FAIL;  // the tree changed meanwhile
    return hr;
}

HRESULT DoProjectValidation(const std::string& project, Common::LocalFileSystem& fileSystem,
                            IRemoteFileServer& server, AutoUpdateProgress& progress) {
    std::vector<std::unique_ptr<ReleaseManifest>> manifests;
    std::vector<DWORD> folders;
    HRESULT hr = LoadReleases(project, true, fileSystem, progress, manifests, folders);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Setup step failed");
        return hr;
    }
    for (size_t i = 0; i < manifests.size(); ++i) {
        if (CancelRequested(progress)) return E_ABORT;
        std::string okPath;
        hr = Common::LocalDirectoryStructure::GetProjectReleaseOkPath(project, folders[i], okPath);
        if (FAILED(hr)) return hr;
        // A folder left between the move of an in-place update and the fetch of its own manifest
        // still holds its source's manifest: validating it against that would mark the wrong
        // files complete under this folder's version.
        if (!DescribesRelease(*manifests[i], project, folders[i])) {
            if (Common::LocalFileSystem::DoesFileOrDirectoryExist(okPath)) {
                QUOR_LOG(Log::ERROR, "Setup step failed");
                return E_FAIL;
            }
            continue;
        }
        hr = ValidateProjectRelease(project, *manifests[i], fileSystem, server, progress);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// A copy this release keeps in its own stored form (rewritten so by the check, or fetched again)
// cannot serve a complete release that keeps it in another. A complete release is validated all
// the same, and the others lose their "S_OK" before the copy changes; an incomplete one is left
// as it is (`skip`), so that a sound release never loses its mark to complete it.
HRESULT SettleReleasesOfOtherForms(const std::string& project, const ReleaseManifest& manifest,
                                   const std::string& okPath, Common::LocalFileSystem& fileSystem,
                                   AutoUpdateProgress& progress, bool& skip) {
    skip = false;
    std::vector<ReleaseManifest*> loaded;
    HRESULT hr = LoadManifestsForInstalledReleases(project, fileSystem, progress, loaded, false);
    const std::vector<std::unique_ptr<ReleaseManifest>> complete(loaded.begin(), loaded.end());
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to load the manifests of the complete releases.");
        return hr;
    }
    std::vector<const ReleaseManifest*> others;
    for (const auto& other : complete) others.push_back(other.get());
    std::vector<DWORD> displaced;
    ReleasePlan::NoteReleasesDisplacedBy(manifest, others, displaced);
    if (displaced.empty()) return S_OK;
    if (!Common::LocalFileSystem::DoesFileOrDirectoryExist(okPath)) {
        QUOR_LOG(Log::WARNING, "Release %s stays incomplete: complete release %s keeps its copies in another form.",
                 Common::ConvertVersion::ToString(manifest.m_ReleaseVersion).c_str(),
                 Common::ConvertVersion::ToString(displaced.front()).c_str());
        skip = true;
        return S_OK;
    }
    return ReleasePlan::WithdrawDisplaced(project, displaced);
}

// Before a copy the validation mends changes, every release that lists it loses its mark: the
// release itself (its deploy files are its own) and each complete release of the project that
// lists one of the managed or archived copies to fetch, each by WithdrawProjectRelease (the
// complete solution releases over it first). The first mark that cannot go is returned.
HRESULT WithdrawReleasesListing(const std::string& project, const ReleaseManifest& manifest,
                                const std::vector<FileToDownload>& downloads, Common::LocalFileSystem& fileSystem,
                                AutoUpdateProgress& progress) {
    std::vector<std::unique_ptr<ReleaseManifest>> complete;
    std::vector<DWORD> folders;
    const HRESULT hr = LoadReleases(project, false, fileSystem, progress, complete, folders);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to load the manifests of the complete releases.");
        return hr;
    }
    std::vector<DWORD> withdrawn{manifest.m_ReleaseVersion};
    for (size_t i = 0; i < complete.size(); ++i) {
        if (folders[i] == manifest.m_ReleaseVersion) continue;
        const auto listed = std::find_if(downloads.begin(), downloads.end(), [&](const FileToDownload& file) {
            return Common::PlaceOf(*file.m_Entry) != Common::EntryPlace::kDeploy &&
                   ListsSameLocation(*complete[i], *file.m_Entry);
        });
        if (listed == downloads.end()) continue;
        QUOR_LOG(Log::VERBOSE, "Release %s lists \"%s\", which is mended: its S_OK goes first.",
                 Common::ConvertVersion::ToString(folders[i]).c_str(), listed->m_Entry->name.c_str());
        withdrawn.push_back(folders[i]);
    }
    return ReleasePlan::WithdrawDisplaced(project, withdrawn);
}

// Once the marks are gone: a link or special file where a plain or managed file goes is removed
// (the download would not replace it), and a plain leftover of a copy kept compressed is rewritten
// in its stored form and leaves the downloads when it then holds a good copy.
void PrepareToMend(std::vector<FileToDownload>& downloads, const std::vector<const ENTRY*>& plainLeftovers,
                   Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress) {
    std::erase_if(downloads, [&](const FileToDownload& file) {
        if (Common::PlaceOf(*file.m_Entry) == Common::EntryPlace::kArchived) return false;
        if (!IsRegularFileOrClear(file.m_LocalPath)) return false;
        return std::find(plainLeftovers.begin(), plainLeftovers.end(), file.m_Entry) != plainLeftovers.end() &&
               MendPlainLeftover(file.m_LocalPath, *file.m_Entry, fileSystem, progress);
    });
}

HRESULT DoSolutionValidation(const std::string& solution, Common::LocalFileSystem& fileSystem,
                             IRemoteFileServer& server, AutoUpdateProgress& progress) {
    std::vector<DWORD> folders, complete;
    HRESULT hr = EnumerateInstalledSolutionReleases(solution, fileSystem, folders, true);
    if (SUCCEEDED(hr)) hr = EnumerateInstalledSolutionReleases(solution, fileSystem, complete, false);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Setup step failed");
        return hr;
    }
    const std::set<DWORD> completeSet(complete.begin(), complete.end());
    SolutionWalk walk;
    for (const DWORD version : folders) {
        if (CancelRequested(progress)) return E_ABORT;
        hr = ValidateSolutionRelease(solution, version, completeSet.count(version) != 0, fileSystem, server, progress,
                                     walk);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// A release's mark.
struct Mark {
    Tree tree;
    std::string name;
    DWORD version;
    std::string okPath;

    std::string Release() const {
        return std::string(tree == Tree::kProjects ? "Project" : "Solution") + " release " + name + " " +
               Common::ConvertVersion::ToString(version);
    }
};

// The marks standing before the walk: those of every installed project and solution release (a
// walk withdraws the solution releases over the project releases it mends). What cannot be listed
// is left out.
std::vector<Mark> MarksStanding(Common::LocalFileSystem& fileSystem) {
    std::vector<Mark> marks;
    for (const Tree tree : {Tree::kProjects, Tree::kSolutions}) {
        const bool projects = tree == Tree::kProjects;
        std::vector<std::string> names;
        if (FAILED(projects ? EnumerateInstalledProjects(fileSystem, names)
                            : EnumerateInstalledSolutions(fileSystem, names)))
            continue;
        for (const std::string& name : names) {
            std::vector<DWORD> versions;
            if (FAILED(projects ? EnumerateInstalledProjectReleases(name, fileSystem, versions, false)
                                : EnumerateInstalledSolutionReleases(name, fileSystem, versions, false)))
                continue;
            for (const DWORD version : versions) {
                Mark mark{tree, name, version, std::string()};
                if (SUCCEEDED(projects
                                  ? Common::LocalDirectoryStructure::GetProjectReleaseOkPath(name, version, mark.okPath)
                                  : Common::LocalDirectoryStructure::GetSolutionReleaseOkPath(name, version,
                                                                                              mark.okPath)))
                    marks.push_back(std::move(mark));
            }
        }
    }
    return marks;
}

bool Lost(const Mark& mark) { return !Common::LocalFileSystem::DoesFileOrDirectoryExist(mark.okPath); }

// After a walk that succeeded, each release of `before` whose mark went during it (a release of
// another project or solution over a copy the walk mended, or one of the walk's own that a later
// release's mending withdrew) is validated once more, as its own walk would validate it: project
// releases first, then solution releases. One that keeps its copies in another form than a
// complete release, or stands over an incomplete one, stays incomplete. E_ABORT when cancelled;
// other failures are logged and leave that release incomplete.
HRESULT CompleteAgain(const std::vector<Mark>& before, Common::LocalFileSystem& fileSystem,
                      IRemoteFileServer& server, AutoUpdateProgress& progress) {
    Common::ReleaseManifestCache manifests;
    std::map<std::string, SolutionWalk> walks;
    for (const Tree tree : {Tree::kProjects, Tree::kSolutions}) {
        for (const Mark& mark : before) {
            if (mark.tree != tree || !Lost(mark)) continue;
            if (CancelRequested(progress)) return E_ABORT;
            QUOR_LOG(Log::VERBOSE, "%s lost its S_OK during the validation: it is validated again.",
                     mark.Release().c_str());
            HRESULT hr = S_OK;
            if (tree == Tree::kProjects) {
                const ReleaseManifest* manifest = nullptr;
                hr = manifests.Get(mark.name, mark.version, manifest);
                if (SUCCEEDED(hr) && !DescribesRelease(*manifest, mark.name, mark.version)) hr = E_FAIL;
                if (SUCCEEDED(hr)) hr = ValidateProjectRelease(mark.name, *manifest, fileSystem, server, progress);
            } else {
                hr = ValidateSolutionRelease(mark.name, mark.version, true, fileSystem, server, progress,
                                             walks[mark.name]);
            }
            if (hr == E_ABORT) return hr;
            if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to validate %s again", mark.Release().c_str());
        }
    }
    return S_OK;
}

}  // namespace

HRESULT DoValidation(const Tree tree, const std::string& name, Common::LocalFileSystem& fileSystem,
                     IRemoteFileServer& server, AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "(%s)", name.c_str());
    const std::vector<Mark> before = MarksStanding(fileSystem);
    HRESULT hr = tree == Tree::kProjects ? DoProjectValidation(name, fileSystem, server, progress)
                                         : DoSolutionValidation(name, fileSystem, server, progress);
    if (SUCCEEDED(hr)) hr = CompleteAgain(before, fileSystem, server, progress);
    // A release whose mark went before a copy it lists was mended, and that the validation did
    // not mark again (it failed or was cancelled first, or the release is not sound), stays so.
    for (const Mark& mark : before)
        if (Lost(mark))
            QUOR_LOG(Log::WARNING,
                     "%s stays incomplete: its S_OK went during the validation; a repair or a new validation "
                     "completes it.",
                     mark.Release().c_str());
    return hr;
}

HRESULT CalculateWorkStep(const std::string& project, const ReleaseManifest& manifest,
                          Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress,
                          std::vector<FileToDownload>& downloads,
                          std::vector<FileToDeleteFromArchive>& toDeleteFromArchive,
                          std::vector<const ENTRY*>& plainLeftovers) {
    QUOR_LOG(Log::DEBUG, "%s", project.c_str());
    QUOR_LOG(Log::DEBUG, "Starting validation for release %s!",
             Common::ConvertVersion::ToString(manifest.m_ReleaseVersion).c_str());
    int64_t toRead = 0;
    for (const ENTRY& entry : manifest.m_Entries)
        if (Common::PlaceOf(entry) != Common::EntryPlace::kArchived) toRead += entry.size;
    progress.DeltaBytesTotal(WORK_TYPE_DISK_ACCESS, toRead);
    const Log::BoundedRepeats bounded;  // the entries' lines, the hashing workers' included

    // The files hashed ahead on pool threads.
    std::vector<DigestAhead::Item> ahead(manifest.m_Entries.size());
    for (size_t i = 0; i < ahead.size(); ++i)
        ahead[i] = ItemToHashAhead(
            ReleasePlan::EntryLocalPath(project, manifest.m_ReleaseVersion, manifest.m_Entries[i]),
            manifest.m_Entries[i]);
    DigestAhead digests(std::move(ahead), progress.GetCancelFlag());
    const auto check = [&](const size_t item, const ENTRY& entry, const std::string& path) {
        AutoUpdateProgress::AutoTimer timer(progress, WORK_TYPE_DISK_ACCESS);
        bool plainLeftover = false;
        const bool good = IsGoodCopy(path, entry, digests, item, &plainLeftover);
        timer.DeltaBytesCompleted(entry.size);
        if (plainLeftover) plainLeftovers.push_back(&entry);
        return good;
    };

    // Nothing is taken from other releases: a bad or missing copy is fetched again.
    const std::vector<const ReleaseManifest*> none;
    std::vector<FileToPatch> toPatch;
    std::vector<FileToCopy> toCopy;
    std::vector<FileToArchive> toArchive;
    std::vector<DWORD> displaced;
    return ReleasePlan::Calculate(project, manifest.m_ReleaseVersion, manifest, {none}, ReleasePlan::kValidate,
                                  {downloads, toPatch, toCopy, toArchive, toDeleteFromArchive, displaced}, fileSystem,
                                  progress, check);
}

HRESULT ValidateProjectRelease(const std::string& project, const ReleaseManifest& manifest,
                               Common::LocalFileSystem& fileSystem, IRemoteFileServer& server,
                               AutoUpdateProgress& progress) {
    std::string okPath;
    HRESULT hr = Common::LocalDirectoryStructure::GetProjectReleaseOkPath(project, manifest.m_ReleaseVersion, okPath);
    if (FAILED(hr)) return hr;
    // A complete release's stale files went before its "S_OK": a record left beside it names none.
    if (Common::LocalFileSystem::DoesFileOrDirectoryExist(okPath))
        PreviousManifest::ForgetOnceComplete(project, manifest.m_ReleaseVersion);
    bool skip = false;
    hr = SettleReleasesOfOtherForms(project, manifest, okPath, fileSystem, progress, skip);
    if (FAILED(hr) || skip) return hr;
    std::vector<FileToDownload> downloads;
    std::vector<FileToDeleteFromArchive> toDeleteFromArchive;
    std::vector<const ENTRY*> plainLeftovers;
    hr = CalculateWorkStep(project, manifest, fileSystem, progress, downloads, toDeleteFromArchive, plainLeftovers);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to calculate required work");
        return hr;
    }
    // Nothing to mend changes no mark; otherwise the marks over the copies go before any of them.
    if (!downloads.empty()) {
        hr = WithdrawReleasesListing(project, manifest, downloads, fileSystem, progress);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "A release listing a copy to mend keeps its S_OK: nothing was changed");
            return hr;
        }
        PrepareToMend(downloads, plainLeftovers, fileSystem, progress);
    }
    // A bad archived copy leaves its archive before its good one is fetched into it.
    hr = UpdateAndInstallShared::DeleteFilesFromArchivesStep(toDeleteFromArchive, project, progress);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Delete files from archives step failed");
        return hr;
    }
    hr = UpdateAndInstallShared::DownloadFilesStep(downloads, manifest, server, fileSystem, progress);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Download files step failed");
        return hr;
    }
    // A folder left without "S_OK" may still hold files of the release it was moved from.
    hr = UpdateAndInstallShared::RemoveStaleDeployFiles(project, manifest.m_ReleaseVersion, manifest, fileSystem,
                                                        progress);
    if (FAILED(hr)) return hr;
    hr = MarkComplete(okPath);
    if (FAILED(hr)) return hr;
    QUOR_LOG(Log::DEBUG, "Succeeded");
    return S_OK;
}

}  // namespace Quor::User::Validation
