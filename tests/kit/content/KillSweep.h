#pragma once
// Test helpers for operations that remove release folders, killed at any instant.
//
// ReleaseFolderContents: what a release folder holds (QuorTest::FilesAndFoldersBelow), its "S_OK"
// aside, which a removal takes first.
// ReleaseFoldersWithoutManifests: one line for each release folder of {root} that lacks a
// manifest ("releasemanifest" of a project release; "solutionmanifest" and "configurationmanifest"
// of a solution release), but for the folders being deleted in place, which only may not stand
// marked complete ("S_OK") without them, and those being taken away whole, which LeftInPart
// judges.
//
// KillSweep: an operation on the install tree killed at each call it makes to the file system
// below a folder in turn (a forked child ends itself there, as a kill ends the kernel), until one
// runs untouched; the tree is put back from a copy before each run, and the calls beneath the
// kills may be a test's own (a folder on another file system, say). After each kill and the
// kernel's start-up sweep (of temp, and of what a removal put aside beside its folder), the tree
// must be one the next requests handle: each release folder the operation takes away whole stands
// as it was ("S_OK" aside, which goes first) or is gone, a folder it deletes in place never stands
// marked complete without its manifests, every other release folder holds its manifests, temp
// holds nothing, and the test's own check (the next request over what the kill left, say) finds
// nothing wrong. Run answers what went wrong (empty when nothing did). The fixture's working
// folder and tree are used; not thread-safe. Test code only.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/ManagedFileHelper.h"
#include "common/WholeChange.h"
#include "foundation/OsContext.h"
#include "foundation/Types.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "remote/AutoTemporaryFile.h"
#include "tests/kit/TempDir.h"

namespace InstallTesting {

inline std::map<std::string, std::string> ReleaseFolderContents(const std::string& folder) {
    std::map<std::string, std::string> held = QuorTest::FilesAndFoldersBelow(folder);
    held.erase("S_OK");
    return held;
}

// The release folders an operation takes away whole, each with what it held before
// (ReleaseFolderContents).
using WholeFolders = std::map<std::string, std::map<std::string, std::string>>;

// ReleaseFoldersWithoutManifests' lines; for a folder of `inPart` (being deleted in place) only when
// it stands marked complete, for one of `whole` none.
inline std::string ReleaseFoldersWithoutManifests(const std::string& root,
                                                  const std::vector<std::string>& inPart = {},
                                                  const std::vector<std::string>& whole = {}) {
    namespace fs = std::filesystem;
    std::string lines;
    const std::pair<const char*, std::vector<const char*>> kinds[] = {
        {"projects", {"releasemanifest"}}, {"solutions", {"solutionmanifest", "configurationmanifest"}}};
    for (const auto& [top, manifests] : kinds) {
        std::error_code none;
        for (const auto& product : fs::directory_iterator(root + "/" + top, none))
            for (const auto& release : fs::directory_iterator(product.path() / "releases", none)) {
                if (std::find(whole.begin(), whole.end(), release.path().string()) != whole.end()) continue;
                const bool deleting =
                    std::find(inPart.begin(), inPart.end(), release.path().string()) != inPart.end();
                if (deleting && !fs::exists(fs::symlink_status(release.path() / "S_OK"))) continue;
                for (const char* manifest : manifests)
                    if (!fs::exists(release.path() / manifest))
                        lines += release.path().string() +
                                 (deleting ? " is marked complete without its " : " lacks its ") + manifest +
                                 "\n";
            }
    }
    return lines;
}

// What a kill left of the folders of `whole`: a line for each one that stands in part, neither as
// it was nor gone. deleting: the kill landed while one was being deleted (one stands in part, or a
// folder lies in temp/ or, under a temporary name, beside one of them).
inline std::string LeftInPart(const std::string& root, const WholeFolders& whole, bool& deleting) {
    std::string lines;
    deleting = false;
    for (const auto& [folder, held] : whole) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(folder).parent_path()))
            deleting = deleting || (entry.is_directory() &&
                                    Quor::Common::IsTemporaryName(entry.path().filename().string()));
        if (!std::filesystem::exists(folder) || ReleaseFolderContents(folder) == held) continue;
        lines += folder + " was left in part\n";
        deleting = true;
    }
    for (const auto& entry : std::filesystem::directory_iterator(root + "/temp"))
        deleting = deleting || entry.is_directory();
    return lines;
}

// A test's own check around each run of a sweep: before, once the tree is put back and before the
// run; after, once the run was killed (and the start-up sweep done) or ran untouched (`killed` tells
// which), answering what is wrong (empty when nothing is). Either may be empty.
struct SweepCheck {
    std::function<void()> before;
    std::function<std::string(bool killed)> after;
};

