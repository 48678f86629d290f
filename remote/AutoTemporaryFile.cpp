#include "remote/AutoTemporaryFile.h"

#include <vector>

#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "foundation/FileSystem/FileSystem.h"
#include "remote/LocalFileSystemHelper.h"

namespace Quor::Common {

AutoTemporaryFile::AutoTemporaryFile(LocalFileSystem& fileSystem, HRESULT& result) : m_fileSystem(fileSystem) {
    QUOR_LOG(Log::VERBOSE, "()");
    std::string path;
    result = m_fileSystem.CreateTempFile(path);
    if (FAILED(result)) {
        QUOR_LOG(Log::ERROR, "Failed to get temporary file name.");
        return;
    }
    m_path = path;
}

AutoTemporaryFile::~AutoTemporaryFile() {
    if (m_path.empty() || m_keep) return;
    if (FAILED(m_fileSystem.DeleteFile(m_path)))
        QUOR_LOG(Log::ERROR, "Failed to delete temporary file \"%s\".", m_path.c_str());
}

namespace {

// Deletes each entry of folder whose name begins with "TMP" and does not end in "." (only the
// folders among them when foldersOnly).
void DeleteTemporaryEntries(const std::string& folder, bool foldersOnly) {
    const std::string pattern = folder + "/" + LocalFileSystem::DefaultTempFilePrefix + "*";
    std::vector<Vorn::FileSystem::FindFileResult> entries;
    if (FAILED(LocalFileSystem::FindFiles(entries, pattern.c_str()))) return;
    LocalFileSystem fileSystem;
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.name.back() == '.' || (foldersOnly && !entry.isDirectory)) continue;
        // A folder is what a stop left of a tree being deleted there.
        const std::string path = folder + "/" + entry.name;
        if (entry.isDirectory)
            LocalFileSystemHelper::DeleteDirectoryTree(path, fileSystem);
        else
            LocalFileSystem::DeleteFile(path);
    }
}

// The paths of the folders in folder (none when it cannot be listed).
std::vector<std::string> Folders(const std::string& folder) {
    std::vector<Vorn::FileSystem::FindFileResult> entries;
    std::vector<std::string> folders;
    if (SUCCEEDED(LocalFileSystem::FindFiles(entries, (folder + "/*").c_str())))
        for (const auto& entry : entries)
            if (entry.isDirectory && entry.name != "." && entry.name != "..")
                folders.push_back(folder + "/" + entry.name);
    return folders;
}

}  // namespace

void DeleteTemporaryFiles() {
    const std::string root = LocalRootFolder::Get();
    DeleteTemporaryEntries(root + "/temp", false);
    // Beside the folders the tree removes whole, where a removal puts them aside when {root}/temp
    // lies on another file system: release folders, and the folders a failed install made (a
    // project's managedfiles and its version folder, a release's deploy folder).
    for (const std::string& project : Folders(root + "/projects")) {
        DeleteTemporaryEntries(project, true);
        DeleteTemporaryEntries(project + "/managedfiles", true);
        DeleteTemporaryEntries(project + "/releases", true);
        for (const std::string& release : Folders(project + "/releases"))
            DeleteTemporaryEntries(release, true);
    }
    for (const std::string& solution : Folders(root + "/solutions"))
        DeleteTemporaryEntries(solution + "/releases", true);
}

}  // namespace Quor::Common
