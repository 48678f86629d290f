#include "update/RepairExecute.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "archive/ManagedFileHelper.h"
#include "common/AutoUpdateProgressHelper.h"
#include "common/FileSysHelper.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "foundation/OsContext.h"
#include "install/WorkingFolderGuard.h"
#include "remote/LocalFileSystemHelper.h"
#include "remote/TelvoLogger.h"
#include "update/ProcessFileArchives.h"
#include "update/SortedKeys.h"

namespace Quor::User::Repair {

Execute::Execute(Discover& discover, unsigned hashThreads)
    : m_Discover(discover), m_HashThreads(hashThreads), m_Progress(discover.m_Parameters.m_AutoUpdateProgress) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    m_hr = S_OK;
    const WorkingFolderGuard guard;
    Run();
    m_Ahead.reset();  // the workers end here, before the working folder is put back
}

bool Execute::Report(const std::string& item) {
    AutoUpdateProgressHelper::SetStringDataToFilenameFromPath(m_Progress, item);
    m_Progress.Tick(0);
    return Common::IsCancelRequested(m_Progress.GetCancelFlag());
}

std::string Execute::Absolute(const std::string& relative) const {
    return relative.empty() ? m_Root : m_Root + "/" + relative;
}

void Execute::MarkFileForDeletion(const DISCOVERED_DIRECTORY& directory, const DISCOVERED_FILE& file) {
    SortedKeys::Insert(m_FilesToDelete, Absolute(directory.m_Path) + "/" + file.m_Name);
}

void Execute::MarkFolderForDeletion(const DISCOVERED_DIRECTORY& directory) {
    for (const DISCOVERED_FILE& file : directory.m_Files) MarkFileForDeletion(directory, file);
    SortedKeys::Insert(m_FoldersToDelete, Absolute(directory.m_Path));
}

void Execute::MarkUnexpectedFiles(const DISCOVERED_DIRECTORY& directory) {
    if (directory.m_Files.empty()) return;
    QUOR_LOG(Log::DEBUG, "Unexpected files in the following directory will be deleted: \"%s\"",
             directory.m_Path.c_str());
    for (const DISCOVERED_FILE& file : directory.m_Files) MarkFileForDeletion(directory, file);
}

void Execute::MarkTree(const DISCOVERED_DIRECTORY& directory, const char* format) {
    if (format) QUOR_LOG(Log::DEBUG, format, directory.m_Path.c_str());
    MarkFolderForDeletion(directory);
}

void Execute::Run() {
    const Log::BoundedRepeats bounded;  // what each folder and file of the tree logs
    if (TelvoLogger* logger = TelvoLogger::GetInstance())
        logger->AddLogEntry("quor_patch_repair_request", true, true);

    m_hr = m_Discover.m_hr;
    if (FAILED(m_hr)) {
        QUOR_LOG(Log::ERROR, "Discover failed");
        return;
    }
    m_Root = Common::LocalRootFolder::Get();
    if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) {
        m_hr = E_ABORT;
        return;
    }
    m_hr = Common::LocalFileSystem::SetCurrentDirectory(m_Root);
    if (FAILED(m_hr)) {
        QUOR_LOG(Log::ERROR, "Failed to set current directory to local root folder.");
        return;
    }
    m_hr = S_OK;
    if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) {
        m_hr = E_ABORT;
        return;
    }
    m_hr = GetFileSizes();
    if (FAILED(m_hr)) return;
    std::vector<DigestAhead::Item> ahead = FilesToHash();
    for (size_t item = 0; item < ahead.size(); ++item) m_AheadItems.emplace(ahead[item].path, item);
    m_Ahead = std::make_unique<DigestAhead>(std::move(ahead), m_Progress.GetCancelFlag(),
                                            m_HashThreads > 1 ? m_HashThreads : 0);

    for (const DISCOVERED_DIRECTORY& directory : m_Discover.m_Directories) {
        if (FAILED(m_hr)) return;
        if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) {
            m_hr = E_ABORT;
            return;
        }
        const HRESULT hr = JudgeFolder(directory);
        if (hr == E_ABORT) {
            m_hr = E_ABORT;
            return;
        }
        if (FAILED(hr)) m_hr = hr;
    }
    if (FAILED(m_hr)) return;

    m_hr = DeleteMarked();
    if (SUCCEEDED(m_hr)) QUOR_LOG(Log::DEBUG, "Succeeded");
}

