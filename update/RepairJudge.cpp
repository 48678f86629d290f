// Repair::Execute: judging one discovered folder and checking its files.

#include <algorithm>

#include "archive/ManagedFileHelper.h"
#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/ReleaseVersion.h"
#include "foundation/CStd/CStdStrings.h"
#include "install/InstalledState.h"
#include "install/StoredFileDigest.h"
#include "remote/MD5Helper.h"
#include "remote/ReleaseManifestPaths.h"
#include "update/ProcessFileArchives.h"
#include "update/RepairExecute.h"
#include "update/SortedKeys.h"

namespace Quor::User::Repair {

namespace {

using Common::ReleaseManifest;

// Two names match when Vorn::std_stricmp returns 0 for them. Folder names and known file names are
// matched through this, while some checks below compare with == instead, such as the S_OK mark and
// the release folder's manifest.
bool Same(const std::string& a, const char* b) { return Vorn::std_stricmp(a.c_str(), b) == 0; }

// True when any listed name matches through Same. An empty list matches nothing.
bool IsOneOf(const std::string& name, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* known) { return Same(name, known); });
}

// Splits a '/'-separated relative path into its names, so "projects/p/releases" gives {"projects",
// "p", "releases"}. An empty path gives no names, and a trailing slash adds none ("a/" gives
// {"a"}). A leading or doubled slash does yield an empty name ("a//b" gives {"a", "", "b"}).
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The known files of "system", and what this platform's system folder also holds: the client
// library and the patch tools beside the kernel.
const std::initializer_list<const char*> kSystemFiles = {
    "blocked_ips.csv", "launcher.cfg", "locale.cfg", "kiv.ico", "quor_orvane.log", "quor.dll", "jpatch.exe",
    "jdiff.exe", "quor_orvane.exe", "filelist.versioninfo", "system.cfg", "user.cfg", "admin.cfg",
    "libMondrel.so", "jdiff", "jpatch"};
// Folders of "system" that belong there on this platform: the kernel bundle and the kernel's
// temporary folder.
const std::initializer_list<const char*> kSystemFolders = {"Orvane.app", "temp"};

// Holds the four log formats of one file kind, each with one %s for the file's relative path: no
// manifest entry, no digest computed, digest mismatch, and validated.
struct KindTexts {
    const char* noEntry;
    const char* noMD5;
    const char* mismatch;
    const char* validated;
};

// CheckFiles indexes this table by the FileKind value. Each row must therefore sit at the index of
// the kind its texts name: managed files, then project deploy files, then solution deploy files.
const KindTexts kTexts[] = {
    {"Failed to match in release manifest.  File will be deleted: \"%s\"",
     "Failed to compute MD5 for managed file.  File will be deleted: \"%s\"",
     "MD5 mismatch for managed file.  File will be deleted: \"%s\"",
     "Validated managed file with MD5 check: \"%s\""},
    {"Failed to match in release manifest for project deploy file.  File will be deleted: \"%s\"",
     "Failed to compute MD5 for project deploy file.  File will be deleted: \"%s\"",
     "MD5 mismatch for project deploy file.  File will be deleted: \"%s\"",
     "Validated project deploy file with MD5 check: \"%s\""},
    {"Failed to match in release manifest for solution deploy file.  File will be deleted: \"%s\"",
     "Failed to compute MD5 for solution deploy file.  File will be deleted: \"%s\"",
     "MD5 mismatch for solution deploy file.  File will be deleted: \"%s\"",
     "Validated solution deploy file with MD5 check: \"%s\""},
};

// These are the formats handed to MarkTree, each with one %s for the folder's path.
constexpr const char* kUnexpectedTree = "Unexpected subfolder and contents will be deleted: \"%s\"";
constexpr const char* kBadVersion = "Invalid version fomrat.  Directory tree will be deleted: \"%s\"";
constexpr const char* kBadReleaseSubfolder = "Invalid subfolder under release.  Directory tree will be deleted: \"%s\"";
constexpr const char* kNoManifest = "Release folder without its release manifest.  Directory tree will be deleted: \"%s\"";

}  // namespace

