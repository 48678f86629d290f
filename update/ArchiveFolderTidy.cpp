/*
 * Removes plain files from archive folders when those folders' archives already store them. For
 * each installed project, it walks the project's filearchives folder. For each subfolder whose
 * name is a release version in a.b.c.d form, it loads that version's archive manager and deletes
 * every regular file the manager reports as stored. If the project list cannot be read, nothing is
 * touched. A folder whose manager fails to load is logged and skipped. ManagedFileHelper::Release
 * runs once, after the last project.
 */
#include "update/ArchiveFolderTidy.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive/ManagedFileHelper.h"
#include "common/ConvertVersion.h"
#include "common/FolderWalk.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "install/InstalledState.h"

namespace Quor::User {
namespace {

// The release version a folder name spells in its one form a.b.c.d; false for any other name.
bool ReadVersion(const std::string& name, DWORD& version) {
    // The round trip requires ToString to give back exactly the folder name. Any name that does
    // not come back identical is skipped, whatever ToNumber made of it.
    return SUCCEEDED(Common::ConvertVersion::ToNumber(name, version)) &&
           Common::ConvertVersion::ToString(version) == name;
}

// Deletes every regular file below folder (links are neither followed nor deleted) whose path
// relative to it the manager stores.
void RemoveStoredPlainCopies(const std::string& folder, FileSystem::IManager& manager) {
    // Paths are collected during the walk and deleted only after it ends, so the walk never meets
    // files removed beneath it.
    std::vector<std::string> stored;
    const int error = Common::WalkFolder(folder, true, [&](const Common::FolderEntry& entry) {
        std::string archive;
        uint32_t offset = 0, size = 0;
        // Only Find's verdict on the relative path matters. The archive name, offset and size it
        // fills in are discarded.
        if (S_ISREG(entry.status.st_mode) && manager.Find(entry.relative, archive, offset, size))
            stored.push_back(entry.path);
        return Common::WalkStep::kContinue;
    });
    // A walk error is logged, but the files found before it are still deleted.
    if (error)
        QUOR_LOG(Log::ERROR, "Failed to list \"%s\": %s", folder.c_str(),
                 std::generic_category().message(error).c_str());
    for (const std::string& path : stored) {
        QUOR_LOG(Log::VERBOSE, "Deleting \"%s\": its archive stores it.", path.c_str());
        // A failed delete is logged and the remaining paths are still tried.
        if (FAILED(Common::LocalFileSystem::DeleteFile(path)))
            QUOR_LOG(Log::ERROR, "Failed to delete \"%s\".", path.c_str());
    }
}

}  // namespace

void TidyArchiveFolders(Common::LocalFileSystem& fileSystem) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    std::vector<std::string> projects;
    // On failure, the function returns without walking any archive folder, and Release is not
    // called.
    if (FAILED(EnumerateInstalledProjects(fileSystem, projects))) {
        QUOR_LOG(Log::ERROR, "Failed to enumerate the installed projects; their archive folders are left as they are.");
        return;
    }
    const std::string root = Common::LocalRootFolder::Get();
    for (const std::string& project : projects) {
        const std::string archives = root + "/projects/" + project + "/filearchives";
        // The walk's own result is ignored. Failures inside a version folder are logged in the
        // callback instead.
        Common::WalkFolder(archives, false, [&](const Common::FolderEntry& folder) {
            DWORD version = 0;
            // Entries that are not folders, or whose names are not versions, are passed over.
            if (!S_ISDIR(folder.status.st_mode) || !ReadVersion(folder.relative, version))
                return Common::WalkStep::kContinue;
            // Loading the folder's manager finishes or removes what an interrupted commit left.
            std::shared_ptr<FileSystem::IManager> manager;
            // A null manager is treated like a failed load.
            if (FAILED(ManagedFileHelper::GetFileSystemManager(project, version, manager)) || !manager) {
                QUOR_LOG(Log::ERROR, "Failed to read the archive folder \"%s\".", folder.path.c_str());
                return Common::WalkStep::kContinue;
            }
            RemoveStoredPlainCopies(folder.path, *manager);
            return Common::WalkStep::kContinue;
        });
    }
    // Runs after every project's folders have been walked, once all the managers have been loaded.
    ManagedFileHelper::Release();
}

}  // namespace Quor::User
