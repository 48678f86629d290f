#include "update/UpdateInPlace.h"

#include <functional>
#include <map>
#include <set>

#include "archive/ManagedFileHelper.h"
#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/FileSysHelper.h"
#include "common/LocalDirectoryStructure.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ManifestFile.h"
#include "foundation/CStd/CStdFiles.h"
#include "install/CopyHolders.h"
#include "install/DeployFolderFinish.h"
#include "install/DigestAhead.h"
#include "install/DownloadFilesStep.h"
#include "install/FetchTogether.h"
#include "install/InstallSteps.h"
#include "install/InstalledState.h"
#include "install/ManifestIdentity.h"
#include "install/PatchFilesStep.h"
#include "install/PatchSelection.h"
#include "install/PreviousManifest.h"
#include "install/ReleasePlan.h"
#include "install/SolutionWithdrawal.h"
#include "install/StoreTidy.h"
#include "install/UpdateAndInstallShared.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/LocalFileSystemHelper.h"
#include "remote/ReleaseManifestPaths.h"
#include "remote/ServerPaths.h"
#include "update/ArchiveLockCheck.h"
#include "update/FreeSpaceCheck.h"
#include "update/UpdateProject.h"

namespace Quor::User::UpdateProject {
namespace {

using Common::ReleaseManifest;
using User::FetchedTogether;
using ENTRY = Common::ReleaseManifest::ENTRY;

}  // namespace

UpdateInPlace::UpdateInPlace(const std::string& project, const DWORD source, const DWORD target,
                             Common::LocalFileSystem& fileSystem, User::IRemoteFileServer& server,
                             Quor::User::AutoUpdateProgress& progress)
    : m_ProjectName(project),
      m_SourceVersion(source),
      m_TargetVersion(target),
      m_LocalFileSystem(fileSystem),
      m_RemoteFileServer(server),
      m_AutoUpdateProgress(progress) {
    QUOR_LOG(Log::VERBOSE, "(%s, %d, %d)", project.c_str(), static_cast<int>(source), static_cast<int>(target));
}

UpdateInPlace::~UpdateInPlace() = default;

bool UpdateInPlace::CancelRequested() const {
    if (!Common::IsCancelRequested(m_AutoUpdateProgress.GetCancelFlag())) return false;
    QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
    return true;
}

HRESULT UpdateInPlace::DoDiscovery() {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    if (FAILED(m_hr)) {
        QUOR_LOG(Log::ERROR, "Object in invalid state, cannot continue");
        return m_hr;
    }
    if (CancelRequested()) return m_hr = E_ABORT;
    if (m_Discovered) return m_hr;
    m_hr = SetupStep();
    if (FAILED(m_hr)) {
        QUOR_LOG(Log::ERROR, "Setup step failed");
        return m_hr;
    }
    m_hr = CalculateWorkStep();
    if (FAILED(m_hr)) {
        QUOR_LOG(Log::ERROR, "Failed to calculate required work");
        return m_hr;
    }
    m_Discovered = true;
    return m_hr;
}

HRESULT UpdateInPlace::SetupStep() {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    if (CancelRequested()) return E_ABORT;
    std::vector<ReleaseManifest*> loaded;
    HRESULT hr = LoadManifestsForInstalledReleases(m_ProjectName, m_LocalFileSystem, m_AutoUpdateProgress, loaded,
                                                   false);
    for (ReleaseManifest* manifest : loaded) m_OwnedManifests.emplace_back(manifest);
    m_InstalledManifests = loaded;
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to load manifests for installed releases.");
        return hr;
    }