// True for a release's completion mark under m_Root, such as m_Root +
// "/projects/p/releases/1.0/S_OK". It needs exactly five names below the root: the first projects
// or solutions, the third releases (both matched as Same does), and the last exactly "S_OK". The
// version name in fourth place is not checked.
bool Execute::IsReleaseMark(const std::string& path) const {
    const std::string prefix = m_Root + "/";
    // A path outside m_Root never qualifies, and neither does m_Root itself, which is shorter than
    // the prefix.
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    // The folders named as the walk judges them; the mark itself exactly as the walk counts it.
    const std::vector<std::string> names = SplitPath(path.substr(prefix.size()));
    return names.size() == 5 && (Same(names[0], "projects") || Same(names[0], "solutions")) &&
           Same(names[2], "releases") && names[4] == "S_OK";
}

// True for a release's manifest file at the fifth name below the root. A project release has only
// "releasemanifest", and a solution release has "solutionmanifest" or "configurationmanifest",
// each spelled exactly.
bool Execute::IsReleaseManifest(const std::string& path) const {
    const std::string prefix = m_Root + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    // Spelled as the loaders read them.
    const std::vector<std::string> names = SplitPath(path.substr(prefix.size()));
    return names.size() == 5 && Same(names[2], "releases") &&
           ((Same(names[0], "projects") && names[4] == "releasemanifest") ||
            (Same(names[0], "solutions") &&
             (names[4] == "solutionmanifest" || names[4] == "configurationmanifest")));
}

// Lists the files worth hashing before the walk judges them: those in a project's managedfiles
// version folder or deeper, and those in a project or solution release's deploy folder or deeper.
// Discovery gives relative paths, which are made absolute here, the same form CheckFiles later
// hands to ComputeMD5.
std::vector<DigestAhead::Item> Execute::FilesToHash() const {
    std::vector<DigestAhead::Item> items;
    for (const DISCOVERED_DIRECTORY& directory : m_Discover.m_Directories) {
        const std::vector<std::string> names = SplitPath(directory.m_Path);
        const size_t n = names.size();
        // Requiring n >= 4 means a version folder. "projects/p/managedfiles" itself, with three
        // names, holds only loose files, which the judge marks as unexpected.
        const bool managed = n >= 4 && Same(names[0], "projects") && Same(names[2], "managedfiles");
        const bool deploy = n >= 5 && (Same(names[0], "projects") || Same(names[0], "solutions")) &&
                            Same(names[2], "releases") && Same(names[4], "deploy");
        if (!managed && !deploy) continue;
        // A file of size 0 is empty or was no regular file when listed: nothing to gain ahead.
        for (const DISCOVERED_FILE& file : directory.m_Files)
            if (file.m_Size)
                items.push_back({Absolute(directory.m_Path) + "/" + file.m_Name, false, 0, file.m_Size});
    }
    return items;
}

// Gives the digest of path from the work done ahead when m_AheadItems holds the path, and
// otherwise by hashing the file directly.
HRESULT Execute::ComputeMD5(const std::string& path, MD5::DIGEST& digest) {
    const auto item = m_AheadItems.find(path);
    if (item == m_AheadItems.end()) return Common::MD5Helper::ComputeMD5(path, digest);
    // Each item is asked for once: a file tried again (for another entry) is hashed here.
    const size_t taken = item->second;
    m_AheadItems.erase(item);
    // If the worker's result cannot be taken, the file is hashed here, so a failure ahead only
    // costs the direct hash.
    if (!m_Ahead->Take(taken, digest)) return Common::MD5Helper::ComputeMD5(path, digest);
    Common::MD5Helper::LogComputeMD5(path);  // the log reads as if the file had been hashed here
    return S_OK;
}

// Dispatches a discovered folder by its first name below the root. The match ignores case as Same
// does, so "Projects" is judged as "projects". An empty path yields no names and is left alone.
HRESULT Execute::JudgeFolder(const DISCOVERED_DIRECTORY& directory) {
    const std::vector<std::string> names = SplitPath(directory.m_Path);
    if (names.empty()) return S_OK;
    const std::string& top = names[0];
    if (Same(top, "system")) return JudgeSystem(directory, names);
    if (Same(top, "projects")) return JudgeProjects(directory, names);
    if (Same(top, "solutions")) return JudgeSolutions(directory, names);
    // norrip, downloads and temp are left as they are, with their subfolders and files. Any other
    // top folder is marked for deletion as a whole tree.
    if (Same(top, "norrip")) {
        QUOR_LOG(Log::DEBUG, "Norrip folder ignored: \"%s\"", directory.m_Path.c_str());
    } else if (Same(top, "downloads")) {
        QUOR_LOG(Log::DEBUG, "Downloads folder ignored: \"%s\"", directory.m_Path.c_str());
    } else if (Same(top, "temp")) {
        QUOR_LOG(Log::DEBUG, "Temp folder ignored: \"%s\"", directory.m_Path.c_str());
    } else {
        MarkTree(directory, kUnexpectedTree);
    }
    return S_OK;
}

