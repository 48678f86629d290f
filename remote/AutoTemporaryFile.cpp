#include "remote/AutoTemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/WholeChange.h"
#include "foundation/FileSystem/FileSystem.h"
#include "foundation/FileSystem/FolderListing.h"
#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"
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

// Deletes each entry of folder whose name begins with "TMP" and does not end in ".".
void DeleteTemporaryEntries(const std::string& folder) {
    const std::string pattern = folder + "/" + LocalFileSystem::DefaultTempFilePrefix + "*";
    std::vector<Vorn::FileSystem::FindFileResult> entries;
    if (FAILED(LocalFileSystem::FindFiles(entries, pattern.c_str()))) return;
    LocalFileSystem fileSystem;
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.name.back() == '.') continue;
        // A folder is what a stop left of a tree being deleted there.
        const std::string path = folder + "/" + entry.name;
        if (entry.isDirectory)
            LocalFileSystemHelper::DeleteDirectoryTree(path, fileSystem);
        else
            LocalFileSystem::DeleteFile(path);
    }
}

// The names of the folders in the open folder, links to folders left out, as one listing read them
// (so far as it could be read); none when folder is not open.
std::vector<std::string> FolderNames(int folder) {
    std::vector<std::string> names, folders;
    if (folder >= 0) Vorn::ListNames(folder, names);
    for (std::string& name : names) {
        struct stat own {};
        if (Vorn::Os().files.FStatAt(folder, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(own.st_mode))
            folders.push_back(std::move(name));
    }
    return folders;
}

// Deletes the folders of a temporary name (IsTemporaryName) in the open folder at path, what a
// removal across file systems put aside there; answers the names of its other folders (none when
// folder is not open).
std::vector<std::string> DeleteAsideFolders(int folder, const std::string& path) {
    std::vector<std::string> others;
    LocalFileSystem fileSystem;
    for (std::string& name : FolderNames(folder)) {
        if (IsTemporaryName(name))
            LocalFileSystemHelper::DeleteDirectoryTree(path + "/" + name, fileSystem);
        else
            others.push_back(std::move(name));
    }
    return others;
}

// The same in the folder `name` of the open folder parent (at path), when it is a folder.
std::vector<std::string> DeleteAsideFoldersIn(int parent, const std::string& path, const std::string& name) {
    const Vorn::UniqueFd folder = Vorn::OpenFolderBelow(parent, name.c_str());
    return DeleteAsideFolders(folder.Get(), path + "/" + name);
}

}  // namespace

void DeleteTemporaryFiles() {
    const std::string root = LocalRootFolder::Get();
    DeleteTemporaryEntries(root + "/temp");
    // Beside the folders the tree removes whole, where a removal puts them aside when {root}/temp
    // lies on another file system: release folders, and the folders a failed install made (a
    // project's managedfiles and its version folder, a release's deploy folder). Each level is
    // opened below the one that holds it and listed once; a link on the way is passed by.
    const Vorn::UniqueFd top(Vorn::Os().files.Open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!top.IsValid()) return;
    const std::string projectsPath = root + "/projects";
    const Vorn::UniqueFd projects = Vorn::OpenFolderBelow(top.Get(), "projects");
    for (const std::string& name : FolderNames(projects.Get())) {
        const std::string projectPath = projectsPath + "/" + name;
        const Vorn::UniqueFd project = Vorn::OpenFolderBelow(projects.Get(), name.c_str());
        if (!project.IsValid()) continue;
        DeleteAsideFolders(project.Get(), projectPath);
        DeleteAsideFoldersIn(project.Get(), projectPath, "managedfiles");
        const std::string releasesPath = projectPath + "/releases";
        const Vorn::UniqueFd releases = Vorn::OpenFolderBelow(project.Get(), "releases");
        for (const std::string& release : DeleteAsideFolders(releases.Get(), releasesPath))
            DeleteAsideFoldersIn(releases.Get(), releasesPath, release);
    }
    const std::string solutionsPath = root + "/solutions";
    const Vorn::UniqueFd solutions = Vorn::OpenFolderBelow(top.Get(), "solutions");
    for (const std::string& name : FolderNames(solutions.Get())) {
        const Vorn::UniqueFd solution = Vorn::OpenFolderBelow(solutions.Get(), name.c_str());
        if (solution.IsValid()) DeleteAsideFoldersIn(solution.Get(), solutionsPath + "/" + name, "releases");
    }
}

}  // namespace Quor::Common
