/*
 * Carries out the disk steps by walking each work list in order, checking the progress's cancel
 * flag and showing the file's name before working on each element. A copy or archive addition that
 * fails goes through QueueDownload, which appends it to the caller's download list and grows the
 * progress totals through AddDownloadBytesToTotal. When a failed copy shows that its source
 * release lacks the listed bytes, it also goes through WithdrawSource. That helper keeps a set of
 * versions for the current call, so each release is logged and withdrawn at most once per call.
 */
#include "install/InstallSteps.h"

#include <set>

#include "archive/ManagedFileHelper.h"
#include "common/AutoUpdateProgressHelper.h"
#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/LocalRootFolder.h"
#include "install/ArchiveFlush.h"
#include "install/CheckedCopy.h"
#include "install/CopyHolders.h"
#include "install/SolutionWithdrawal.h"
#include "install/UpdateAndInstallShared.h"
#include "remote/ReleaseManifestPaths.h"
#include "remote/process/Process.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

using Common::ReleaseManifest;
using ENTRY = Common::ReleaseManifest::ENTRY;

// Either compression flag means the download arrives compressed, so its cost is compressedSize
// rather than size.
constexpr DWORD kFetchedCompressed = ReleaseManifest::FLAG_ZLIB | ReleaseManifest::FLAG_LZMA;

// Logs and answers true when the job's owner asked to stop.
bool CancelRequested(AutoUpdateProgress& progress) {
    if (!Common::IsCancelRequested(progress.GetCancelFlag())) return false;
    QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
    return true;
}

void ShowFile(AutoUpdateProgress& progress, const ENTRY& entry) {
    AutoUpdateProgressHelper::SetStringDataToFilenameFromPath(progress, entry.name);
    progress.Tick(0);
}

// Hands a file that a step could not produce to the download step.
void QueueDownload(std::vector<FileToDownload>& downloads, AutoUpdateProgress& progress, const ENTRY& entry,
                   const std::string& localPath) {
    // Stores the entry by address, so the manifest holding it must outlive the download list.
    downloads.push_back({&entry, localPath});
    AddDownloadBytesToTotal(progress, entry);
}

// The release a copy was to come from does not hold the file its manifest lists (missing or other
// bytes): it is no longer complete, nor are the solution releases over it. Once per release.
void WithdrawSource(const std::string& project, const ReleaseManifest& source, const ENTRY& entry,
                    Common::LocalFileSystem& fileSystem, std::set<DWORD>& withdrawn) {
    // insert fails for a version already in the set, so a second bad file from the same release
    // neither logs nor withdraws again within this call.
    if (!withdrawn.insert(source.m_ReleaseVersion).second) return;
    const std::string version = Common::ConvertVersion::ToString(source.m_ReleaseVersion);
    QUOR_LOG(Log::WARNING, "Release %s does not hold \"%s\" as its manifest lists it; it is no longer complete.",
             version.c_str(), entry.name.c_str());
    // A failed withdrawal is only logged; the copy step still goes on with the next file.
    if (FAILED(WithdrawProjectRelease({project, source.m_ReleaseVersion}, fileSystem)))
        QUOR_LOG(Log::ERROR, "Failed to withdraw release %s.", version.c_str());
}

}  // namespace

// Example: size 200, compressedSize 50, fetched compressed and expanded: 50 bytes of download work
// and 250 of disk work. Stored compressed but fetched plain: size as download and size +
// compressedSize as disk. Fetched and stored compressed: compressedSize as download and no disk
// work. Neither: size as download, no disk work.
void AddDownloadBytesToTotal(AutoUpdateProgress& progress, const ENTRY& entry) {
    const bool fetchedCompressed = (entry.flags & kFetchedCompressed) != 0;
    progress.DeltaBytesTotal(WORK_TYPE_DOWNLOAD, fetchedCompressed ? entry.compressedSize : entry.size);
    const bool expanded = fetchedCompressed && !(entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED);
    // True only when, of the three flags, FLAG_STORED_COMPRESSED alone is set: the file is fetched
    // plain and kept compressed.
    const bool compressedOnDisk =
        (entry.flags & (kFetchedCompressed | ReleaseManifest::FLAG_STORED_COMPRESSED)) ==
        ReleaseManifest::FLAG_STORED_COMPRESSED;
    if (expanded || compressedOnDisk)
        progress.DeltaBytesTotal(WORK_TYPE_DISK_ACCESS,
                                 static_cast<int64_t>(entry.size) + static_cast<int64_t>(entry.compressedSize));
}