    // The target's manifest is fetched and checked, and what could stop the update is looked
    // for, before the source stops being complete: a refusal then leaves the source as it was. It
    // comes together with the patch manifest when there is one.
    Common::AutoTemporaryFile fetched(m_LocalFileSystem, hr);
    if (FAILED(hr)) return hr;
    const std::string relative = Common::ServerPaths::ReleaseManifestItem(m_ProjectName, m_TargetVersion);
    m_AutoUpdateProgress.EditProgress([&relative](Quor::API::Progress& record) { record.m_CurrentItem = relative; });
    m_AutoUpdateProgress.Tick(0);
    FetchedTogether destination{Common::ServerPaths::ReleaseManifestPath(m_RemoteFileServer.GetDownloadPath(),
                                                                         m_ProjectName, m_TargetVersion),
                                fetched.GetPath(), static_cast<int64_t>(Common::kMaxReleaseManifestBytes)};
    m_PatchManifest = nullptr;
    m_PatchSourceManifest = nullptr;
    hr = UpdateAndInstallShared::FindBestPatchForRelease(m_ProjectName, m_TargetVersion, m_LocalFileSystem,
                                                        m_RemoteFileServer, m_PatchManifest, m_PatchSourceManifest,
                                                        m_AutoUpdateProgress, &destination);
    m_OwnedPatchManifest.reset(m_PatchManifest);
    m_OwnedPatchSourceManifest.reset(m_PatchSourceManifest);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failure while looking for potential patches.");
        return hr;
    }
    hr = LoadDestinationManifest(fetched.GetPath(), destination.result);
    if (FAILED(hr)) return hr;
    const auto source = std::find_if(m_InstalledManifests.begin(), m_InstalledManifests.end(),
                                     [this](const ReleaseManifest* manifest) {
                                         return manifest && manifest->m_ReleaseVersion == m_SourceVersion;
                                     });
    std::string projectFolder;
    hr = Common::LocalDirectoryStructure::GetProjectPath(m_ProjectName, projectFolder);
    if (FAILED(hr)) return hr;
    if (source != m_InstalledManifests.end() &&
        (IsUpdateBlockedByArchiveLocks(m_ProjectName, **source, m_DestinationManifest, m_InstalledManifests) ||
         IsUpdateBlockedByFreeSpace(projectFolder, **source, m_DestinationManifest, m_InstalledManifests))) {
        QUOR_LOG(Log::ERROR, "The update cannot complete; the source release stays as it is.");
        return E_FAIL;
    }

    std::string sourceFolder, targetFolder, sourceOk;
    hr = Common::LocalDirectoryStructure::GetProjectReleasePath(m_ProjectName, m_SourceVersion, sourceFolder);
    if (SUCCEEDED(hr))
        hr = Common::LocalDirectoryStructure::GetProjectReleasePath(m_ProjectName, m_TargetVersion, targetFolder);
    if (SUCCEEDED(hr))
        hr = Common::LocalDirectoryStructure::GetProjectReleaseOkPath(m_ProjectName, m_SourceVersion, sourceOk);
    if (FAILED(hr)) return hr;
    hr = WithdrawProjectRelease({m_ProjectName, m_SourceVersion}, m_LocalFileSystem);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to delete S_OK in source folder");
        return hr;
    }
    QUOR_LOG(Log::VERBOSE, "Renaming release folder \"%s\" to \"%s\"", sourceFolder.c_str(), targetFolder.c_str());
    bool moved = true;
    if (FAILED(Common::LocalFileSystem::MoveFile(sourceFolder, targetFolder, 2))) {
        moved = false;
        QUOR_LOG(Log::VERBOSE, "Rename failed, trying copy");
        hr = RecordBeforeCopy(source != m_InstalledManifests.end() ? *source : nullptr, targetFolder);
        if (FAILED(hr)) {
            RestoreSource(false, false, sourceFolder, targetFolder, sourceOk);
            return hr;
        }
        // The folder there may hold the user's files already (what the program wrote beside the
        // release an earlier update moved there): those, and the record just made, stay as they
        // are; the source's copies of them stay in the source's folder.
        hr = Common::LocalFileSystemHelper::CopyDirectoryTree(
            sourceFolder, targetFolder, m_LocalFileSystem, false,
            LeftAloneByTheCopy(source != m_InstalledManifests.end() ? *source : nullptr, targetFolder));
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to rename release directory");
            RestoreSource(false, false, sourceFolder, targetFolder, sourceOk);
            return hr;
        }
    } else {
        // The source's manifest stays beside the folder until the target is complete: a rerun of
        // an interrupted update learns from it which files of the deploy folder are the source's.
        hr = PreviousManifest::TakeFromMovedFolder(targetFolder);
        if (FAILED(hr)) {
            RestoreSource(moved, false, sourceFolder, targetFolder, sourceOk);
            return hr;
        }
    }
    bool placed = false;
    hr = Common::LocalFileSystem::MoveFileWhole(fetched.GetPath(), targetFolder + "/releasemanifest", 0,
                                                placed);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failure to download dest manifest.");
        RestoreSource(moved, moved, sourceFolder, targetFolder, sourceOk);
        return hr;
    }
    fetched.SetKeep(placed);  // it is the target's manifest now, unless a copy became it
    return S_OK;
}