// Any folder below "system" is judged by its first name under system alone. Everything inside
// Orvane.app or temp is therefore kept at every depth, and any other subfolder goes as a tree.
HRESULT Execute::JudgeSystem(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names) {
    if (names.size() >= 2) {
        if (IsOneOf(names[1], kSystemFolders))
            QUOR_LOG(Log::DEBUG, "System folder kept: \"%s\"", directory.m_Path.c_str());
        else
            MarkTree(directory, kUnexpectedTree);
        return S_OK;
    }
    // Checks the files directly in system and marks each one not in kSystemFiles for deletion.
    // Report returning true stops the walk with E_ABORT, here and in the file loops below.
    for (const DISCOVERED_FILE& file : directory.m_Files) {
        if (Report(file.m_Name)) return E_ABORT;
        if (IsOneOf(file.m_Name, kSystemFiles)) {
            QUOR_LOG(Log::DEBUG, "Validated known system file: \"%s\" in \"%s\"", file.m_Name.c_str(),
                     directory.m_Path.c_str());
        } else {
            QUOR_LOG(Log::DEBUG, "Unexpected file will be deleted: \"%s\" in \"%s\"", file.m_Name.c_str(),
                     directory.m_Path.c_str());
            MarkFileForDeletion(directory, file);
        }
    }
    return S_OK;
}

// Judges folders laid out as projects/<project>/<kind>/<version>/..., where the kind is
// filearchives, managedfiles or releases.
HRESULT Execute::JudgeProjects(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names) {
    const size_t n = names.size();
    // "projects" (one name) and "projects/<project>" (two names) may hold no loose files. At the
    // project level, the manifests of the project's installed releases are loaded into m_Cache,
    // where the deploy, managed and archive checks below look them up.
    if (n <= 2) {
        MarkUnexpectedFiles(directory);
        if (n == 2) {
            if (Report(names[1])) return E_ABORT;
            const HRESULT hr = LoadManifestsForInstalledReleases(names[1], m_Discover.m_Parameters.m_LocalFileSystem,
                                                                 m_Progress, m_Cache, true);
            // A stop requested during the load ends the walk whatever the load returned. A failed
            // load is only logged, and the walk goes on.
            if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) return E_ABORT;
            if (FAILED(hr)) QUOR_LOG(Log::DEBUG, "Failed to load release manifests for %s", names[1].c_str());
        }
        return S_OK;
    }
    const std::string& kind = names[2];
    DWORD version = 0;
    // Only a version folder or deeper, under a known kind, passes. JudgeVersionFolder has already
    // marked anything else, so returning S_OK ends the judgement of this folder.
    if (!JudgeVersionFolder(directory, names, IsOneOf(kind, {"filearchives", "managedfiles", "releases"}), version))
        return S_OK;
    // Managed files are checked in the version folder and in every folder below it.
    if (Same(kind, "managedfiles")) return CheckFiles(directory, names, FileKind::kManaged);
    if (Same(kind, "releases")) {
        // Four names means the release folder itself: "projects/<project>/releases/<version>".
        if (n == 4) {
            // Without its manifest the folder holds no release anyone can read (a stop before the
            // manifest came, or what an older build left of a removal): it goes whole.
            const bool manifest =
                std::any_of(directory.m_Files.begin(), directory.m_Files.end(),
                            [](const DISCOVERED_FILE& file) { return file.m_Name == "releasemanifest"; });
            // The manifest name is compared exactly, so a file spelled "ReleaseManifest" does not
            // count.
            if (!manifest) {
                MarkTree(directory, kNoManifest);
                SortedKeys::Insert(m_WithoutManifest, Absolute(directory.m_Path));
                return S_OK;
            }
            return JudgeReleaseFolder(directory, names, false);
        }
        // Below a version folder only "deploy" (in any case) is allowed. Because names[4] is
        // checked at every depth, deploy's own subfolders pass too, for example
        // "projects/p/releases/1.0/deploy/data".
        if (!Same(names[4], "deploy")) {
            MarkTree(directory, kBadReleaseSubfolder);
            return S_OK;
        }
        // A deploy folder whose release manifest the cache cannot supply goes as a tree before any
        // of its files is hashed.
        const Common::ReleaseManifest* manifest = nullptr;
        if (FAILED(m_Cache.Get(names[1], version, manifest))) {
            MarkTree(directory, "Failed to load release manifest for a deploy folder.  Directory tree will be deleted: \"%s\"");
            return S_OK;
        }
        return CheckFiles(directory, names, FileKind::kProjectDeploy);
    }
    // Archives sit directly in the version folder, so any subfolder of it goes as a tree.
    if (n > 4) {
        MarkTree(directory, "Invalid subfolder under filearchives.  Directory tree will be deleted: \"%s\"");
        return S_OK;
    }
    // ProcessFileArchives judges this version's archives and fills toRemove. E_ABORT returns
    // before anything is recorded, but removals already found are recorded even when the call then
    // failed.
    std::vector<std::string> toRemove;
    const HRESULT hr =
        ProcessFileArchives(names[1], version, m_Cache, names, m_Validated, m_Progress, toRemove, &m_StoredForms);
    if (hr == E_ABORT) return E_ABORT;
    if (!toRemove.empty()) m_ArchiveRemovals.push_back({names[1], version, std::move(toRemove)});
    // On failure the whole version folder is marked as a tree.
    if (FAILED(hr)) {
        // The shared manager of this folder must not outlive the pairs it describes.
        ManagedFileHelper::Release();
        MarkTree(directory, nullptr);
    } else {
        QUOR_LOG(Log::DEBUG, "Successfully processed file archives");
    }
    return S_OK;
}

