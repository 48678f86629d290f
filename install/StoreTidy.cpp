#include "install/StoreTidy.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/FileFormat.h"
#include "archive/FolderLock.h"
#include "archive/ManagedFileHelper.h"
#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/FolderWalk.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ReleaseFolders.h"
#include "common/ReleaseManifest.h"
#include "common/StringHelper.h"
#include "common/WholeChange.h"
#include "install/InstalledState.h"

namespace Quor::User {
namespace {

void LogWalkFailure(const std::string& folder, const int error) {
    if (error && error != ENOENT)
        QUOR_LOG(Log::ERROR, "Failed to list \"%s\": %s", folder.c_str(),
                 std::generic_category().message(error).c_str());
}

// Deletes the paths in order until the job's cancel flag (null: none) is raised; false then.
bool DeleteAll(const std::vector<std::string>& paths, const char* why, const signed char* cancel) {
    for (const std::string& path : paths) {
        if (Common::IsCancelRequested(cancel)) return false;
        QUOR_LOG(Log::VERBOSE, "Deleting \"%s\": %s", path.c_str(), why);
        if (FAILED(Common::LocalFileSystem::DeleteFile(path)))
            QUOR_LOG(Log::ERROR, "Failed to delete \"%s\".", path.c_str());
    }
    return true;
}

// A walk's step that stops it once the job's cancel flag is raised.
Common::WalkStep GoOn(const signed char* cancel) {
    return Common::IsCancelRequested(cancel) ? Common::WalkStep::kStop : Common::WalkStep::kContinue;
}

// The manager of the archive folder of (project, version); null (logged) when it cannot be had.
// Loading it finishes or removes what an interrupted commit left there.
std::shared_ptr<FileSystem::IManager> FolderManager(const std::string& project, const DWORD version,
                                                    const std::string& folder) {
    std::shared_ptr<FileSystem::IManager> manager;
    if (FAILED(ManagedFileHelper::GetFileSystemManager(project, version, manager)) || !manager) {
        QUOR_LOG(Log::ERROR, "Failed to read the archive folder \"%s\".", folder.c_str());
        return nullptr;
    }
    return manager;
}

// Deletes every regular file below folder (links are neither followed nor deleted) whose path
// relative to it the manager stores.
void RemoveStoredPlainCopies(const std::string& folder, FileSystem::IManager& manager) {
    std::vector<std::string> stored;
    const int error = Common::WalkFolder(folder, true, [&](const Common::FolderEntry& entry) {
        std::string archive;
        uint32_t offset = 0, size = 0;
        if (S_ISREG(entry.status.st_mode) && manager.Find(entry.relative, archive, offset, size))
            stored.push_back(entry.path);
        return Common::WalkStep::kContinue;
    });
    LogWalkFailure(folder, error);
    DeleteAll(stored, "its archive stores it.", nullptr);
}

// How a compares with b (<0, 0, >0) as the comparison without regard to case orders stored paths
// (tolower of every byte, then the length): two paths an archive takes for one compare equal.
int FoldedCompare(const std::string_view a, const std::string_view b) {
    const std::array<unsigned char, 256>& kLower = Common::StringHelper::FoldTable();
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = kLower[static_cast<unsigned char>(a[i])];
        const unsigned char y = kLower[static_cast<unsigned char>(b[i])];
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A name listed at a version; the name is a view into a manifest that Listed keeps.
using VersionedName = std::pair<DWORD, std::string_view>;

// What the releases of a project list in its stores, sorted once for lookups by binary search.
struct Listed {
    // The manifests read, which own the names viewed below.
    std::vector<std::unique_ptr<Common::ReleaseManifest>> manifests;
    // Managed copies, by version, then exact spelling.
    std::vector<VersionedName> managed;
    // Archived copies, by version, then as an archive compares names, then exact spelling.
    std::vector<VersionedName> stored;

    // The order of stored up to the spelling (version, then without regard to case).
    static bool FoldedBefore(const VersionedName& a, const VersionedName& b) {
        return a.first != b.first ? a.first < b.first : FoldedCompare(a.second, b.second) < 0;
    }
    static bool StoredBefore(const VersionedName& a, const VersionedName& b) {
        if (a.first != b.first) return a.first < b.first;
        const int folded = FoldedCompare(a.second, b.second);
        return folded != 0 ? folded < 0 : a.second < b.second;
    }

    // Whether a release lists "a.b.c.d/name" as a managed copy, exactly spelled.
    bool ListsManaged(const std::string& relative) const {
        const size_t slash = relative.find('/');
        DWORD version = 0;
        if (slash == std::string::npos || !Common::VersionOfFolderName(relative.substr(0, slash), version))
            return false;
        return std::binary_search(managed.begin(), managed.end(),
                                  VersionedName(version, std::string_view(relative).substr(slash + 1)));
    }
    // Whether a release lists the path as archived at version under exactly this spelling.
    bool ListsExactly(const DWORD version, const std::string& path) const {
        return std::binary_search(stored.begin(), stored.end(), VersionedName(version, path), StoredBefore);
    }
    // Whether a release lists the path as archived at version without regard to case.
    bool ListsFolded(const DWORD version, const std::string& path) const {
        return std::binary_search(stored.begin(), stored.end(), VersionedName(version, path), FoldedBefore);
    }
};

// Reads the manifest of every release folder of the project: a failure when one cannot be read,
// E_ABORT once the job's cancel flag is raised.
HRESULT ReadListed(const std::string& project, Common::LocalFileSystem& fileSystem, Listed& listed,
                   const signed char* cancel) {
    AutoUpdateProgress unseen(nullptr, cancel, 0);
    std::vector<Common::ReleaseManifest*> loaded;
    const HRESULT hr = LoadManifestsForInstalledReleases(project, fileSystem, unseen, loaded, true);
    if (FAILED(hr)) return Common::IsCancelRequested(cancel) ? E_ABORT : hr;
    for (Common::ReleaseManifest* manifest : loaded) listed.manifests.emplace_back(manifest);
    for (const std::unique_ptr<Common::ReleaseManifest>& manifest : listed.manifests) {
        if (Common::IsCancelRequested(cancel)) return E_ABORT;
        for (const Common::ReleaseManifest::ENTRY& entry : manifest->m_Entries) {
            const Common::EntryPlace place = Common::PlaceOf(entry);
            if (place == Common::EntryPlace::kManaged)
                listed.managed.emplace_back(entry.version, entry.name);
            else if (place == Common::EntryPlace::kArchived)
                listed.stored.emplace_back(entry.version, entry.name);
        }
    }
    std::sort(listed.managed.begin(), listed.managed.end());
    std::sort(listed.stored.begin(), listed.stored.end(), Listed::StoredBefore);
    return S_OK;
}

// The archive layer's own files at the top of an archive folder: its pairs with their journals and
// the indexes it sets aside, its staged builds, its writer's lock.
bool IsArchiveLayerFile(const std::string& name) {
    const std::string data = "." + FileSystem::Impl::FileFormat::skDataFileNameExtension;
    const std::string stem = name.ends_with(data) ? name.substr(0, name.size() - data.size()) : name;
    return name == FileSystem::Impl::FolderLock::kFileName ||
           name.find("." + FileSystem::Impl::FileFormat::skDirectoryFileNameExtension) != std::string::npos ||
           Common::IsTemporaryName(stem);
}

// Managed copies below managedfiles/{a.b.c.d}/ that no release lists; false when the job's cancel
// flag stopped it.
bool RemoveUnlistedManagedCopies(const std::string& folder, const Listed& listed, const signed char* cancel) {
    std::vector<std::string> unlisted;
    const int error = Common::WalkFolderByKind(folder, true, [&](const Common::FolderEntry& entry) {
        DWORD version = 0;
        if (entry.depth == 0)
            return S_ISDIR(entry.status.st_mode) && Common::VersionOfFolderName(entry.relative, version)
                       ? GoOn(cancel)
                       : Common::WalkStep::kSkipContents;
        if (S_ISREG(entry.status.st_mode) && !listed.ListsManaged(entry.relative))
            unlisted.push_back(entry.path);
        return GoOn(cancel);
    });
    LogWalkFailure(folder, error);
    return !Common::IsCancelRequested(cancel) && DeleteAll(unlisted, "no release lists it.", cancel);
}

// The archive folder of one version: plain copies its archive stores or no release takes in, then
// stored files no release lists (written out at once); false when the job's cancel flag stopped it
// (the removals queued are dropped).
bool TidyArchiveFolder(const std::string& project, const DWORD version, const std::string& folder,
                       const Listed& listed, const signed char* cancel) {
    const std::shared_ptr<FileSystem::IManager> manager = FolderManager(project, version, folder);
    if (!manager) return !Common::IsCancelRequested(cancel);

    std::vector<std::string> plain;
    const int error = Common::WalkFolder(folder, true, [&](const Common::FolderEntry& entry) {
        if (!S_ISREG(entry.status.st_mode) || (entry.depth == 0 && IsArchiveLayerFile(entry.relative)))
            return GoOn(cancel);
        std::string archive;
        uint32_t offset = 0, size = 0;
        if (!listed.ListsExactly(version, entry.relative) ||
            manager->Find(entry.relative, archive, offset, size))
            plain.push_back(entry.path);
        return GoOn(cancel);
    });
    LogWalkFailure(folder, error);
    if (Common::IsCancelRequested(cancel) ||
        !DeleteAll(plain, "its archive stores it, or no release takes it in.", cancel))
        return false;

    std::vector<std::string> contents;
    manager->GetContents(contents);
    bool removed = false;
    for (const std::string& path : contents) {
        if (Common::IsCancelRequested(cancel)) {
            if (removed) manager->DiscardChanges();
            return false;
        }
        if (listed.ListsFolded(version, path)) continue;
        QUOR_LOG(Log::VERBOSE, "Removing \"%s\" from the archives of \"%s\": no release lists it.",
                 path.c_str(), folder.c_str());
        if (manager->Delete(path, nullptr))
            removed = true;
        else
            QUOR_LOG(Log::ERROR, "Failed to delete \"%s\".", path.c_str());
    }
    // A pair that cannot be written now (a reader holds one of its files) keeps its files until a
    // later operation: nothing stays queued for the jobs that use the archives meanwhile.
    if (removed && !manager->WriteArchiveFiles(false, nullptr)) {
        QUOR_LOG(Log::ERROR, "Failed to write out the archives of \"%s\".", folder.c_str());
        manager->DiscardChanges();
    }
    return true;
}

// Calls tidy(version, folder) for every archive folder of the project while it returns true.
template <typename Tidy>
void ForEachArchiveFolder(const std::string& project, Tidy tidy) {
    std::string projectPath;
    if (FAILED(Common::LocalDirectoryStructure::GetProjectPath(project, projectPath))) return;
    const std::string archives = projectPath + "/filearchives";
    const int error = Common::WalkFolder(archives, false, [&](const Common::FolderEntry& folder) {
        DWORD version = 0;
        if (S_ISDIR(folder.status.st_mode) && Common::VersionOfFolderName(folder.relative, version) &&
            !tidy(version, folder.path))
            return Common::WalkStep::kStop;
        return Common::WalkStep::kContinue;
    });
    LogWalkFailure(archives, error);
}

}  // namespace

void TidyArchiveFolders(Common::LocalFileSystem& fileSystem) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    const Log::BoundedRepeats bounded;  // what each stray file logs
    std::vector<std::string> projects;
    if (FAILED(EnumerateInstalledProjects(fileSystem, projects))) {
        QUOR_LOG(Log::ERROR,
                 "Failed to enumerate the installed projects; their archive folders are left as they are.");
        return;
    }
    for (const std::string& project : projects)
        ForEachArchiveFolder(project, [&](const DWORD version, const std::string& folder) {
            if (const auto manager = FolderManager(project, version, folder))
                RemoveStoredPlainCopies(folder, *manager);
            return true;
        });
    ManagedFileHelper::Release();
}

HRESULT TidyProjectStores(const std::string& project, Common::LocalFileSystem& fileSystem,
                          const signed char* cancel) {
    QUOR_LOG(Log::DEBUG, "(%s)", project.c_str());
    const Log::BoundedRepeats bounded;  // what each stray file logs
    std::string projectPath;
    if (FAILED(Common::LocalDirectoryStructure::GetProjectPath(project, projectPath))) return S_OK;
    Listed listed;
    const HRESULT hr = ReadListed(project, fileSystem, listed, cancel);
    if (FAILED(hr) && hr != E_ABORT) {
        QUOR_LOG(Log::WARNING, "The releases of %s cannot all be read; its stores are left as they are.",
                 project.c_str());
        return S_OK;
    }
    bool finished =
        SUCCEEDED(hr) && RemoveUnlistedManagedCopies(projectPath + "/managedfiles", listed, cancel);
    if (finished)
        ForEachArchiveFolder(project, [&](const DWORD version, const std::string& folder) {
            return finished = TidyArchiveFolder(project, version, folder, listed, cancel);
        });
    if (finished) return S_OK;
    QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
    return E_ABORT;
}

}  // namespace Quor::User