// Before the source is copied into the target's folder, which may hold a partial release already
// (the move cannot replace a folder): the release that folder's manifest describes, when another,
// and the source's deploy files join the folder's record, which keeps what it named before. So a
// stop in the copy, or after it, leaves no file of either unrecorded.
HRESULT UpdateInPlace::RecordBeforeCopy(const ReleaseManifest* source, const std::string& targetFolder) {
    const signed char* const cancel = m_AutoUpdateProgress.GetCancelFlag();
    HRESULT hr = Common::FileSysHelper::CreateDirectoryAndIntermediatePaths(targetFolder.c_str());
    if (SUCCEEDED(hr))
        hr = PreviousManifest::KeepForeign(m_ProjectName, m_TargetVersion, targetFolder, cancel);
    if (SUCCEEDED(hr) && source) {
        std::vector<std::string> names;
        for (const ENTRY& entry : source->m_Entries)
            if (Common::PlaceOf(entry) == Common::EntryPlace::kDeploy) names.push_back(entry.name);
        hr = PreviousManifest::AddNames(targetFolder, names, cancel);
    }
    if (FAILED(hr))
        QUOR_LOG(Log::ERROR, "Failed to record the files copied into \"%s\".", targetFolder.c_str());
    return hr;
}

// What the copy of the source's folder over `targetFolder` leaves alone there: a deploy file the
// folder holds already that `source` (when known) does not list under exactly that name (the
// user's), and the folder's record of earlier releases, which RecordBeforeCopy has just made (the
// source's record speaks of the source's folder, not of this one).
std::function<bool(const std::string&)> UpdateInPlace::LeftAloneByTheCopy(const ReleaseManifest* source,
                                                                          const std::string& targetFolder) {
    std::set<std::string> listed;
    if (source)
        for (const ENTRY& entry : source->m_Entries)
            if (Common::PlaceOf(entry) == Common::EntryPlace::kDeploy) listed.insert(entry.name);
    const std::string deploy = targetFolder + "/deploy/";
    return [targetFolder, deploy, listed = std::move(listed)](const std::string& path) {
        if (PreviousManifest::IsRecordFile(targetFolder, path)) return true;
        return path.compare(0, deploy.size(), deploy) == 0 && listed.count(path.substr(deploy.size())) == 0 &&
               Vorn::std_access(path.c_str(), 0) == 0;
    };
}

// Loads the target's manifest fetched to `path` (a temporary file) with the result `fetched`; a
// manifest of another project or release is refused.
HRESULT UpdateInPlace::LoadDestinationManifest(const std::string& path, HRESULT fetched) {
    HRESULT hr = fetched;
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failure to download dest manifest.");
        return hr;
    }
    hr = m_DestinationManifest.Load(path, m_AutoUpdateProgress.GetCancelFlag());
    if (SUCCEEDED(hr) && !IsManifestOfRelease(m_DestinationManifest, m_ProjectName, m_TargetVersion)) hr = E_FAIL;
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failure to load dest manifest.");
    return hr;
}