// Acts as the shared gate for a project or solution folder with at least three names. An unknown
// kind goes as a tree, the kind folder itself only loses its loose files, and a version name that
// ConvertVersion::ToNumber rejects goes as a tree. Returns true, with version set, only for a
// version folder or deeper.
bool Execute::JudgeVersionFolder(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names,
                                 bool knownSubfolder, DWORD& version) {
    if (!knownSubfolder) {
        MarkTree(directory, kUnexpectedTree);
        return false;
    }
    if (names.size() == 3) {
        MarkUnexpectedFiles(directory);
        return false;
    }
    if (FAILED(Common::ConvertVersion::ToNumber(names[3], version))) {
        MarkTree(directory, kBadVersion);
        return false;
    }
    return true;
}

// Only the releases kind exists under a solution, so "solutions/s/other" goes as a tree.
HRESULT Execute::JudgeSolutions(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names) {
    const size_t n = names.size();
    if (n <= 2) {
        MarkUnexpectedFiles(directory);
        return S_OK;
    }
    DWORD version = 0;
    if (!JudgeVersionFolder(directory, names, Same(names[2], "releases"), version)) return S_OK;
    // Each version folder and its deploy folders need the solution's information, and every
    // project manifest it names, to load; otherwise the folder goes as a tree. A stop requested
    // during either load ends the walk.
    const std::shared_ptr<InstalledSolutionInfo> info = m_Solutions.Get(names[1], version);
    if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) return E_ABORT;
    if (!info) {
        MarkTree(directory, "Failed to load solution information.  Directory tree will be deleted: \"%s\"");
        return S_OK;
    }
    const bool loadable = AreSolutionProjectManifestsLoadable(*info, m_Cache);
    if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) return E_ABORT;
    if (!loadable) {
        MarkTree(directory, "Cannot load release manifests for projects in solution.  Directory tree will be deleted: \"%s\"");
        return S_OK;
    }
    // Four names means the release folder itself. Any subfolder other than deploy (in any case)
    // goes as a tree, and deploy folders at any depth have their files checked.
    if (n == 4) return JudgeReleaseFolder(directory, names, true);
    if (!Same(names[4], "deploy")) {
        MarkTree(directory, kBadReleaseSubfolder);
        return S_OK;
    }
    return CheckFiles(directory, names, FileKind::kSolutionDeploy);
}

