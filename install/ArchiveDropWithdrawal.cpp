/*
 * Decides whether stored files that an archive folder's data file lost may be dropped, by first
 * taking the S_OK marks of the project's releases that still list them. ArchiveFolderOf turns the
 * folder path into a project and a version. ListsAny checks one manifest against the dropped paths
 * without regard to case. WithdrawReleasesListing walks the project's installed releases and
 * withdraws each one that lists, or may list, a lost path. DropKeepingMarks only checks the
 * folder. The constructor puts WithdrawReleasesListing in place as the drop check for the object's
 * lifetime.
 */
#include "install/ArchiveDropWithdrawal.h"

#include <algorithm>
#include <set>

#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/LocalFileSystem.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ProjectName.h"
#include "common/ReleaseFolders.h"
#include "common/ReleaseManifestCache.h"
#include "foundation/CStd/CStdStrings.h"
#include "install/InstalledState.h"
#include "install/SolutionWithdrawal.h"

namespace Quor::User {

namespace {

// The project and version of an archive folder {root}/projects/{project}/filearchives/{v}; false
// for any other folder.
bool ArchiveFolderOf(const std::string& folder, std::string& project, DWORD& version) {
    const std::string projects = Common::LocalRootFolder::Get() + "/projects/";
    const std::string archives = "/filearchives/";
    // A folder outside {root}/projects/ is refused before any parsing.
    if (folder.compare(0, projects.size(), projects) != 0) return false;
    const size_t end = folder.find('/', projects.size());
    if (end == std::string::npos || folder.compare(end, archives.size(), archives) != 0) return false;
    project = folder.substr(projects.size(), end - projects.size());
    return Common::IsValidProjectName(project) &&
           Common::VersionOfFolderName(folder.substr(end + archives.size()), version);
}

// Stored paths as the archive finds them: without regard to case.
struct PathLess {
    bool operator()(const std::string& a, const std::string& b) const {
        // Case-blind ordering lets a dropped "A/ONE.BIN" find an entry named "a/one.bin".
        return Vorn::std_stricmp(a.c_str(), b.c_str()) < 0;
    }
};
using Paths = std::set<std::string, PathLess>;

// Whether the manifest lists an archived entry of that version under one of the paths.
bool ListsAny(const Common::ReleaseManifest& manifest, DWORD version, const Paths& paths) {
    return std::any_of(manifest.m_Entries.begin(), manifest.m_Entries.end(), [&](const auto& entry) {
        // Only archived entries of this folder's version count, so a deployed file of the same
        // name does not withdraw a release.
        return Common::PlaceOf(entry) == Common::EntryPlace::kArchived && entry.version == version &&
               paths.count(entry.name) != 0;
    });
}

}  // namespace

bool WithdrawReleasesListing(const std::string& folder, const std::vector<std::string>& dropped) {
    QUOR_LOG(Log::DEBUG, "(%s, %zu paths)", folder.c_str(), dropped.size());
    std::string project;
    DWORD version = 0;
    if (!ArchiveFolderOf(folder, project, version)) {
        QUOR_LOG(Log::ERROR, "%s is no archive folder of the install tree; its lost files are not dropped", folder.c_str());
        return false;
    }
    Common::LocalFileSystem fileSystem;
    std::vector<DWORD> releases;
    // Without the full list, a release that lists a lost file could be missed, so the drop is
    // refused.
    if (FAILED(EnumerateInstalledProjectReleases(project, fileSystem, releases, false))) {
        QUOR_LOG(Log::ERROR, "Failed to list the complete releases of project %s; the lost files of %s are not dropped",
                 project.c_str(), folder.c_str());
        return false;
    }
    // Paths that differ only by case collapse into one set entry.
    const Paths paths(dropped.begin(), dropped.end());
    bool withdrawn = true;
    Common::ReleaseManifestCache manifests;
    const Log::BoundedRepeats bounded;
    for (const DWORD release : releases) {
        const std::string text = Common::ConvertVersion::ToString(release);
        const Common::ReleaseManifest* manifest = nullptr;
        // A release is skipped only when its manifest loads and is shown to list no lost path. A
        // missing or unreadable manifest falls through to withdrawal.
        if (SUCCEEDED(manifests.Get(project, release, manifest)) && manifest && !ListsAny(*manifest, version, paths))
            continue;
        QUOR_LOG(Log::WARNING, "Release %s of project %s %s files that %s lost; it is no longer complete", text.c_str(),
                 project.c_str(), manifest ? "lists" : "may list", folder.c_str());
        // A failure does not stop the loop: later releases are still withdrawn, but the false
        // result refuses the drop.
        if (FAILED(WithdrawProjectRelease({project, release}, fileSystem))) {
            QUOR_LOG(Log::ERROR, "Release %s of project %s keeps its S_OK; the lost files of %s are not dropped",
                     text.c_str(), project.c_str(), folder.c_str());
            withdrawn = false;
        }
    }
    return withdrawn;
}

// Takes no marks. After checking the folder, it returns true so that the lost files are dropped at
// once.
bool DropKeepingMarks(const std::string& folder, const std::vector<std::string>& dropped) {
    std::string project;
    DWORD version = 0;
    if (!ArchiveFolderOf(folder, project, version)) {
        QUOR_LOG(Log::ERROR, "%s is no archive folder of the install tree; its lost files are not dropped",
                 folder.c_str());
        return false;
    }
    QUOR_LOG(Log::WARNING, "%s lost %zu files; they are fetched again where the releases validated list them",
             folder.c_str(), dropped.size());
    return true;
}

ArchiveDropWithdrawal::ArchiveDropWithdrawal() : m_Check(WithdrawReleasesListing) {}

}  // namespace Quor::User