// Undoes the move of the source folder (a copy made instead is left as a partial target) and
// marks the source complete again: nothing in it was changed. recorded: the source's manifest was
// taken as the folder's record already, and is put back first.
void UpdateInPlace::RestoreSource(bool moved, bool recorded, const std::string& sourceFolder,
                                  const std::string& targetFolder, const std::string& sourceOk) {
    if (recorded && FAILED(PreviousManifest::Undo(targetFolder))) return;
    if (moved && FAILED(Common::LocalFileSystem::MoveFile(targetFolder, sourceFolder, 0))) {
        QUOR_LOG(Log::ERROR, "Failed to move \"%s\" back to \"%s\"", targetFolder.c_str(), sourceFolder.c_str());
        return;
    }
    if (FAILED(UpdateAndInstallShared::CreateOkFile(sourceOk)))
        QUOR_LOG(Log::ERROR, "Failed to mark \"%s\" complete again", sourceFolder.c_str());
}

HRESULT UpdateInPlace::CalculateWorkStep() {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    const std::vector<const ReleaseManifest*> holders(m_InstalledManifests.begin(), m_InstalledManifests.end());
    const ReleasePlan::Sources sources{holders, m_PatchManifest, m_PatchSourceManifest};
    // A patch from the source starts from the files of the folder being updated.
    const DWORD patchKind = m_PatchManifest && m_PatchManifest->m_SourceReleaseVersion == m_SourceVersion
                                ? FileToPatch::KIND_IN_PLACE
                                : 0;
    const ReleasePlan::Choices choices = ReleasePlan::ForUpdateInPlace(m_SourceVersion, patchKind);
    // Most managed and archived copies are the installed releases' and stay: each is checked before
    // it is kept, its bytes read ahead of the plan on pool threads.
    DigestAhead held(HeldCopiesToRead(holders, choices.holders), m_AutoUpdateProgress.GetCancelFlag());
    // An archived copy's bytes were read where its look-up found them: its check takes that place.
    const auto takeHeld = [&held](const size_t item, UpdateAndInstallShared::HeldCopyRead& read) {
        if (!held.Take(item, read.digest)) return false;
        const DigestAhead::Item& what = held.What(item);
        if (what.range) {
            read.dataFile = what.path;
            read.offset = what.offset;
            read.size = what.length;
        }
        return true;
    };
    return ReleasePlan::Calculate(
        m_ProjectName, m_TargetVersion, m_DestinationManifest, sources, choices,
        {m_FilesToDownload, m_FilesToPatch, m_FilesToCopy, m_FilesToArchive, m_FilesToDeleteFromArchive,
         m_DisplacedReleases},
        m_LocalFileSystem, m_AutoUpdateProgress, {}, takeHeld);
}

// What the plan of the destination will read of the managed and archived copies an installed
// release holds (CheckHeldCopy): item i is entry i's copy, a file or its bytes in an archive pair;
// nothing for a deploy entry, a copy kept compressed, a copy nobody holds or an archived one not stored.
std::vector<DigestAhead::Item> UpdateInPlace::HeldCopiesToRead(
    const std::vector<const ReleaseManifest*>& holders, const HolderChoice choice) const {
    std::vector<DigestAhead::Item> items(m_DestinationManifest.m_Entries.size());
    // The archived ones are looked for together, in the archives of each entry version.
    std::map<DWORD, std::vector<size_t>> archived;
    const std::string root = Common::LocalRootFolder::Get();
    LookupHints hints;
    for (size_t i = 0; i < items.size(); ++i) {
        if (Common::IsCancelRequested(m_AutoUpdateProgress.GetCancelFlag())) return items;  // the plan stops at once
        const ENTRY& entry = m_DestinationManifest.m_Entries[i];
        const Common::EntryPlace place = Common::PlaceOf(entry);
        if (place == Common::EntryPlace::kDeploy || (entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED) ||
            !FindCopyHolder(holders, entry, choice, INVALID_RELEASE_VERSION, &hints))
            continue;
        if (place == Common::EntryPlace::kManaged)
            items[i] = {ReleasePlan::EntryLocalPath(root, m_ProjectName, m_TargetVersion, entry), false, 0,
                        entry.size};
        else
            archived[entry.version].push_back(i);
    }
    for (const auto& [version, indexes] : archived) {
        if (Common::IsCancelRequested(m_AutoUpdateProgress.GetCancelFlag())) return items;
        std::vector<std::string> names;
        names.reserve(indexes.size());
        for (const size_t i : indexes) names.push_back(m_DestinationManifest.m_Entries[i].name);
        const std::vector<ManagedFileHelper::StoredBytes> found =
            ManagedFileHelper::FindStoredBytesOfEach(m_ProjectName, version, names);
        for (size_t k = 0; k < indexes.size(); ++k)
            if (!found[k].dataFile.empty())
                items[indexes[k]] = {found[k].dataFile, true, found[k].offset, found[k].size};
    }
    return items;
}