// Keeps the known files of a release folder and deletes the rest, matched as Same does. A project
// keeps S_OK and releasemanifest; a solution keeps S_OK, solutionmanifest and
// configurationmanifest. A release with S_OK is recorded as complete, to be verified by
// CheckProjectReleases or CheckSolutionReleases after the walk.
HRESULT Execute::JudgeReleaseFolder(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names,
                                    bool solution) {
    DWORD version = 0;
    // JudgeVersionFolder has already accepted this version name, so the result is not checked
    // again.
    Common::ConvertVersion::ToNumber(names[3], version);
    for (const DISCOVERED_FILE& file : directory.m_Files) {
        if (Report(file.m_Name)) return E_ABORT;
        const bool known = solution ? IsOneOf(file.m_Name, {"S_OK", "solutionmanifest", "configurationmanifest"})
                                    : IsOneOf(file.m_Name, {"S_OK", "releasemanifest"});
        if (!known) {
            QUOR_LOG(Log::DEBUG, "Unexpected file will be deleted: \"%s\" in \"%s\"", file.m_Name.c_str(),
                     directory.m_Path.c_str());
            MarkFileForDeletion(directory, file);
            continue;
        }
        QUOR_LOG(Log::DEBUG, "Validated known file: \"%s\" in \"%s\"", file.m_Name.c_str(), directory.m_Path.c_str());
        if (file.m_Name == "S_OK") (solution ? m_CompleteSolutions : m_CompleteProjects).emplace_back(names[1], version);
    }
    return S_OK;
}

// Collects the managed entry for relative, at this folder's version, from every manifest in
// m_Cache whose key names this project exactly. Several releases may list the same file, so
// several entries can come back, in the cache's order.
std::vector<const ReleaseManifest::ENTRY*> Execute::FindManagedEntries(const std::vector<std::string>& names,
                                                                       const std::string& relative) {
    DWORD version = 0;
    Common::ConvertVersion::ToNumber(names[3], version);
    std::vector<const ReleaseManifest::ENTRY*> entries;
    // Only the project's own releases speak for its managed files (the folder's name, as the cache
    // keys them).
    for (const auto& [key, manifest] : m_Cache.Manifests()) {
        if (key.first != names[1]) continue;
        if (const ReleaseManifest::ENTRY* entry = Common::FindReleaseManifestEntryInFolder(
                relative, version, ReleaseManifest::FLAG_MANAGED, 0, manifest.get()))
            entries.push_back(entry);
    }
    return entries;
}

// Finds the manifest entry that speaks for relative. A null result sends the file to deletion in
// CheckFiles.
const ReleaseManifest::ENTRY* Execute::FindEntry(FileKind kind, const std::vector<std::string>& names,
                                                 const std::string& relative) {
    DWORD version = 0;
    Common::ConvertVersion::ToNumber(names[3], version);
    const std::string& owner = names[1];
    if (kind == FileKind::kManaged) {
        // A release that lists exactly this spelling speaks for the copy; one that lists another
        // spelling speaks for another file.
        const std::vector<const ReleaseManifest::ENTRY*> entries = FindManagedEntries(names, relative);
        const auto exact = std::find_if(
            entries.begin(), entries.end(),
            [&relative](const ReleaseManifest::ENTRY* entry) { return entry->name == relative; });
        // Example: entries "Data/a.bin" and "data/a.bin" for relative "data/a.bin" give the
        // second. With no exact match the first one found is returned, so CheckFiles sees the
        // differing spelling and deletes the copy.
        return exact != entries.end() ? *exact : entries.empty() ? nullptr : entries.front();
    }
    // Deploy lookups pass no version and give the managed and archived flags as the fourth
    // argument, where the managed lookup passes 0.
    const DWORD plain = ReleaseManifest::FLAG_MANAGED | ReleaseManifest::FLAG_ARCHIVED;
    // A project deploy file is listed in its own release's manifest.
    if (kind == FileKind::kProjectDeploy) {
        const ReleaseManifest* manifest = nullptr;
        if (FAILED(m_Cache.Get(owner, version, manifest))) return nullptr;
        return Common::FindReleaseManifestEntryInFolder(relative, INVALID_RELEASE_VERSION, 0, plain, manifest);
    }
    // A solution deploy file comes from the project that provides it, highest priority first.
    const SolutionFiles& files = GetSolutionFiles(owner, version);
    if (FAILED(files.m_hr)) return nullptr;
    UpdateAndInstallSolutionShared::UNMANAGED_FILE probe;
    probe.name = relative;
    // This search needs m_Files sorted by PredicateByName. It misses when nothing is at or after
    // the name, or when the first such name sorts after it. With "a.txt" and "c.txt", "b.txt"
    // lands on "c.txt" and is not found. A project index outside m_Projects is a miss too.
    const auto at = std::lower_bound(files.m_Files.begin(), files.m_Files.end(), probe,
                                     UpdateAndInstallSolutionShared::UNMANAGED_FILE::PredicateByName);
    if (at == files.m_Files.end() || UpdateAndInstallSolutionShared::UNMANAGED_FILE::PredicateByName(probe, *at) ||
        at->projectIndex >= files.m_Projects.size())
        return nullptr;
    const Common::SolutionManifest::PROJECT& project = files.m_Projects[at->projectIndex];
    const ReleaseManifest* manifest = nullptr;
    if (FAILED(m_Cache.Get(project.name, project.version, manifest))) return nullptr;
    return Common::FindReleaseManifestEntryInFolder(relative, INVALID_RELEASE_VERSION, 0, plain, manifest);
}