class KillSweep {
public:
    // whole: the release folders the operation takes away whole, as they stand now; inPart: those
    // it deletes in place, file by file.
    KillSweep(const std::string& root, std::vector<std::string> whole, std::vector<std::string> inPart = {},
              SweepCheck check = {})
        : m_Root(root), m_Folders(std::move(whole)), m_InPart(std::move(inPart)), m_Check(std::move(check)) {
        Quor::User::ManagedFileHelper::Release();
        for (const std::string& folder : m_Folders) m_Whole[folder] = ReleaseFolderContents(folder);
        for (const std::string& folder : m_InPart) m_Held[folder] = ReleaseFolderContents(folder);
        for (const char* top : {"projects", "solutions"})
            std::filesystem::copy(m_Root + "/" + top, m_Saved.path() + "/" + top,
                                  std::filesystem::copy_options::recursive);
    }

    // Kills operation at each call below `below` (a folder of the tree) in turn; the calls beneath
    // the kills are `beneath` (the real ones when null).
    std::string Run(const std::function<HRESULT()>& operation, const std::string& below,
                    Quor::Platform::IFileSystemCalls* beneath = nullptr) {
        const std::string scope = std::filesystem::canonical(below).string();
        std::string wrong, first;
        unsigned wrongKills = 0, withoutManifest = 0;
        const auto wrongOnes = [&] {
            return wrongKills == 0 ? std::string()
                                   : std::to_string(wrongKills) + " of " + std::to_string(kills) +
                                         " kills left what the next requests cannot handle (" +
                                         std::to_string(withoutManifest) +
                                         " a release folder without its manifest); the first, " + first;
        };
        for (unsigned n = 1; n < 5000; ++n) {
            Restore();
            if (m_Check.before) m_Check.before();
            const pid_t child = ::fork();
            if (child == 0) {
                QuorTest::FaultInjectingFileSystem faults(beneath ? *beneath
                                                                  : Quor::Platform::RealFileSystemCalls());
                faults.OnFailure([] { ::raise(SIGKILL); });
                faults.Fail(QuorTest::FileCall::Any, QuorTest::PathMatch::Below(scope), EIO, n);
                const Vorn::ScopedOsContext os({.files = &faults});
                ::_exit(operation() == S_OK ? 0 : 1);
            }
            int status = 0;
            if (child < 0 || ::waitpid(child, &status, 0) != child) return "no child to kill\n";
            if (!WIFSIGNALED(status)) {
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    wrong += "the operation left alone failed\n";
                for (const std::string& folder : m_Folders)
                    if (std::filesystem::exists(folder))
                        wrong += "the operation left alone kept " + folder + "\n";
                if (m_Check.after) wrong += m_Check.after(false);
                return wrongOnes() + wrong;
            }
            ++kills;
            const std::string left = Left();
            withoutManifest += left.find(" lacks its ") != std::string::npos ||
                               left.find(" without its ") != std::string::npos;
            if (!left.empty() && wrongKills++ == 0) first = "at call " + std::to_string(n) + ":\n" + left;
        }
        return wrongOnes() + "the operation still met its kill\n";
    }

    // kills, and those that landed while a folder was being deleted (or one deleted in place had
    // lost a file)
    unsigned kills = 0, during = 0;

private:
    void Restore() const {
        for (const char* top : {"projects", "solutions", "temp"}) {
            std::filesystem::remove_all(m_Root + "/" + top);
            std::filesystem::create_directory(m_Root + "/" + top);
            if (std::filesystem::exists(m_Saved.path() + "/" + top))
                std::filesystem::copy(m_Saved.path() + "/" + top, m_Root + "/" + top,
                                      std::filesystem::copy_options::recursive);
        }
    }
    // What the kill left that the next requests cannot handle, after the start-up sweep.
    std::string Left() {
        bool deleting = false;
        std::string lines = LeftInPart(m_Root, m_Whole, deleting);
        for (const auto& [folder, held] : m_Held)
            deleting = deleting || ReleaseFolderContents(folder) != held;
        during += deleting;
        Quor::Common::DeleteTemporaryFiles();
        if (!std::filesystem::is_empty(m_Root + "/temp"))
            lines += "the start-up sweep left temp/ holding something\n";
        lines += ReleaseFoldersWithoutManifests(m_Root, m_InPart, m_Folders);
        return m_Check.after ? lines + m_Check.after(true) : lines;
    }

    const std::string m_Root;
    const std::vector<std::string> m_Folders, m_InPart;
    const SweepCheck m_Check;
    WholeFolders m_Whole, m_Held;
    QuorTest::TempDir m_Saved{"quorsaved"};
};

}  // namespace InstallTesting