HRESULT UpdateInPlace::Execute() {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    if (FAILED(m_hr)) {
        QUOR_LOG(Log::ERROR, "Object in invalid state, cannot continue");
        return m_hr;
    }
    if (!m_Discovered && FAILED(DoDiscovery())) {
        QUOR_LOG(Log::ERROR, "Discovery failed");
        return m_hr;
    }
    if (CancelRequested()) return m_hr = E_ABORT;
    AutoUpdateProgress& progress = m_AutoUpdateProgress;
    // Every step's failure ends the update with that step's result.
    const auto step = [this](const HRESULT hr, const char* failure) {
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "%s", failure);
            m_hr = hr;
        }
        return SUCCEEDED(hr);
    };
    if (!step(ReleasePlan::WithdrawDisplaced(m_ProjectName, m_DisplacedReleases),
              "Failed to withdraw the completion of releases whose copies are replaced"))
        return m_hr;
    if (!step(UpdateAndInstallShared::CopyFilesStep(m_FilesToCopy, m_FilesToDownload, m_ProjectName,
                                                    m_LocalFileSystem, progress),
              "Copy files step failed"))
        return m_hr;
    if (!step(UpdateAndInstallShared::DeleteFilesFromArchivesStep(m_FilesToDeleteFromArchive, m_ProjectName, progress),
              "Delete files from archives step failed"))
        return m_hr;
    if (m_PatchManifest &&
        !step(UpdateAndInstallShared::PatchFilesStep(m_FilesToPatch, m_FilesToDownload, m_ProjectName,
                                                     *m_PatchManifest, m_RemoteFileServer, m_LocalFileSystem,
                                                     progress),
              "Failure during patch step"))
        return m_hr;
    if (!step(UpdateAndInstallShared::ArchiveFilesStep(m_FilesToArchive, m_FilesToDownload, m_ProjectName,
                                                       m_LocalFileSystem, progress),
              "Archive files step failed"))
        return m_hr;
    if (!step(UpdateAndInstallShared::DownloadFilesStep(m_FilesToDownload, m_DestinationManifest, m_RemoteFileServer,
                                                        m_LocalFileSystem, progress),
              "Download files step failed"))
        return m_hr;
    std::vector<std::string> files;
    std::vector<std::pair<DWORD, std::string>> archivedFiles;
    if (!step(FindUnusedOldFilesStep(files, archivedFiles), "Finding old unused files failed")) return m_hr;
    if (!step(DeleteFilesStep(files, archivedFiles), "Delete files step failed")) return m_hr;
    if (!step(UpdateAndInstallShared::RemoveStaleDeployFiles(m_ProjectName, m_TargetVersion, m_DestinationManifest,
                                                             m_LocalFileSystem, progress),
              "Failed to remove stale deploy files"))
        return m_hr;
    if (!step(UpdateAndInstallShared::ExecuteRunMeFilesStep(m_DestinationManifest, progress),
              "ExecuteRunMeFilesStep files step failed"))
        return m_hr;
    std::string okPath;
    HRESULT hr = Common::LocalDirectoryStructure::GetProjectReleaseOkPath(m_ProjectName, m_TargetVersion, okPath);
    if (SUCCEEDED(hr)) hr = UpdateAndInstallShared::CreateOkFile(okPath);
    if (!step(hr, "Failed to create S_OK file")) return m_hr;
    m_hr = TidyProjectStores(m_ProjectName, m_LocalFileSystem, progress.GetCancelFlag());
    if (FAILED(m_hr)) return m_hr;
    QUOR_LOG(Log::DEBUG, "Succeeded");
    return m_hr;
}

