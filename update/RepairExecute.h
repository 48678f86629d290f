#pragma once
// Repair::Execute: judges every folder a Discover found, checks installed files by MD5 against
// their own project's release manifests, withdraws the "S_OK" of every project or solution release
// that is no longer complete, and deletes what does not belong in the installed tree. Nothing is
// downloaded; nothing is deleted when the walk fails or is cancelled (E_ABORT). Every deletion
// (files, folders, stored files of archive pairs) goes through DeleteMarked, which first withdraws
// the marks of the releases found incomplete and of the release folders that go, and
// deletes nothing when one of those marks cannot go (the repair then fails with that failure and
// leaves the damage for the next one): a cancel or a kill at any instant leaves no release marked
// complete over a file the repair deleted. A release folder that goes (its name no version, a
// solution release that cannot be read or whose projects cannot) loses its judged files where they
// stand like the rest of the tree, its manifests after every other file, then the folders left
// empty: a name the walk did not judge (one discovery ignores, as a program's log in its deploy
// folder, or one begun there since) stays the same entry in the same folder, and a stop at any
// instant leaves the folder unmarked, judged as before by the next repair, which finishes it. A
// project release folder without its release manifest goes whole, logs included, before the other
// deletions (LocalFileSystemHelper::DeleteDirectoryTree: a stop leaves it as the walk found it or
// gone), as a folder left there would fail every validation of its project; one that cannot leave
// its place goes file by file as the others.
// That the stored files a pair keeps outlive a kill while the pair is rewritten rests on the
// pair's commit (archive/Manager.h).
// A managed copy is known by its entry version and exact spelling: it stays when a release of its
// project lists exactly that spelling and serves those releases alone. An archive stores a path
// once and finds it under any spelling: a stored copy serves each release that lists it, under
// whichever spelling, in the form its bytes are in.
//
// The result is in m_hr once the constructor returns. Every run sends the telemetry pair
// "quor_patch_repair_request". The working folder is changed while it runs and put back before
// the constructor returns. One thread judges; with hashThreads above 1, up to that many pool
// workers (at most one per processor but the judging thread's, and at most 8) hash the installed
// files ahead of it, and the judging thread hashes the next ones beside them while it waits for a
// file a worker has in hand; with 0 or 1 it hashes each file itself as it reaches it (judging
// order, log lines and results stay those of one thread; the workers end before the constructor
// returns). The archive managers of ManagedFileHelper are used and, before a failed archive
// folder is deleted, released.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ReleaseManifestCache.h"
#include "common/SolutionManifest.h"
#include "install/InstalledSolutionInfo.h"
#include "install/UpdateAndInstallSolutionShared.h"
#include "install/DigestAhead.h"
#include "update/RepairDiscover.h"
#include "update/StoredForms.h"

namespace Quor::User::Repair {

class Execute {
public:
    static constexpr unsigned kDefaultHashThreads = 4;

    explicit Execute(Discover& discover, unsigned hashThreads = kDefaultHashThreads);
    Execute(const Execute&) = delete;
    Execute& operator=(const Execute&) = delete;

    HRESULT m_hr = S_OK;

private:
    using Release = std::pair<std::string, DWORD>;
    enum class FileKind { kManaged, kProjectDeploy, kSolutionDeploy };
    // What a solution release's configuration places in its deploy folder, by providing project.
    struct SolutionFiles {
        HRESULT m_hr = E_FAIL;
        std::vector<Common::SolutionManifest::PROJECT> m_Projects;  // as GatherFiles sorted them
        std::vector<UpdateAndInstallSolutionShared::UNMANAGED_FILE> m_Files;
    };