HRESULT Execute::GetFileSizes() {
    QUOR_LOG(Log::DEBUG, "%s", "");
    for (DISCOVERED_DIRECTORY& directory : m_Discover.m_Directories) {
        for (DISCOVERED_FILE& file : directory.m_Files) {
            if (Report(file.m_Name)) return E_ABORT;
            UINT size = 0;
            const std::string path = Absolute(directory.m_Path) + "/" + file.m_Name;
            struct stat status {};
            // A link, a pipe or a device is never opened: it could lead anywhere or block.
            if (Vorn::Os().files.LStat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
                QUOR_LOG(Log::DEBUG, "Not a regular file: \"%s\"", path.c_str());
            } else if (static_cast<uint64_t>(status.st_size) <= UINT32_MAX) {
                size = static_cast<UINT>(status.st_size);
            } else if (FAILED(Common::FileSysHelper::GetFileSize(path, size))) {  // logs what is too large
                QUOR_LOG(Log::ERROR, "Failed to get the size of the discovered file");
                size = 0;
            }
            file.m_Size = size;
        }
    }
    return S_OK;
}

HRESULT Execute::DeleteMark(const std::string& path) {
    const HRESULT hr = Common::LocalFileSystem::DeleteFile(path);
    if (SUCCEEDED(hr)) return S_OK;
    QUOR_LOG(Log::ERROR, "Failed to delete \"%s\"", path.c_str());
    return hr;
}

bool Execute::MarkStands(const std::string& mark) {
    struct stat status {};
    return Vorn::Os().files.LStat(mark.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

HRESULT Execute::DeleteMarked() {
    // A release's mark goes before any of its files: the marks of the releases the checks find
    // incomplete, then those of the release folders that go (the walk judged them so, and
    // they never reach the checks), all before the first deletion, so that no stop in between
    // leaves one marked. A mark that cannot go keeps every file in place: the next repair finds
    // the damage as it was.
    HRESULT kept = S_OK;  // the first mark that could not be withdrawn
    for (HRESULT (Execute::*check)() : {&Execute::CheckProjectReleases, &Execute::CheckSolutionReleases}) {
        const HRESULT hr = (this->*check)();
        if (hr == E_ABORT) return E_ABORT;
        if (FAILED(hr) && SUCCEEDED(kept)) kept = hr;
    }
    const auto files = std::stable_partition(m_FilesToDelete.begin(), m_FilesToDelete.end(),
                                             [this](const std::string& path) { return IsReleaseMark(path); });
    for (auto mark = m_FilesToDelete.begin(); mark != files; ++mark) {
        if (Report(*mark)) return E_ABORT;
        if (!MarkStands(*mark)) continue;  // it went with a release under it
        const HRESULT hr = DeleteMark(*mark);
        if (FAILED(hr) && SUCCEEDED(kept)) kept = hr;
    }
    if (FAILED(kept)) {
        QUOR_LOG(Log::ERROR, "Nothing was deleted: a release found incomplete keeps its S_OK");
        return kept;
    }
    for (const ArchiveRemoval& removal : m_ArchiveRemovals) {
        // A failure leaves the pairs as far as they were written (the removal logs it; what it
        // still queues is written when the managers are released below); the next repair finds
        // the files again.
        if (RemoveFromFileArchives(removal.m_Project, removal.m_Version, removal.m_Paths, m_Progress) == E_ABORT)
            return E_ABORT;
    }
    // No manager may keep a pair of a folder that is about to go, nor write one back later.
    ManagedFileHelper::Release();
    // The project release folders without their manifest go whole, before anything else; one that
    // cannot leave its place goes file by file below, as every other folder.
    std::vector<std::string> whole;
    for (const std::string& folder : m_WithoutManifest) {
        if (Report(folder)) return E_ABORT;
        if (SUCCEEDED(Common::LocalFileSystemHelper::DeleteDirectoryTree(
                folder, m_Discover.m_Parameters.m_LocalFileSystem)))
            whole.push_back(folder);
    }
    const auto inWhole = [&whole](const std::string& path) {
        return std::any_of(whole.begin(), whole.end(), [&path](const std::string& folder) {
            return path == folder ||
                   (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                    path[folder.size()] == '/');
        });
    };
    // The manifests of the release folders that go stay to the last, so that a stop leaves each
    // folder judged as it was.
    std::stable_partition(files, m_FilesToDelete.end(),
                          [this](const std::string& path) { return !IsReleaseManifest(path); });
    for (auto path = files; path != m_FilesToDelete.end(); ++path) {
        if (inWhole(*path)) continue;
        if (Report(*path)) return E_ABORT;
        DeleteMark(*path);
    }
    for (auto it = m_FoldersToDelete.rbegin(); it != m_FoldersToDelete.rend(); ++it) {
        if (inWhole(*it)) continue;
        if (Report(*it)) return E_ABORT;
        // A folder that still holds a name the walk did not judge (one discovery ignores, or one
        // begun since) stays; its refusal is told by the line below alone.
        bool notEmpty = false;
        if (FAILED(Common::LocalFileSystem::RemoveDirectory(*it, notEmpty)))
            QUOR_LOG(Log::ERROR, "Failed to remove directory \"%s\"", it->c_str());
    }
    return S_OK;
}

}  // namespace Quor::User::Repair