HRESULT UpdateInPlace::FindUnusedOldFilesStep(std::vector<std::string>& files,
                                              std::vector<std::pair<DWORD, std::string>>& archivedFiles) {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    const auto source = std::find_if(m_InstalledManifests.begin(), m_InstalledManifests.end(),
                                     [this](const ReleaseManifest* manifest) {
                                         return manifest && manifest->m_ReleaseVersion == m_SourceVersion;
                                     });
    if (source == m_InstalledManifests.end()) {
        QUOR_LOG(Log::ERROR, "Unexpectedly failed to find source manifest");
        return E_FAIL;
    }
    const ReleaseManifest& sourceManifest = **source;
    m_InstalledManifests.erase(source);
    m_InstalledManifests.push_back(&m_DestinationManifest);

    const std::string root = Common::LocalRootFolder::Get();
    const std::string projectPath = root + "/projects/" + m_ProjectName;
    const Log::BoundedRepeats bounded;
    LookupHints hints;
    for (const ENTRY& entry : sourceManifest.m_Entries) {
        const Common::EntryPlace place = Common::PlaceOf(entry);
        if (place != Common::EntryPlace::kDeploy) {
            if (IsEntryInAnyReleaseManifest(entry, m_InstalledManifests.begin(), m_InstalledManifests.end(),
                                            &hints)) {
                QUOR_LOG(Log::VERBOSE,
                         "Managed file \"%s\":0x%08lx is needed by another release and will not be deleted.",
                         entry.name.c_str(), static_cast<unsigned long>(entry.version));
            } else if (place == Common::EntryPlace::kManaged) {
                files.push_back(Common::ManagedFilePath(projectPath, entry));
            } else {
                QUOR_LOG(Log::VERBOSE,
                         "Managed file \"%s\":0x%08lx is no longer needed by any installed release and will be "
                         "deleted.",
                         entry.name.c_str(), static_cast<unsigned long>(entry.version));
                archivedFiles.emplace_back(entry.version, entry.name);
            }
            continue;
        }
        // The destination keeps the file only under exactly its spelling: another is another file.
        const ENTRY* kept = UpdateAndInstallShared::FindManifestEntry(m_DestinationManifest, entry.name);
        if (kept && kept->name == entry.name && Common::PlaceOf(*kept) == Common::EntryPlace::kDeploy) {
            QUOR_LOG(Log::VERBOSE, "Unmanaged file \"%s\" is used by destination version and will not be deleted.",
                     entry.name.c_str());
            continue;
        }
        QUOR_LOG(Log::VERBOSE,
                 "Unmanaged file \"%s\":0x%08lx is no longer needed by any installed release and will be deleted.",
                 entry.name.c_str(), static_cast<unsigned long>(entry.version));
        files.push_back(projectPath + "/releases/" + Common::ConvertVersion::ToString(m_TargetVersion) + "/deploy/" +
                        entry.name);
    }
    return S_OK;
}

HRESULT UpdateInPlace::DeleteFilesStep(const std::vector<std::string>& files,
                                       const std::vector<std::pair<DWORD, std::string>>& archivedFiles) {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    const Log::BoundedRepeats bounded;
    for (const std::string& path : files) {
        if (CancelRequested()) return E_ABORT;
        if (!Common::LocalFileSystem::DoesFileOrDirectoryExist(path)) {
            QUOR_LOG(Log::ERROR, "File \"%s\" was already deleted.", path.c_str());
            continue;
        }
        const HRESULT hr = Common::LocalFileSystem::DeleteFile(path);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to delete unneeded managed file \"%s\".", path.c_str());
            return hr;
        }
    }
    for (const auto& [version, name] : archivedFiles) {
        if (CancelRequested()) return E_ABORT;
        const HRESULT hr = ManagedFileHelper::RemoveFile(m_ProjectName, version, name);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to delete unneeded managed file \"%s\":0x%08lx:\"%s\".",
                     m_ProjectName.c_str(), static_cast<unsigned long>(version), name.c_str());
            return hr;
        }
    }
    const HRESULT hr = ManagedFileHelper::Flush(0);
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to flush managed files");
    return hr;
}

}  // namespace Quor::User::UpdateProject