HRESULT CopyFilesStep(const std::vector<FileToCopy>& files, std::vector<FileToDownload>& downloads,
                      const std::string& project, Common::LocalFileSystem& fileSystem,
                      AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    std::string projectPath;
    // A project name that yields no project path ends the step before any file is touched.
    const HRESULT checked = Common::LocalDirectoryStructure::GetProjectPath(project, projectPath);
    if (FAILED(checked)) return checked;
    std::set<DWORD> withdrawn;
    const Log::BoundedRepeats bounded;
    for (const FileToCopy& file : files) {
        if (CancelRequested(progress)) return E_ABORT;
        const ENTRY& entry = *file.m_Entry;
        // The holder's copy lies at its own spelling of the name; what lies at another is not its.
        const ENTRY* listed = FindSameCopy(*file.m_Source, entry);
        // Source path: {project path}/releases/{source release version}/deploy/{name}.
        const std::string source = projectPath + "/releases/" +
                                   Common::ConvertVersion::ToString(file.m_Source->m_ReleaseVersion) + "/deploy/" +
                                   (listed ? listed : &entry)->name;
        ShowFile(progress, entry);
        HRESULT hr;
        bool held = true;  // whether the source holds the entry's bytes, as far as the copy shows
        {
            AutoUpdateProgress::AutoTimer timer(progress, WORK_TYPE_DISK_ACCESS);
            // CopyChecked clears held when the copy proves the source's bytes differ from the
            // entry's.
            hr = CopyChecked(source, file.m_LocalPath, entry, held);
            // Twice the entry's size is counted as disk work whether the copy succeeded or not.
            timer.DeltaBytesCompleted(2 * static_cast<int64_t>(entry.size));
        }
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR,
                     "Failed to copy unmanaged file \"%s\" from previous install.  Will attempt to download/patch.",
                     entry.name.c_str());
            QueueDownload(downloads, progress, entry, file.m_LocalPath);
            // Only a missing source file or a copy that showed other bytes blames the source
            // release; any other failure, with the source present and held still true, only queues
            // the download.
            if (!held || !Common::LocalFileSystem::DoesFileOrDirectoryExist(source))
                WithdrawSource(project, *file.m_Source, entry, fileSystem, withdrawn);
        } else {
            QUOR_LOG(Log::DEBUG, "Copied unmanaged file \"%s\" from a previous install.", entry.name.c_str());
        }
    }
    return S_OK;
}

HRESULT DeleteFilesFromArchivesStep(const std::vector<FileToDeleteFromArchive>& files, const std::string& project,
                                    AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    const Log::BoundedRepeats bounded;
    for (const FileToDeleteFromArchive& file : files) {
        // A null entry is passed over without a removal.
        if (!file.m_Entry) continue;
        ShowFile(progress, *file.m_Entry);
        // The entry's own version chooses the archive the name is removed from.
        const HRESULT hr = ManagedFileHelper::RemoveFile(project, file.m_Entry->version, file.m_Entry->name);
        // Returning here skips the flush, so removals already made in this call stay pending
        // rather than written.
        if (FAILED(hr)) return hr;
    }
    return ManagedFileHelper::Flush(0);
}

HRESULT ArchiveFilesStep(const std::vector<FileToArchive>& files, std::vector<FileToDownload>& downloads,
                         const std::string& project, Common::LocalFileSystem& fileSystem,
                         AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    std::vector<std::string> archived;
    const Log::BoundedRepeats bounded;
    for (const FileToArchive& file : files) {
        // Cancelling returns before the flush, so additions made so far are not written and no
        // naked file is deleted.
        if (CancelRequested(progress)) return E_ABORT;
        const ENTRY& entry = *file.m_Entry;
        ShowFile(progress, entry);
        if (FAILED(ManagedFileHelper::AddFile(project, entry.version, entry.name, file.m_LocalPath))) {
            QUOR_LOG(Log::ERROR,
                     "Failed to archive file \"%s\" from interrupted update.  Will attempt to download/patch.",
                     entry.name.c_str());
            QueueDownload(downloads, progress, entry, file.m_LocalPath);
        } else {
            QUOR_LOG(Log::DEBUG, "Archived naked file \"%s\" from a previous interrupted update.", entry.name.c_str());
            archived.push_back(file.m_LocalPath);
        }
    }
    return FlushArchivesAndDeleteSources(archived, fileSystem);
}

HRESULT ExecuteRunMeFilesStep(const ReleaseManifest& manifest, AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    // The project name comes from the downloaded manifest: it must name a folder of projects/.
    std::string project;
    // Only the check matters here: the path it finds is not used again, since each file's path
    // below is built from the project name.
    const HRESULT hr = Common::LocalDirectoryStructure::GetProjectPath(manifest.m_ProjectName, project);
    if (FAILED(hr)) return hr;
    const Log::BoundedRepeats bounded;
    for (const ENTRY& entry : manifest.m_Entries) {
        if (CancelRequested(progress)) return E_ABORT;
        if (!(entry.flags & ReleaseManifest::FLAG_RUN_ONCE)) continue;
        // An archived run-me-once entry ends the whole step; programs of earlier entries have
        // already run and later ones are never started.
        if (Common::PlaceOf(entry) == Common::EntryPlace::kArchived) {
            QUOR_LOG(Log::ERROR, "File \"%s\" is marked as run-me-once, but is in an archive", entry.name.c_str());
            return E_FAIL;
        }
        // Under managedfiles/{entry version}/ or the release's deploy folder.
        std::string path;
        // GetLocalFilePath gives a path below the local root, which is prefixed on the next line.
        Common::GetLocalFilePath(path, manifest.m_ProjectName, manifest.m_ReleaseVersion, entry);
        path = Common::LocalRootFolder::Get() + path;
        Vorn::ProcessLaunchRecord launched;
        // A program that cannot be started, such as a listed file not on disk, is passed over; the
        // step's result stays S_OK.
        if (!Vorn::processCreate(path.c_str(), nullptr, 0, nullptr, &launched)) {
            QUOR_LOG(Log::ERROR, "CreateProcess failed.");
            continue;
        }
        if (Vorn::processWait(launched.handle, 0xFFFFFFFF) != Vorn::ProcessWaitResult::Exited)
            QUOR_LOG(Log::ERROR, "Failed to wait for process '%s'", path.c_str());
    }
    return S_OK;
}

}  // namespace Quor::User::UpdateAndInstallShared