    void Run();
    HRESULT GetFileSizes();
    // The installed files the walk may check by MD5, in the order it reaches them, each listed with
    // the size the walk found.
    std::vector<DigestAhead::Item> FilesToHash() const;
    // ComputeMD5 of a whole installed file, taken from the workers when they hashed it ahead (asked
    // of them once: a second call for the path hashes it here).
    HRESULT ComputeMD5(const std::string& path, MD5::DIGEST& digest);
    // S_OK to go on, E_ABORT to end the run, another failure to end the walk.
    HRESULT JudgeFolder(const DISCOVERED_DIRECTORY& directory);
    HRESULT JudgeProjects(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names);
    HRESULT JudgeSolutions(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names);
    HRESULT JudgeSystem(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names);
    // Names 3 and 4 of a project or solution folder (n >= 3): false when the folder was judged
    // here (unknown subfolder, the subfolder itself, a name that is not a version).
    bool JudgeVersionFolder(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names,
                            bool knownSubfolder, DWORD& version);
    HRESULT JudgeReleaseFolder(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names,
                               bool solution);
    HRESULT CheckFiles(const DISCOVERED_DIRECTORY& directory, const std::vector<std::string>& names, FileKind kind);
    const Common::ReleaseManifest::ENTRY* FindEntry(FileKind kind, const std::vector<std::string>& names,
                                                    const std::string& relative);
    // The entries of the project's own manifests (one per manifest, cache order) listing the
    // managed file relative of the folder managedfiles/{names[3]} under any spelling; the copy is
    // the file of those that spell it exactly alike.
    std::vector<const Common::ReleaseManifest::ENTRY*> FindManagedEntries(const std::vector<std::string>& names,
                                                                          const std::string& relative);
    // The withdrawals of the two checks below and the marks among the files to delete, then, when
    // every one went, every deletion of the run. S_OK, E_ABORT when cancelled, or the first mark
    // that could not go (nothing deleted).
    HRESULT DeleteMarked();
    // Each withdraws the marks of the releases it finds incomplete: S_OK, E_ABORT when cancelled,
    // or the failure of the first mark that could not go (the others are still withdrawn).
    HRESULT CheckProjectReleases();
    HRESULT CheckSolutionReleases();
    SolutionFiles& GetSolutionFiles(const std::string& solution, DWORD version);

    bool Report(const std::string& item);
    void MarkFileForDeletion(const DISCOVERED_DIRECTORY& directory, const DISCOVERED_FILE& file);
    void MarkFolderForDeletion(const DISCOVERED_DIRECTORY& directory);
    void MarkUnexpectedFiles(const DISCOVERED_DIRECTORY& directory);
    void MarkTree(const DISCOVERED_DIRECTORY& directory, const char* format);
    std::string Absolute(const std::string& relative) const;
    // The mark of a release among the files to delete: {projects|solutions}/{name}/releases/{v}/S_OK.
    bool IsReleaseMark(const std::string& path) const;
    // The manifest of a release folder among the files to delete: "releasemanifest" of a project
    // release, "solutionmanifest" or "configurationmanifest" of a solution release.
    bool IsReleaseManifest(const std::string& path) const;
    // False when the mark is gone (a withdrawal before took it); true when it is there or cannot be told.
    static bool MarkStands(const std::string& mark);
    // S_OK, or the failure of the deletion, logged at ERROR.
    HRESULT DeleteMark(const std::string& path);

    Discover& m_Discover;
    unsigned m_HashThreads;
    std::unique_ptr<DigestAhead> m_Ahead;
    std::unordered_map<std::string, size_t> m_AheadItems;  // path -> item of m_Ahead not yet taken
    AutoUpdateProgress& m_Progress;
    std::string m_Root;
    Common::ReleaseManifestCache m_Cache;
    InstalledSolutionInfoCache m_Solutions;
    std::map<Release, SolutionFiles> m_SolutionFiles;
    std::vector<std::string> m_FilesToDelete;
    std::vector<std::string> m_FoldersToDelete;
    std::vector<std::string> m_WithoutManifest;  // project release folders without their manifest
    // The stored files ProcessFileArchives found unknown or damaged, by archive folder.
    struct ArchiveRemoval {
        std::string m_Project;
        DWORD m_Version;
        std::vector<std::string> m_Paths;
    };
    std::vector<ArchiveRemoval> m_ArchiveRemovals;
    std::vector<std::string> m_Validated;
    StoredForms m_StoredForms;  // the form each managed or archived copy was found good in
    std::vector<Release> m_CompleteProjects;
    std::vector<Release> m_CompleteSolutions;
    std::vector<Release> m_ValidProjects;
    std::vector<Release> m_InvalidProjects;
};

}  // namespace Quor::User::Repair