// Gathers, once per solution release, its project list and the deploy files those projects
// provide. The result is kept in m_SolutionFiles and returned on every later call. When the
// solution's information cannot be loaded, the entry stays as created and is kept as well, so it
// is never gathered again.
Execute::SolutionFiles& Execute::GetSolutionFiles(const std::string& solution, DWORD version) {
    const Release key(solution, version);
    auto found = m_SolutionFiles.find(key);
    if (found != m_SolutionFiles.end()) return found->second;
    SolutionFiles& files = m_SolutionFiles[key];
    if (const std::shared_ptr<InstalledSolutionInfo> info = m_Solutions.Get(solution, version)) {
        files.m_Projects = info->m_Projects;
        files.m_hr = UpdateAndInstallSolutionShared::GatherFiles(files.m_Projects, m_Cache, files.m_Files, m_Progress);
    }
    return files;
}

// Checks each file of a managed or deploy folder against the release manifests and marks failing
// files for deletion. Files that pass go into m_Validated, which the release checks read later.
// Returns E_FAIL if a file was validated twice, but only after checking the rest.
HRESULT Execute::CheckFiles(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names,
                            FileKind kind) {
    const KindTexts& texts = kTexts[static_cast<int>(kind)];
    // A manifest's relative path starts below the version folder for managed files and below
    // deploy for deploy files. For example, folder "projects/p/managedfiles/1.0/a" with file
    // "b.dat" gives "a/b.dat", and "solutions/s/releases/2.0/deploy/x" with file "y" gives "x/y".
    const size_t first = kind == FileKind::kManaged ? 4 : 5;
    std::string folderPart;
    for (size_t i = first; i < names.size(); ++i) folderPart += names[i] + "/";
    HRESULT hr = S_OK;
    for (const DISCOVERED_FILE& file : directory.m_Files) {
        if (Report(file.m_Name)) return E_ABORT;
        const std::string relative = folderPart + file.m_Name;
        const ReleaseManifest::ENTRY* entry = FindEntry(kind, names, relative);
        if (!entry) {
            QUOR_LOG(Log::DEBUG, texts.noEntry, relative.c_str());
            MarkFileForDeletion(directory, file);
            continue;
        }
        // Files are placed under the manifest's spelling; a spelling no release lists is a stray copy.
        if (entry->name != relative) {
            QUOR_LOG(Log::DEBUG, "Name differs from its release manifest entry only in case.  File will be deleted: \"%s\"",
                     relative.c_str());
            MarkFileForDeletion(directory, file);
            continue;
        }
        const std::string path = Absolute(directory.m_Path) + "/" + file.m_Name;
        // A link, a pipe or a device is never read: it could lead anywhere or never end.
        const bool regular = Common::IsRegularFile(path);
        // A managed copy may be listed by several releases in different stored forms: it is good
        // in the first whose bytes it holds.
        std::vector<const ReleaseManifest::ENTRY*> entries{entry};
        // For a managed file, every release listing this exact spelling supplies a candidate.
        // entry is among them, since its name equals relative.
        if (kind == FileKind::kManaged) {
            entries = FindManagedEntries(names, relative);
            std::erase_if(entries, [&relative](const ReleaseManifest::ENTRY* listed) {
                return listed->name != relative;
            });
        }
        const ReleaseManifest::ENTRY* good = nullptr;
        // computed turns true once any candidate's digest has been obtained. plainTaken marks that
        // the whole-file digest is held in plainDigest.
        bool computed = false, plainTaken = false;
        MD5::DIGEST plainDigest = {};
        // The kept-compressed forms decoded so far: each form and size is read once for the file.
        struct Decoded {
            const ReleaseManifest::ENTRY* entry;
            HRESULT md5;
            MD5::DIGEST digest;
        };
        std::vector<Decoded> decoded;
        for (size_t i = 0; regular && !good && i < entries.size(); ++i) {
            const ReleaseManifest::ENTRY& candidate = *entries[i];
            MD5::DIGEST digest = {};
            HRESULT md5 = S_OK;
            if (!(candidate.flags & ReleaseManifest::FLAG_STORED_COMPRESSED)) {
                // The whole file's digest is taken once (it may come from the workers).
                if (!plainTaken) md5 = ComputeMD5(path, plainDigest);
                plainTaken = SUCCEEDED(md5);
                std::copy(plainDigest, plainDigest + 16, digest);
            } else {
                // Kept compressed: judged as every road judges such a copy, the whole file one
                // stream of the listed content and nothing after it.
                auto same = std::find_if(decoded.begin(), decoded.end(), [&candidate](const Decoded& done) {
                    // Two candidates of the same size and the same stored copy decode alike, so
                    // the earlier result is reused, failed ones included.
                    return done.entry->size == candidate.size && Common::UsesSameCopy(*done.entry, candidate);
                });
                if (same == decoded.end()) {
                    Decoded now{&candidate, S_OK, {}};
                    now.md5 = ComputeStoredFileMD5(__PRETTY_FUNCTION__, path, candidate.flags, candidate.size,
                                                   now.digest, m_Progress.GetCancelFlag());
                    // A stop during decoding ends the whole check. Other failures stay in decoded
                    // and only rule out the candidates that share them.
                    if (now.md5 == E_ABORT) return E_ABORT;
                    same = decoded.insert(decoded.end(), now);
                }
                md5 = same->md5;
                std::copy(same->digest, same->digest + 16, digest);
            }
            if (FAILED(md5)) continue;
            computed = true;
            // The first candidate whose digest equals its listed md5 wins and ends the loop.
            if (std::equal(digest, digest + 16, candidate.md5)) good = &candidate;
        }
        // No digest at all could be taken (or the file is not regular), which is the noMD5 case. A
        // digest that was taken but matched no candidate is the mismatch case.
        if (!computed) {
            QUOR_LOG(Log::DEBUG, texts.noMD5, relative.c_str());
            MarkFileForDeletion(directory, file);
            continue;
        }
        if (!good) {
            QUOR_LOG(Log::DEBUG, texts.mismatch, relative.c_str());
            MarkFileForDeletion(directory, file);
            continue;
        }
        // The key is the folder's path relative to the root plus the file name, the same form the
        // release checks build from the manifests.
        const std::string key = directory.m_Path + "/" + file.m_Name;
        QUOR_LOG(Log::DEBUG, texts.validated, key.c_str());
        // Insert returns false for a key already present. The file stays validated and the other
        // files are still checked, but the call reports E_FAIL.
        if (!SortedKeys::Insert(m_Validated, key)) {
            QUOR_LOG(Log::ERROR, "We should never be checking the same file twice");
            hr = E_FAIL;
        }
        // Records which listed form the managed copy matched, so CheckProjectReleases can ask
        // through Serves.
        if (kind == FileKind::kManaged) m_StoredForms.Note(key, *good);
    }
    return hr;
}

}  // namespace Quor::User::Repair
