#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "foundation/testing/FolderOnAnotherFileSystem.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "install/ArchiveDropWithdrawal.h"
#include "install/InstallProjectRelease.h"
#include "install/InstallSolutionRelease.h"
#include "install/InstalledState.h"
#include "remote/TelvoLogger.h"
#include "tests/kit/RecordingCollector.h"
#include "tests/kit/RunOrFailWhenBlocked.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/content/KillSweep.h"
#include "tests/kit/content/SuiteContent.h"
#include "tests/kit/content/TreeSnapshot.h"
#include "tools/contenttree/ContentTreeBuilder.h"
#include "update/RepairDiscover.h"
#include "update/RepairExecute.h"
#include "update/UpdateProject.h"
#include "update/UpdateSolution.h"
#include "update/Validate.h"

namespace Quor::User::Repair {
namespace {

using InstallTesting::V;
constexpr DWORD kProject = V(1, 0, 0, 1);
constexpr DWORD kSuite = V(2, 0, 0, 1);

// Calls `act` when the n-th report naming `item` arrives.
class ActAt final : public API::IUpdateProgress {
public:
    ActAt(std::string item, int n, std::function<void()> act)
        : m_Item(std::move(item)), m_Left(n), m_Act(std::move(act)) {}
    void UpdateProgress(const API::Progress& progress) override {
        if (progress.m_CurrentItem == m_Item && --m_Left == 0) m_Act();
    }

private:
    const std::string m_Item;
    int m_Left;
    const std::function<void()> m_Act;
};

// A clock that moves on at every reading, so that every tick reaches the sink.
class SteppingClock final : public IProgressClock {
public:
    DWORD NowMs() override { return m_Now += 1000; }

private:
    DWORD m_Now = 0;
};

// The path a call names by a folder's descriptor (or AT_FDCWD) and a name below it.
std::string PathIn(int folder, const char* name) {
    if (name[0] == '/') return name;
    const std::string path = QuorTest::PathOfDescriptor(folder);
    return path.empty() ? name : path + "/" + name;
}

// A program beginning its log: writes `bytes` to `log` (with the folders on its way) just before
// the at-th call that removes or renames an entry at or below `folder` (a resolved path), then
// passes that call on as every other.
class LogAtChange final : public QuorTest::ForwardingFileSystemCalls {
public:
    LogAtChange(std::string folder, std::string log, std::string bytes, unsigned at)
        : m_Folder(std::move(folder)), m_Log(std::move(log)), m_Bytes(std::move(bytes)), m_At(at) {}

    int Unlink(const char* path) override {
        Change(path);
        return ForwardingFileSystemCalls::Unlink(path);
    }
    int UnlinkAt(int folder, const char* name, int flags) override {
        Change(PathIn(folder, name));
        return ForwardingFileSystemCalls::UnlinkAt(folder, name, flags);
    }
    int Rmdir(const char* path) override {
        Change(path);
        return ForwardingFileSystemCalls::Rmdir(path);
    }
    int Rename(const char* from, const char* to) override {
        Change(from);
        return ForwardingFileSystemCalls::Rename(from, to);
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) override {
        Change(PathIn(fromFolder, from));
        return ForwardingFileSystemCalls::RenameAt(fromFolder, from, toFolder, to, flags);
    }

    bool Wrote() const { return m_Wrote; }

private:
    void Change(const std::string& path) {
        if (path != m_Folder && !path.starts_with(m_Folder + "/")) return;
        if (++m_Seen != m_At) return;
        const int saved = errno;
        QuorTest::WriteFile(m_Log, m_Bytes);
        m_Wrote = true;
        errno = saved;
    }

    const std::string m_Folder, m_Log, m_Bytes;
    const unsigned m_At;
    unsigned m_Seen = 0;
    bool m_Wrote = false;
};

// Solution "suite" 2.0.0.1 installed in "en_US", alpha and beta both with a managed m/x.dat of the
// same version but other contents.
class RepairTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        RegisterInstalledStateServices();
        const InstallTesting::SuiteReleases releases = InstallTesting::AddSuiteContent(description, kProject, kSuite);
        releases.alpha->AddFile("m/x.dat", 0x01, "alpha's x");
        releases.beta->AddFile("m/x.dat", 0x01, "beta's x");
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    }

    void TearDown() override { TelvoLogger::Shutdown(); }

    void InstallAlpha(DWORD version = kProject) {
        QuorTest::LogCapture log(Log::ERROR);
        const InstallProjectRelease::InputParameters input{"alpha", version, fileSystem, server, progress};
        const InstallProjectRelease::Discover discover(input);
        const InstallProjectRelease::Execute execute(discover);
        ASSERT_EQ(execute.m_hr, S_OK) << log.Errors();
        ManagedFileHelper::Release();
    }
    void InstallSuite(bool plant = true) {
        QuorTest::LogCapture log(Log::ERROR);
        const InstallSolutionRelease::InputParameters input{"suite", kSuite, "en_US", fileSystem, server, progress};
        const InstallSolutionRelease::Discover discover(input);
        const InstallSolutionRelease::Execute execute(discover);
        ASSERT_EQ(execute.m_hr, S_OK) << log.Errors();
        ManagedFileHelper::Release();
        if (!plant) return;
        // What this platform's system folder holds beside the kernel.
        for (const char* name : {"system/jdiff", "system/jpatch", "system/libMondrel.so", "system/system.cfg",
                                 "system/Orvane.app/Contents/MacOS/Orvane", "system/temp/TMPabc",
                                 "system/quor_orvane.log", "notes.txt", "projects/alpha/debug.log.1"})
            QuorTest::WriteFile(root + "/" + name, name);
    }
    HRESULT Repair(unsigned hashThreads = Execute::kDefaultHashThreads, AutoUpdateProgress* reporting = nullptr) {
        const ArchiveDropWithdrawal withdrawal;  // as the kernel runs every operation
        const InputParameters input{0, fileSystem, server, reporting ? *reporting : progress};
        Discover discover(input);
        const Execute execute(discover, hashThreads);
        ManagedFileHelper::Release();
        return execute.m_hr;
    }
    QuorTest::TreeSnapshot Actual() const { return InstallTesting::InstalledSnapshot(root); }
    // Overwrites the first stored byte of alpha's archived a/t2.bin.
    void DamageStoredT2() {
        std::shared_ptr<FileSystem::IManager> manager;
        ASSERT_EQ(ManagedFileHelper::GetFileSystemManager("alpha", kProject, manager), S_OK);
        std::string archive;
        uint32_t offset = 0, size = 0;
        ASSERT_TRUE(manager->Find("a/t2.bin", archive, offset, size));
        std::fstream data(manager->GetRootDirectory() + "/" + archive, std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(offset);
        data.write("X", 1);
        data.close();
        manager.reset();
        ManagedFileHelper::Release();
    }
    // The suite installed, and beside alpha's release a folder whose name is no version, holding
    // a manifest and deploy files (no log): the folder.
    std::string PlantUnversionedRelease() {
        InstallSuite(false);
        const std::string folder = root + "/projects/alpha/releases/1.2.x";
        for (const char* file : {"releasemanifest", "deploy/left.bin", "deploy/bin/run.sh"})
            QuorTest::WriteFile(folder + "/" + file, "not what it was");
        return folder;
    }
    std::string Alpha() const { return root + "/projects/alpha/releases/1.0.0.1"; }
    std::string Beta() const { return root + "/projects/beta/releases/1.0.0.1"; }
    std::string Suite() const { return root + "/solutions/suite/releases/2.0.0.1"; }
    bool Exists(const std::string& relative) const { return QuorTest::Exists(root + "/" + relative); }

    // The rule a repair killed at any call keeps for a release folder it deletes where it stands,
    // holding the names `kept` (as QuorTest::FilesAndFoldersBelow names them) beside what the walk
    // judges: the folder stands marked complete only as the run found it, its manifests stand while
    // any judged file does, each kept entry stays the same entry, and the next repair over what the
    // kill left (over `beneath`) deletes the rest, the folder too when it keeps nothing. The
    // complete releases beside it keep their marks.
    InstallTesting::SweepCheck DeletedInPlace(const std::string& folder,
                                              const std::map<std::string, std::string>& kept,
                                              Platform::IFileSystemCalls* beneath) {
        struct Found {
            std::map<std::string, std::string> held;  // the folder as the run found it
            std::map<std::string, ino_t> entries;     // each kept entry as the run found it
        };
        const auto found = std::make_shared<Found>();
        const std::vector<std::string> manifests =
            folder.starts_with(root + "/solutions/")
                ? std::vector<std::string>{"solutionmanifest", "configurationmanifest"}
                : std::vector<std::string>{"releasemanifest"};
        const auto entry = [folder](const std::string& path) {
            struct stat status {};
            return ::lstat((folder + "/" + path).c_str(), &status) == 0 ? status.st_ino : ino_t(0);
        };
        const auto finished = [folder, kept] {
            return QuorTest::FilesAndFoldersBelow(folder) == kept &&
                   (!kept.empty() || !QuorTest::Exists(folder));
        };
        InstallTesting::SweepCheck check;
        check.before = [=] {
            found->held = QuorTest::FilesAndFoldersBelow(folder);
            for (const auto& [path, bytes] : kept) found->entries[path] = entry(path);
        };
        check.after = [=, this](bool killed) {
            std::string wrong;
            const auto same = [&](const char* when) {
                for (const auto& [path, inode] : found->entries)
                    if (entry(path) != inode)
                        wrong += folder + "/" + path + " is not the entry it was " + when + "\n";
            };
            same("after the kill");
            const std::map<std::string, std::string> left = QuorTest::FilesAndFoldersBelow(folder);
            if (left != found->held) {
                if (QuorTest::Exists(folder + "/S_OK")) wrong += folder + " stands marked complete in part\n";
                std::string judged;  // the judged files left, manifests aside
                for (const auto& [path, bytes] : left)
                    if (bytes != "/" && !kept.count(path) &&
                        std::find(manifests.begin(), manifests.end(), path) == manifests.end())
                        judged += " " + path;
                for (const std::string& manifest : manifests)
                    if (!judged.empty() && found->held.count(manifest) && !left.count(manifest))
                        wrong += "the " + manifest + " of " + folder + " went before" + judged + "\n";
            }
            if (!killed && !finished()) wrong += "the repair left alone left more than the kept names\n";
            // A kill before the run's first change there left the folder as the run found it: the
            // run left alone tells what the next one does with it.
            if (killed && left != found->held && !finished()) {
                ManagedFileHelper::Release();
                const Vorn::ScopedOsContext os({.files = beneath});
                if (Repair(1) != S_OK) wrong += "the next repair failed\n";
                if (!finished()) wrong += "the next repair left more than the kept names\n";
            }
            same("after the next repair");
            for (const std::string& ok : {Alpha(), Beta(), Suite()})
                if (ok != folder && !QuorTest::Exists(ok + "/S_OK")) wrong += ok + " lost its mark\n";
            return wrong;
        };
        return check;
    }
    // Kills the repair at each call below {root} in turn (over `beneath`), `folder` deleted in place
    // as DeletedInPlace says and the folders of `whole` left whole or gone.
    void SweepInPlace(const std::string& folder, const std::map<std::string, std::string>& kept,
                      std::vector<std::string> whole = {}, Platform::IFileSystemCalls* beneath = nullptr) {
        QuorTest::LogCapture quiet(Log::USER);
        InstallTesting::KillSweep sweep(root, std::move(whole), {folder},
                                        DeletedInPlace(folder, kept, beneath));
        EXPECT_EQ(sweep.Run([&] { return Repair(1); }, root, beneath), "");
        std::printf("kills at %u calls, %u of them during the release folders' deletion\n", sweep.kills,
                    sweep.during);
        std::fflush(stdout);  // before the next sweep's children inherit the line
        EXPECT_LT(0u, sweep.during);
    }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

TEST_F(RepairTest, AHealthyTreeKeepsEveryFileAndEveryMark) {
    InstallSuite();
    const QuorTest::TreeSnapshot before = Actual();
    const std::string cwd = Cwd();
    QuorTest::LogCapture log(Log::DEBUG);
    ASSERT_EQ(Repair(), S_OK) << log.Errors();
    EXPECT_EQ(QuorTest::SnapshotDifference(before, Actual()), "");
    for (const std::string& ok : {Alpha(), Beta(), Suite()}) EXPECT_TRUE(QuorTest::Exists(ok + "/S_OK")) << ok;
    for (const char* kept : {"system/jdiff", "system/jpatch", "system/libMondrel.so", "system/system.cfg",
                             "system/Orvane.app/Contents/MacOS/Orvane", "system/temp/TMPabc", "system/quor_orvane.log",
                             "notes.txt", "projects/alpha/debug.log.1"})
        EXPECT_TRUE(Exists(kept)) << kept;
    EXPECT_TRUE(log.Has("Validated managed file with MD5 check: \"projects/beta/managedfiles/1.0.0.1/m/x.dat\""));
    EXPECT_TRUE(log.Has("Validated project deploy file with MD5 check: \"projects/alpha/releases/1.0.0.1/deploy/c/packed.bin\""));
    EXPECT_TRUE(log.Has("Validated solution deploy file with MD5 check: \"solutions/suite/releases/2.0.0.1/deploy/data/z.txt\""));
    EXPECT_TRUE(log.Has("Successfully processed file archives"));
    EXPECT_TRUE(log.Has("Succeeded"));
    EXPECT_EQ(Cwd(), cwd);
}

TEST_F(RepairTest, TheRootAloneSucceeds) {
    QuorTest::LogCapture log(Log::DEBUG);
    EXPECT_EQ(Repair(), S_OK) << log.Errors();
    EXPECT_TRUE(log.Has("Succeeded"));
}

// S5: a damaged tree is repaired, then installing its releases again fetches only what was lost.
TEST_F(RepairTest, ForeignAndDamagedFilesGoAndIncompleteReleasesLoseTheirMark) {
    QuorTest::RecordingCollector collector;
    InstallSuite();
    QuorTest::WriteFile(root + "/system/system.cfg", "Region = VORN\nTelvoTestCollector = " + collector.baseUrl() +
                                                         "\nTelvoCollector = " + collector.baseUrl() + "\n");
    const QuorTest::TreeSnapshot clean = Actual();
    ASSERT_EQ(fileSystem.DeleteFile(root + "/projects/alpha/managedfiles/1.0.0.1/m/shared.dat"), S_OK);
    QuorTest::WriteFile(Alpha() + "/deploy/bin/run.sh", "#!/bin/sh\nrm -rf /\n");
    QuorTest::WriteFile(Alpha() + "/deploy/junk.txt", "junk");
    QuorTest::WriteFile(root + "/projects/alpha/junk/file", "junk");
    QuorTest::WriteFile(root + "/projects/alpha/releases/1.2.x/deploy/file", "junk");
    QuorTest::WriteFile(root + "/system/stray.txt", "stray");
    DamageStoredT2();
    QuorTest::LogCapture log(Log::DEBUG);
    ASSERT_EQ(Repair(), S_OK) << log.Errors();
    for (const char* gone : {"projects/alpha/releases/1.0.0.1/deploy/bin/run.sh", "projects/alpha/releases/1.0.0.1/deploy/junk.txt",
                             "projects/alpha/junk", "projects/alpha/releases/1.2.x", "system/stray.txt",
                             "projects/alpha/releases/1.0.0.1/S_OK", "solutions/suite/releases/2.0.0.1/S_OK"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_TRUE(QuorTest::Exists(Beta() + "/S_OK"));
    EXPECT_TRUE(Exists("system/jdiff"));
    EXPECT_TRUE(Exists("notes.txt"));
    EXPECT_TRUE(Exists("projects/alpha/debug.log.1"));
    EXPECT_TRUE(log.Has("MD5 mismatch.  File will be deleted from file archive: \"a/t2.bin\""));
    EXPECT_TRUE(log.Has("Invalid version fomrat.  Directory tree will be deleted: \"projects/alpha/releases/1.2.x\""));
    std::shared_ptr<FileSystem::IManager> manager;
    ASSERT_EQ(ManagedFileHelper::GetFileSystemManager("alpha", kProject, manager), S_OK);
    std::vector<std::string> stored;
    manager->GetContents(stored);
    EXPECT_EQ(stored, (std::vector<std::string>{"a/t1.bin"}));
    manager.reset();
    ManagedFileHelper::Release();
    ASSERT_TRUE(collector.WaitForMessages(1));
    EXPECT_NE(collector.messages()[0].body.find("quor_patch_repair_request"), std::string::npos);

    server.ClearRecords();
    InstallAlpha();
    InstallSuite(false);
    std::vector<std::string> fetched;
    for (const std::string& request : server.RequestLog())
        if (request.find("/files/") != std::string::npos && request.find("/packages/") == std::string::npos)
            fetched.push_back(request.substr(request.find("/files/") + 7));
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"a/t2.bin", "bin/run.sh", "m/shared.dat"}));
    EXPECT_EQ(QuorTest::SnapshotDifference(clean, Actual()), "");
    for (const std::string& ok : {Alpha(), Beta(), Suite()}) EXPECT_TRUE(QuorTest::Exists(ok + "/S_OK")) << ok;
}

// A pair whose data file was cut short: the file whose bytes are all there stays and is checked,
// the cut one is dropped, the release loses its mark, and installing it again fetches the cut file
// alone into the same pair: never two pairs claiming one path.
TEST_F(RepairTest, APairWithAShortDataFileKeepsItsWholeFilesAndTheReinstallFetchesTheRest) {
    InstallSuite();
    const QuorTest::TreeSnapshot clean = Actual();
    const std::string archives = root + "/projects/alpha/filearchives/1.0.0.1";
    const auto indexes = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(archives))
            if (entry.path().extension() == ".zef") names.push_back(entry.path().filename().string());
        return names;
    };
    ASSERT_EQ(indexes().size(), 1u);
    std::string whole, cut;
    {
        std::shared_ptr<FileSystem::IManager> manager;
        ASSERT_EQ(ManagedFileHelper::GetFileSystemManager("alpha", kProject, manager), S_OK);
        std::string archive;
        uint32_t first = 0, second = 0, firstSize = 0, secondSize = 0;
        ASSERT_TRUE(manager->Find("a/t1.bin", archive, first, firstSize));
        ASSERT_TRUE(manager->Find("a/t2.bin", archive, second, secondSize));
        whole = first < second ? "a/t1.bin" : "a/t2.bin";
        cut = first < second ? "a/t2.bin" : "a/t1.bin";
        const uint32_t end = std::max(first + firstSize, second + secondSize);
        ASSERT_EQ(::truncate((manager->GetRootDirectory() + "/" + archive).c_str(), end - 1), 0);
        ManagedFileHelper::Release();
    }
    {
        QuorTest::LogCapture log(Log::DEBUG);
        ASSERT_EQ(Repair(), S_OK) << log.Errors();
        EXPECT_TRUE(log.Has("Validated managed filearchives file with MD5 check: \"projects/alpha/filearchives/1.0.0.1/" +
                            whole + "\""));
    }
    EXPECT_FALSE(QuorTest::Exists(Alpha() + "/S_OK"));
    EXPECT_FALSE(QuorTest::Exists(Suite() + "/S_OK"));
    EXPECT_TRUE(QuorTest::Exists(Beta() + "/S_OK"));
    EXPECT_EQ(indexes().size(), 1u);
    {
        std::shared_ptr<FileSystem::IManager> manager;
        ASSERT_EQ(ManagedFileHelper::GetFileSystemManager("alpha", kProject, manager), S_OK);
        std::vector<std::string> stored;
        manager->GetContents(stored);
        EXPECT_EQ(stored, std::vector<std::string>{whole});
        ManagedFileHelper::Release();
    }

    server.ClearRecords();
    InstallAlpha();
    InstallSuite(false);
    std::vector<std::string> fetched;
    for (const std::string& request : server.RequestLog())
        if (request.find("/files/") != std::string::npos && request.find("/packages/") == std::string::npos)
            fetched.push_back(request.substr(request.find("/files/") + 7));
    for (std::string& name : fetched)  // the form fetched does not matter here
        if (name.ends_with(".compressed")) name.resize(name.size() - std::string(".compressed").size());
    EXPECT_EQ(fetched, std::vector<std::string>{cut});
    EXPECT_EQ(indexes().size(), 1u);
    EXPECT_EQ(QuorTest::SnapshotDifference(clean, Actual()), "");
    for (const std::string& ok : {Alpha(), Beta(), Suite()}) EXPECT_TRUE(QuorTest::Exists(ok + "/S_OK")) << ok;
}

// Files hashed ahead by workers leave the walk as it is with one thread: the same log lines of the
// judging thread in the same order, the same files deleted, the same marks withdrawn.
TEST_F(RepairTest, HashingAheadChangesNeitherTheWalkNorItsResult) {
    const auto damage = [&] {
        QuorTest::WriteFile(Alpha() + "/deploy/bin/run.sh", "#!/bin/sh\nchanged\n");
        QuorTest::WriteFile(Alpha() + "/deploy/junk.txt", "junk");
        QuorTest::WriteFile(root + "/projects/beta/managedfiles/1.0.0.1/m/x.dat", "not beta's x");
    };
    InstallSuite();
    QuorTest::WriteFile(root + "/system/system.cfg", "");  // read once per process: no line about it
    std::string lines[2];
    QuorTest::TreeSnapshot after[2];
    const unsigned threads[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
        if (run) {
            InstallAlpha();
            InstallSuite(false);
        }
        damage();
        TelvoLogger::Shutdown();  // each run starts its telemetry afresh
        SteppingClock clock;  // the progress lines show elapsed times
        AutoUpdateProgress reporting(nullptr, &cancel, 0, clock);
        QuorTest::LogCapture log(Log::VERBOSE);
        ASSERT_EQ(Repair(threads[run], &reporting), S_OK) << log.Errors();
        // The judging thread's lines, without the pool's own (they name workers and addresses).
        lines[run] = log.AllOf(std::this_thread::get_id(), "ThreadPool");
        after[run] = Actual();
    }
    EXPECT_NE(lines[0].find("MD5 mismatch for project deploy file.  File will be deleted: \"bin/run.sh\""), std::string::npos);
    EXPECT_NE(lines[0].find("MD5 mismatch for managed file.  File will be deleted: \"m/x.dat\""), std::string::npos);
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(QuorTest::SnapshotDifference(after[0], after[1]), "");
    EXPECT_FALSE(QuorTest::Exists(Alpha() + "/S_OK"));
    EXPECT_FALSE(QuorTest::Exists(Beta() + "/S_OK"));
}

TEST_F(RepairTest, StrayCaseCopiesGoAndALostSolutionFileWithdrawsTheSolution) {
    InstallSuite();
    QuorTest::WriteFile(Alpha() + "/deploy/bin/RUN.sh", "#!/bin/sh\n");
    ASSERT_EQ(fileSystem.DeleteFile(Suite() + "/deploy/beta/only.txt"), S_OK);
    QuorTest::LogCapture log(Log::DEBUG);
    ASSERT_EQ(Repair(), S_OK) << log.Errors();
    EXPECT_FALSE(QuorTest::Exists(Alpha() + "/deploy/bin/RUN.sh"));
    EXPECT_TRUE(QuorTest::Exists(Alpha() + "/deploy/bin/run.sh"));
    EXPECT_TRUE(QuorTest::Exists(Alpha() + "/S_OK"));
    EXPECT_TRUE(QuorTest::Exists(Beta() + "/S_OK"));
    EXPECT_FALSE(QuorTest::Exists(Suite() + "/S_OK"));
}

// Two spellings of a name that nothing lists, which this file system holds as two files: the
// repair deletes both, files side by side, in two spellings of a folder, and folders judged whole.
TEST_F(RepairTest, EverySpellingOfANameMarkedForDeletionGoes) {
    InstallSuite();
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {Alpha() + "/deploy/old/Stale.dat", Alpha() + "/deploy/old/stale.dat"},
        {Alpha() + "/deploy/Saves/slot.sav", Alpha() + "/deploy/saves/slot.sav"},
        {root + "/projects/alpha/Junk/a.txt", root + "/projects/alpha/junk/a.txt"},
    };
    for (const auto& [first, second] : pairs)
        for (const std::string& path : {first, second}) QuorTest::WriteFile(path, path);
    QuorTest::LogCapture log(Log::DEBUG);
    ASSERT_EQ(Repair(), S_OK) << log.Errors();
    for (const auto& [first, second] : pairs)
        for (const std::string& path : {first, second}) EXPECT_FALSE(QuorTest::Exists(path)) << path;
    EXPECT_FALSE(Exists("projects/alpha/Junk"));
    EXPECT_FALSE(Exists("projects/alpha/junk"));
    EXPECT_TRUE(QuorTest::Exists(Alpha() + "/S_OK"));
}

// Release 1.0.0.2 of alpha lists two stored copies of 1.0.0.1 in another letter case, at their
// entry version: the managed one is a file of its own, the archived one the same stored path (the
// archive finds it under either spelling). A repair keeps both managed files and the stored path,
// every release stays complete, and a managed copy under a spelling no release lists goes.
TEST_F(RepairTest, CopiesListedUnderTwoSpellingsStayAndTheirReleasesStayComplete) {
    constexpr DWORD kRenamed = V(1, 0, 0, 2);
    auto& renamed = description.projects[0].AddRelease(kRenamed, {"xx"});
    renamed.AddFile("bin/run.sh", 0, "#!/bin/sh\n");
    renamed.files.push_back({"M/Shared.dat", kProject, 0x01, "managed"});
    renamed.files.push_back({"A/T2.bin", kProject, 0x02, "archived"});
    std::string error;
    ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    InstallSuite();
    InstallAlpha(kRenamed);
    const std::string managed = root + "/projects/alpha/managedfiles/1.0.0.1/";
    ASSERT_TRUE(QuorTest::Exists(managed + "m/shared.dat"));
    ASSERT_TRUE(QuorTest::Exists(managed + "M/Shared.dat"));
    const QuorTest::TreeSnapshot clean = Actual();
    for (const bool stray : {false, true}) {
        SCOPED_TRACE(stray ? "with a third spelling" : "the two listed spellings");
        if (stray) QuorTest::WriteFile(managed + "m/SHARED.dat", "managed");
        QuorTest::LogCapture log(Log::DEBUG);
        ASSERT_EQ(Repair(), S_OK) << log.Errors();
        EXPECT_EQ(QuorTest::SnapshotDifference(clean, Actual()), "");
        for (const std::string& ok : {Alpha(), root + "/projects/alpha/releases/1.0.0.2", Suite()})
            EXPECT_TRUE(QuorTest::Exists(ok + "/S_OK")) << ok;
    }
}

// A managed copy that two releases list alike and that cannot be opened: the walk, which tries it
// for each entry, asks for the digest hashed ahead once, and the copy goes as one it could not
// check, as it does whether or not workers hash ahead.
TEST_F(RepairTest, ACopyTwoReleasesListThatCannotBeOpenedGoesWithOrWithoutWorkers) {
    constexpr DWORD kSecond = V(1, 0, 0, 2);
    auto& second = description.projects[0].AddRelease(kSecond, {"xx"});
    second.AddFile("bin/run.sh", 0, "#!/bin/sh\n");
    second.files.push_back({"m/shared.dat", kProject, 0x01, "managed"});
    std::string error;
    ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    const std::string copy = "projects/alpha/managedfiles/1.0.0.1/m/shared.dat";
    for (const unsigned threads : {1u, Execute::kDefaultHashThreads}) {
        SCOPED_TRACE(::testing::Message() << threads << " hashing threads");
        InstallSuite();
        InstallAlpha(kSecond);
        ASSERT_TRUE(Exists(copy));
        QuorTest::FaultInjectingFileSystem faults;
        faults.Fail(QuorTest::FileCall::OpenForRead, QuorTest::PathMatch::EndingWith("/" + copy), EIO,
                    QuorTest::FaultInjectingFileSystem::kEvery);
        QuorTest::LogCapture log(Log::DEBUG);
        HRESULT hr = E_FAIL;
        {
            Vorn::ScopedOsContext os({.files = &faults});
            QuorTest::RunOrFailWhenBlocked("the repair", [&] { hr = Repair(threads); });
        }
        EXPECT_EQ(hr, S_OK) << log.Errors();
        EXPECT_EQ(
            1u, log.Count("Failed to compute MD5 for managed file.  File will be deleted: \"m/shared.dat\""));
        EXPECT_FALSE(Exists(copy));
        EXPECT_FALSE(QuorTest::Exists(Alpha() + "/S_OK"));
        EXPECT_FALSE(QuorTest::Exists(root + "/projects/alpha/releases/1.0.0.2/S_OK"));
        EXPECT_TRUE(QuorTest::Exists(Beta() + "/S_OK"));
    }
}

// A listed file replaced by a link to an endless device or by a pipe is deleted unread.
TEST_F(RepairTest, ListedFilesThatAreNotRegularFilesAreDeletedUnread) {
    InstallSuite();
    ASSERT_EQ(fileSystem.DeleteFile(Alpha() + "/deploy/data/l.bin"), S_OK);
    ASSERT_EQ(::symlink("/dev/zero", (Alpha() + "/deploy/data/l.bin").c_str()), 0);
    ASSERT_EQ(fileSystem.DeleteFile(Beta() + "/deploy/beta/only.txt"), S_OK);
    ASSERT_EQ(::mkfifo((Beta() + "/deploy/beta/only.txt").c_str(), 0644), 0);
    QuorTest::LogCapture log(Log::DEBUG);
    ASSERT_EQ(Repair(), S_OK) << log.Errors();
    struct stat status {};
    EXPECT_NE(::lstat((Alpha() + "/deploy/data/l.bin").c_str(), &status), 0);
    EXPECT_NE(::lstat((Beta() + "/deploy/beta/only.txt").c_str(), &status), 0);
    EXPECT_FALSE(QuorTest::Exists(Alpha() + "/S_OK"));
    EXPECT_FALSE(QuorTest::Exists(Beta() + "/S_OK"));
}

TEST_F(RepairTest, AReleaseWhoseManifestIsLostLosesItsMark) {
    InstallSuite();
    QuorTest::WriteFile(Alpha() + "/releasemanifest", "not a manifest");
    QuorTest::LogCapture log(Log::DEBUG);
    ASSERT_EQ(Repair(), S_OK) << log.Errors();
    EXPECT_FALSE(QuorTest::Exists(Alpha() + "/S_OK"));
    EXPECT_FALSE(QuorTest::Exists(Alpha() + "/deploy"));
    EXPECT_TRUE(QuorTest::Exists(Beta() + "/S_OK"));
}

// A release folder without its manifest (what an interrupted removal of an older build left) holds
// no release anyone can read, and every validation of its project fails on it: the repair takes
// the folder away whole, and the project validates again. The complete release beside it stays.
TEST_F(RepairTest, AReleaseFolderWithoutItsManifestGoesWholeAndTheProjectValidatesAgain) {
    const std::string left = root + "/projects/alpha/releases/1.0.0.2";
    const struct {
        const char* what;
        std::vector<std::string> files;  // below the folder
    } rows[] = {
        {"deploy files", {"deploy/bin/run.sh", "deploy/data/z.txt"}},
        {"nothing", {}},
        {"a mark and a deploy file", {"S_OK", "deploy/bin/run.sh"}},
    };
    InstallAlpha();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QuorTest::MakeDirs(left);
        for (const std::string& file : row.files) QuorTest::WriteFile(left + "/" + file, file);
        QuorTest::LogCapture log(Log::DEBUG);
        EXPECT_EQ(ValidateProject("alpha", fileSystem, server, progress), E_FAIL);
        EXPECT_TRUE(log.Has("Failure to load manifest \"" + left + "/releasemanifest\"."));
        ManagedFileHelper::Release();
        ASSERT_EQ(Repair(), S_OK) << log.Errors();
        EXPECT_TRUE(
            log.Has("Release folder without its release manifest.  Directory tree will be deleted: "
                    "\"projects/alpha/releases/1.0.0.2\""));
        EXPECT_FALSE(QuorTest::Exists(left));
        EXPECT_TRUE(QuorTest::Exists(Alpha() + "/S_OK"));
        EXPECT_TRUE(std::filesystem::is_empty(root + "/temp"));
        EXPECT_EQ(ValidateProject("alpha", fileSystem, server, progress), S_OK) << log.Errors();
        ManagedFileHelper::Release();
        EXPECT_TRUE(QuorTest::Exists(Alpha() + "/S_OK"));
    }
}

// With {root}/temp on another file system a project release folder without its manifest goes
// aside beside itself and is deleted there, logs included, and a solution release that cannot be
// read loses its files where it stands: the repair logs no failure and leaves nothing aside, and a
// kill at any call leaves the first whole or gone, the second as the deletion in place must.
TEST_F(RepairTest, WithTempOnAnotherFileSystemTheReleaseFoldersGoAsOnOneWhereverTheRepairIsKilled) {
    const std::string bare = root + "/projects/alpha/releases/1.0.0.2";
    const auto plant = [&] {
        InstallSuite(false);
        QuorTest::WriteFile(Suite() + "/configurationmanifest", "not a manifest");
        for (const char* file : {"deploy/bin/run.sh", "deploy/crash.log"})
            QuorTest::WriteFile(bare + "/" + file, file);
    };
    QuorTest::FolderOnAnotherFileSystem elsewhere(std::filesystem::canonical(root + "/temp").string());
    plant();
    {
        QuorTest::LogCapture log(Log::ERROR);
        const Vorn::ScopedOsContext os({.files = &elsewhere});
        ASSERT_EQ(Repair(), S_OK) << log.Errors();
        EXPECT_FALSE(log.Contains("Failed to remove directory")) << log.Errors();
    }
    for (const std::string& gone : {Suite(), bare}) EXPECT_FALSE(QuorTest::Exists(gone)) << gone;
    for (const char* releases : {"/projects/alpha/releases", "/solutions/suite/releases"})
        for (const auto& entry : std::filesystem::directory_iterator(root + releases))
            if (entry.path() != Alpha()) ADD_FAILURE() << entry.path() << " left aside";
    EXPECT_TRUE(std::filesystem::is_empty(root + "/temp"));
    plant();
    SweepInPlace(Suite(), {}, {bare}, &elsewhere);
}

// A release folder the repair deletes keeps every name its discovery ignores (a program's log in
// its deploy folder; a link or a pipe of such a name stays itself, what the link leads to
// untouched) where it stands, with the folders on its way: a release folder whose name is no
// version, a solution release that cannot be read. Its judged files go one by one where they
// stand, then the folders left empty. The validations and updates that follow succeed over what
// stays. A project release folder without its manifest goes with everything in it: a folder left
// there would fail every validation of its project.
TEST_F(RepairTest,
       AReleaseFolderThatGoesKeepsWhatDiscoveryIgnoresWhereItStandsButAReleaseWithoutItsManifest) {
    const std::map<std::string, std::string> logs = {{"deploy", "/"},
                                                     {"deploy/crash.log", "the program's log"},
                                                     {"deploy/logs", "/"},
                                                     {"deploy/logs/run.log.1", "an older log"}};
    const struct {
        const char* what;
        std::string folder;
        std::vector<std::string> files;  // below the folder, besides the logs
        bool kept;
    } rows[] = {
        {"a release folder whose name is no version",
         root + "/projects/alpha/releases/1.2.x",
         {"releasemanifest", "deploy/left.bin", "deploy/bin/run.sh"},
         true},
        {"a solution release that cannot be read", Suite(), {"configurationmanifest"}, true},
        {"a project release folder without its manifest",
         root + "/projects/alpha/releases/1.0.0.2",
         {"deploy/bin/run.sh"},
         false},
    };
    QuorTest::TempDir outside("outside");
    QuorTest::WriteFile(outside / "target.txt", "the user's");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        InstallSuite(false);
        for (const std::string& file : row.files)
            QuorTest::WriteFile(row.folder + "/" + file, "not what it was");
        for (const auto& [path, bytes] : logs)
            if (bytes != "/") QuorTest::WriteFile(row.folder + "/" + path, bytes);
        const std::string link = row.folder + "/deploy/link.log", pipe = row.folder + "/deploy/pipe.log";
        ASSERT_EQ(::symlink((outside / "target.txt").c_str(), link.c_str()), 0);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
        QuorTest::LogCapture log(Log::ERROR);
        ASSERT_EQ(Repair(), S_OK) << log.Errors();
        EXPECT_FALSE(log.Contains("out of its place")) << log.Errors();
        if (row.kept) {
            EXPECT_EQ(QuorTest::FilesAndFoldersBelow(row.folder), logs);
            EXPECT_EQ(std::filesystem::read_symlink(link), outside / "target.txt");
            EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(pipe)));
        } else {
            EXPECT_FALSE(QuorTest::Exists(row.folder));
        }
        EXPECT_EQ(QuorTest::ReadFile(outside / "target.txt"), "the user's");
        EXPECT_TRUE(std::filesystem::is_empty(root + "/temp"));
        EXPECT_EQ(ValidateProject("alpha", fileSystem, server, progress), S_OK) << log.Errors();
        EXPECT_EQ(ValidateSolution("suite", fileSystem, server, progress), S_OK) << log.Errors();
        {
            const UpdateProject::InputParameters input{
                "alpha", INVALID_RELEASE_VERSION, INVALID_RELEASE_VERSION, fileSystem, server, progress};
            const UpdateProject::Discover discover(input);
            const UpdateProject::Execute execute(discover, nullptr, nullptr);
            EXPECT_EQ(execute.m_hr, S_OK) << log.Errors();
        }
        {
            const std::string suite = "suite", configuration = "en_US";
            const UpdateSolution::InputParameters input{suite,      configuration, INVALID_RELEASE_VERSION,
                                                        fileSystem, server,        progress};
            const UpdateSolution::Discover discover(input);
            const UpdateSolution::Execute execute(discover, nullptr);
            EXPECT_EQ(execute.m_hr, S_OK) << log.Errors();
        }
        ManagedFileHelper::Release();
        for (const std::string& ok : {Alpha(), Suite()}) EXPECT_TRUE(QuorTest::Exists(ok + "/S_OK")) << ok;
        if (row.kept) {
            EXPECT_EQ(QuorTest::ReadFile(row.folder + "/deploy/crash.log"), "the program's log");
        }
        for (const char* kept : {"crash.log", "logs", "link.log", "pipe.log"})
            QuorTest::RemoveTree(row.folder + "/deploy/" + kept);
    }
}

// Drops, for this process, the capabilities that let root read and write another user's file.
bool DropFileOwnerCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int capability : {CAP_FOWNER, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[capability / 32].effective &= ~(1u << (capability % 32));
        data[capability / 32].permitted &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A program's log belongs to another user (mode 0600) and the kernel runs without CAP_FOWNER (it may
// not read or write that file): the release folder whose name is no version still loses every
// judged file, and the log stays where it stands, its owner's.
TEST_F(RepairTest, AReleaseFolderHoldingALogOfAnotherUserLosesItsJudgedFilesAndKeepsTheLog) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give the log to another user";
    const std::string folder = PlantUnversionedRelease();
    const std::string log = folder + "/deploy/crash.log";
    QuorTest::WriteFile(log, "another user's log");
    ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(log.c_str(), 0600), 0);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        char answer = 'c';  // the capabilities could not be dropped
        if (DropFileOwnerCapabilities()) {
            QuorTest::LogCapture quiet(Log::USER);
            answer = Repair(1) == S_OK ? 'y' : 'f';
        }
        (void)!::write(pipe[1], &answer, 1);
        ::_exit(0);
    }
    ::close(pipe[1]);
    char answer = 0;
    const ssize_t got = ::read(pipe[0], &answer, 1);
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1);
    ASSERT_NE(answer, 'c') << "the capabilities could not be dropped";
    EXPECT_EQ(answer, 'y') << "the repair failed";
    EXPECT_EQ(
        QuorTest::FilesAndFoldersBelow(folder),
        (std::map<std::string, std::string>{{"deploy", "/"}, {"deploy/crash.log", "another user's log"}}));
    struct stat owned {};
    ASSERT_EQ(::stat(log.c_str(), &owned), 0);
    EXPECT_EQ(owned.st_uid, 65534u);
    EXPECT_EQ(owned.st_mode & 07777, 0600u);
}

// A project release folder without its manifest that cannot leave its place whole (the rename is
// refused) still loses its files one by one where they stand, and then the folders they leave
// empty: the project validates again.
TEST_F(RepairTest, AReleaseFolderWithoutItsManifestThatCannotLeaveItsPlaceWholeLosesItsFilesOneByOne) {
    InstallSuite(false);
    const std::string folder = root + "/projects/alpha/releases/1.0.0.2";
    for (const char* file : {"S_OK", "deploy/left.bin", "deploy/bin/run.sh"})
        QuorTest::WriteFile(folder + "/" + file, "not what it was");
    QuorTest::FaultInjectingFileSystem stuck;
    stuck.Fail(QuorTest::FileCall::Rename,
               QuorTest::PathMatch::Exactly(std::filesystem::canonical(folder).string()), EACCES,
               QuorTest::FaultInjectingFileSystem::kEvery);
    QuorTest::LogCapture log(Log::ERROR);
    {
        const Vorn::ScopedOsContext os({.files = &stuck});
        ASSERT_EQ(Repair(), S_OK) << log.Errors();
    }
    EXPECT_TRUE(log.Contains("out of its place")) << log.Errors();
    EXPECT_FALSE(QuorTest::Exists(folder)) << log.Errors();
    EXPECT_TRUE(std::filesystem::is_empty(root + "/temp"));
    for (const std::string& ok : {Alpha(), Beta(), Suite()})
        EXPECT_TRUE(QuorTest::Exists(ok + "/S_OK")) << ok;
    EXPECT_EQ(ValidateProject("alpha", fileSystem, server, progress), S_OK) << log.Errors();
}

// A program begins its log in the deploy folder of a release folder the repair deletes, where
// discovery found none, at a change the repair makes to that folder (each in turn, the first one
// included): the log stays with its bytes, every judged file goes around it, and the repair
// succeeds.
TEST_F(RepairTest, ALogBegunAtAnyChangeTheRepairMakesToAFolderItDeletesStaysWithItsBytes) {
    InstallSuite(false);
    const std::string copy = root + "/projects/alpha/releases/1.2.x";
    const struct {
        const char* what;
        std::string folder;
        std::function<void()> plant;
    } rows[] = {
        {"a copy of an installed release folder whose name is no version", copy,
         [&] { std::filesystem::copy(Alpha(), copy, std::filesystem::copy_options::recursive); }},
        {"a complete solution release whose solution manifest was overwritten", Suite(),
         [&] { QuorTest::WriteFile(Suite() + "/solutionmanifest", "not a manifest"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.plant();
        QuorTest::TempDir saved("quorsaved");
        std::filesystem::copy(row.folder, saved.path(), std::filesystem::copy_options::recursive);
        const std::string folder = std::filesystem::canonical(row.folder).string();
        unsigned at = 1;
        for (; at < 200; ++at) {
            SCOPED_TRACE("the log begun at change " + std::to_string(at));
            QuorTest::RemoveTree(row.folder);
            std::filesystem::copy(saved.path(), row.folder, std::filesystem::copy_options::recursive);
            const std::string bytes = "begun at change " + std::to_string(at);
            LogAtChange program(folder, folder + "/deploy/crash.log", bytes, at);
            QuorTest::LogCapture log(Log::ERROR);
            HRESULT hr = E_FAIL;
            {
                const Vorn::ScopedOsContext os({.files = &program});
                hr = Repair(1);
            }
            if (!program.Wrote()) break;
            EXPECT_EQ(hr, S_OK) << log.Errors();
            EXPECT_EQ(QuorTest::FilesAndFoldersBelow(row.folder),
                      (std::map<std::string, std::string>{{"deploy", "/"}, {"deploy/crash.log", bytes}}));
            for (const std::string& ok : {Alpha(), Beta()}) EXPECT_TRUE(QuorTest::Exists(ok + "/S_OK")) << ok;
        }
        EXPECT_LT(1u, at) << "the repair made no change there";
        EXPECT_GT(200u, at) << "more changes than the test begins a log at";
        std::printf("%s: a log begun at each of the %u changes the repair made there\n", row.what, at - 1);
        QuorTest::RemoveTree(row.folder);
    }
}

// A program works in the deploy folder of a release folder whose name is no version, appending a
// line to its log (opened by its name, relative to its working folder) every 3 ms while the repair
// runs: no line is lost, no write refused, and its working folder stays the same folder with its
// mode and owner.
TEST_F(RepairTest, AProgramWritingItsLogInAFolderTheRepairDeletesLosesNoLine) {
    const std::string folder = PlantUnversionedRelease(), deploy = folder + "/deploy";
    QuorTest::WriteFile(deploy + "/crash.log", "");
    ASSERT_EQ(::chmod(deploy.c_str(), 0750), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(deploy.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(deploy.c_str(), &before), 0);

    int stop[2], done[2], ticks[2];  // ticks: a byte for each line the writer tried, never waited for
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe2(ticks, O_NONBLOCK), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(stop[1]);
        ::close(done[0]);
        ::close(ticks[0]);
        unsigned counts[2] = {0, 0};  // lines written, writes refused
        if (::chdir(deploy.c_str()) != 0) ::_exit(2);
        for (bool stopping = false; !stopping;) {
            pollfd wait{stop[0], POLLIN, 0};
            stopping = ::poll(&wait, 1, 3) != 0;
            char line[32];
            const int length = std::snprintf(line, sizeof line, "line %u\n", counts[0] + counts[1]);
            const int fd = ::open("crash.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0 && ::write(fd, line, static_cast<size_t>(length)) == length)
                ++counts[0];
            else
                ++counts[1];
            if (fd >= 0) ::close(fd);
            (void)!::write(ticks[1], "l", 1);
        }
        (void)!::write(done[1], counts, sizeof counts);
        ::_exit(0);
    }
    ::close(stop[0]);
    ::close(done[1]);
    ::close(ticks[1]);
    // Waits until the writer has tried `lines` more lines than it had told of (or has ended).
    const auto linesTried = [&](unsigned lines) {
        char tick[64];
        while (::read(ticks[0], tick, sizeof tick) > 0) {
        }
        for (unsigned seen = 0; seen < lines;) {
            pollfd ready{ticks[0], POLLIN, 0};
            if (::poll(&ready, 1, -1) != 1) return;
            const ssize_t got = ::read(ticks[0], tick, 1);
            if (got == 0 || (got < 0 && errno != EAGAIN)) return;  // the writer has ended
            seen += got > 0;
        }
    };
    linesTried(1);
    QuorTest::LogCapture log(Log::ERROR);
    const HRESULT hr = Repair();
    linesTried(10);  // the program goes on writing where it works once the repair is done
    ::close(stop[1]);
    unsigned counts[2] = {0, 0};
    const ssize_t got = ::read(done[0], counts, sizeof counts);
    ::close(done[0]);
    ::close(ticks[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof counts));
    ASSERT_EQ(hr, S_OK) << log.Errors();

    const std::string kept = QuorTest::ReadFile(deploy + "/crash.log");
    const auto lines = static_cast<unsigned>(std::count(kept.begin(), kept.end(), '\n'));
    std::printf("the program wrote %u lines, %u writes refused; the log holds %u\n", counts[0], counts[1],
                lines);
    EXPECT_LT(10u, counts[0] + counts[1]);
    EXPECT_EQ(counts[1], 0u) << "writes refused";
    EXPECT_EQ(lines, counts[0] + counts[1]) << "lines lost";
    EXPECT_EQ(QuorTest::FilesAndFoldersBelow(folder),
              (std::map<std::string, std::string>{{"deploy", "/"}, {"deploy/crash.log", kept}}));
    struct stat after {};
    ASSERT_EQ(::stat(deploy.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the working folder was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

// A solution release that cannot be read, with or without logs, killed at any call: it loses its
// judged files where they stand, its mark first and its manifests last, its deploy folder and logs
// stay the same entries, and the next repair over what the kill left finishes it.
TEST_F(RepairTest, ASolutionReleaseThatCannotBeReadGoesInOrderAroundWhatItKeepsWhereverTheRepairIsKilled) {
    const std::map<std::string, std::string> logs = {{"deploy", "/"},
                                                     {"deploy/crash.log", "the program's log"},
                                                     {"deploy/logs", "/"},
                                                     {"deploy/logs/run.log.1", "an older log"}};
    for (const auto& kept : {std::map<std::string, std::string>{}, logs}) {
        SCOPED_TRACE(kept.empty() ? "no logs" : "logs");
        InstallSuite(false);
        QuorTest::WriteFile(Suite() + "/configurationmanifest", "not a manifest");
        for (const auto& [path, bytes] : kept)
            if (bytes != "/") QuorTest::WriteFile(Suite() + "/" + path, bytes);
        SweepInPlace(Suite(), kept);
    }
}

// Archives that cannot be opened go as a whole, with every mark that relied on them, and no
// manager keeps pairs of the deleted folder.
TEST_F(RepairTest, ArchivesThatCannotBeOpenedAreDeleted) {
    InstallSuite();
    const std::string archives = root + "/projects/alpha/filearchives/1.0.0.1";
    // An index that cannot be read at all (over 4 GiB, sparse) fails the folder's load.
    QuorTest::WriteFile(archives + "/Huge.zef", "");
    std::filesystem::resize_file(archives + "/Huge.zef", 5ull << 30);
    QuorTest::LogCapture log(Log::DEBUG);
    {
        const InputParameters input{0, fileSystem, server, progress};
        Discover discover(input);
        const Execute execute(discover);
        EXPECT_EQ(execute.m_hr, S_OK) << log.Errors();
    }
    EXPECT_TRUE(log.Has("Failed to get file system manager"));
    EXPECT_FALSE(QuorTest::Exists(archives));
    EXPECT_FALSE(QuorTest::Exists(Alpha() + "/S_OK"));
    EXPECT_FALSE(QuorTest::Exists(Suite() + "/S_OK"));
    EXPECT_TRUE(QuorTest::Exists(Beta() + "/S_OK"));
    EXPECT_FALSE(ManagedFileHelper::DoesFileOrDirectoryExist("alpha", kProject, "a/t1.bin"));
    ManagedFileHelper::Release();
}

TEST_F(RepairTest, ACancelDuringDiscoveryOrTheWalkDeletesNothing) {
    InstallSuite();
    QuorTest::WriteFile(Alpha() + "/deploy/junk.txt", "junk");
    QuorTest::WriteFile(root + "/system/stray.txt", "stray");
    const QuorTest::TreeSnapshot before = Actual();
    // junk.txt is named by discovery, then by the size pass, then by the walk.
    for (int at : {1, 2, 3}) {
        cancel = 0;
        ActAt sink("junk.txt", at, [&] { cancel = 1; });
        SteppingClock clock;
        AutoUpdateProgress reporting(&sink, &cancel, 0, clock);
        const InputParameters input{0, fileSystem, server, reporting};
        Discover discover(input);
        const Execute execute(discover);
        ManagedFileHelper::Release();
        EXPECT_EQ(execute.m_hr, E_ABORT) << at;
        EXPECT_EQ(QuorTest::SnapshotDifference(before, Actual()), "") << at;
        EXPECT_TRUE(QuorTest::Exists(root + "/system/stray.txt"));
        EXPECT_TRUE(QuorTest::Exists(Alpha() + "/S_OK"));
    }
}

// Sets the cancellation flag at the at-th report of any item; counts every report.
class CancelAtReport final : public API::IUpdateProgress {
public:
    CancelAtReport(signed char& cancel, int at) : m_Cancel(cancel), m_At(at) {}
    void UpdateProgress(const API::Progress&) override {
        if (++m_Seen == m_At) m_Cancel = 1;
    }

private:
    signed char& m_Cancel;
    const int m_At;
    int m_Seen = 0;
};

// After every call that removes or renames an entry of the tree (the instants a kill could land
// between), the files that the releases still marked complete lack, as `lacking` tells. Notes too
// whether anything was written at all. With `unreadable` (a folder's path ending), the archive
// indexes of that folder cannot be read, as on a failing disk.
class MarksWatch final : public QuorTest::ForwardingFileSystemCalls {
public:
    using Lacking = std::function<std::string()>;
    explicit MarksWatch(Lacking lacking, std::string unreadable = {})
        : m_Lacking(std::move(lacking)), m_Unreadable(std::move(unreadable)) {}

    int Open(const char* path, int flags, mode_t mode) override {
        m_Written |= Writing(flags);
        if (Unreadable(path)) return Refused();
        return ForwardingFileSystemCalls::Open(path, flags, mode);
    }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        m_Written |= Writing(flags);
        if (Unreadable(PathIn(folder, name))) return Refused();
        return ForwardingFileSystemCalls::OpenAt(folder, name, flags, mode);
    }
    int OpenBelow(int folder, const char* path, int flags, mode_t mode) override {
        m_Written |= Writing(flags);
        if (Unreadable(PathIn(folder, path))) return Refused();
        return ForwardingFileSystemCalls::OpenBelow(folder, path, flags, mode);
    }
    int MkTemp(char* pathTemplate, int flags) override {
        m_Written = true;
        return ForwardingFileSystemCalls::MkTemp(pathTemplate, flags);
    }

    int Unlink(const char* path) override { return Watched(ForwardingFileSystemCalls::Unlink(path)); }
    int UnlinkAt(int folder, const char* name, int flags) override {
        return Watched(ForwardingFileSystemCalls::UnlinkAt(folder, name, flags));
    }
    int Rmdir(const char* path) override { return Watched(ForwardingFileSystemCalls::Rmdir(path)); }
    int Rename(const char* from, const char* to) override {
        return Watched(ForwardingFileSystemCalls::Rename(from, to));
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) override {
        return Watched(ForwardingFileSystemCalls::RenameAt(fromFolder, from, toFolder, to, flags));
    }

    bool Written() const { return m_Written || m_Changes != 0; }
    unsigned Changes() const { return m_Changes; }
    // What the first instant with a lacking release saw ("" when none did).
    const std::string& FirstLack() const { return m_FirstLack; }
    unsigned InstantsLacking() const { return m_InstantsLacking; }

private:
    static bool Writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0; }
    bool Unreadable(const std::string& path) const {
        const size_t slash = path.rfind('/');
        return !m_Unreadable.empty() && slash != std::string::npos && path.ends_with(".zef") &&
               std::string_view(path).substr(0, slash).ends_with(m_Unreadable);
    }
    static int Refused() {
        errno = EIO;
        return -1;
    }
    int Watched(int result) {
        const int saved = errno;
        ++m_Changes;
        const std::string lack = m_Lacking();
        if (!lack.empty() && m_InstantsLacking++ == 0) m_FirstLack = lack;
        errno = saved;
        return result;
    }

    Lacking m_Lacking;
    const std::string m_Unreadable;
    bool m_Written = false;
    unsigned m_Changes = 0;
    unsigned m_InstantsLacking = 0;
    std::string m_FirstLack;
};

// Alpha also keeps a deploy file compressed (Media/m0.bin, LZMA); the tree is damaged on one road
// of the repair's deletions at a time, with strays for the deletion to walk through. The repair is
// stopped at every report it makes (a cancel), and watched at every change it makes to the tree (a
// kill there): at no stop and no instant does a release marked complete (alpha, beta, or suite
// over both) lack a file it lists, and the repair left alone still withdraws what it withdrew.
class RepairOrderTest : public RepairTest {
protected:
    void SetUp() override {
        RepairTest::SetUp();
        description.projects[0].FindRelease(kProject)->AddFile("Media/m0.bin", 0x30, std::string(6000, 'm'));
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    }

    struct Marked {
        std::string name, ok;
        std::vector<std::string> listed;  // keys as a snapshot names them
    };
    std::vector<Marked> MarkedReleases() const {
        const auto keys = [](const QuorTest::TreeSnapshot& snapshot) {
            std::vector<std::string> listed;
            for (const auto& item : snapshot) listed.push_back(item.first);
            return listed;
        };
        return {{"alpha 1.0.0.1", Alpha() + "/S_OK",
                 keys(QuorTest::ExpectedProjectInstall(description, content.path(), "alpha", kProject))},
                {"beta 1.0.0.1", Beta() + "/S_OK",
                 keys(QuorTest::ExpectedProjectInstall(description, content.path(), "beta", kProject))},
                {"suite 2.0.0.1", Suite() + "/S_OK",
                 keys(QuorTest::ExpectedSolutionInstall(description, content.path(), "suite", kSuite, "en_US"))}};
    }
    // One line for each listed file that a release marked complete lacks; `has` answers for a key.
    static std::string Lacking(const std::vector<Marked>& releases,
                               const std::function<bool(const std::string&)>& has) {
        std::string lacking;
        for (const Marked& release : releases) {
            std::error_code error;
            if (!std::filesystem::exists(std::filesystem::symlink_status(release.ok, error))) continue;
            for (const std::string& key : release.listed)
                if (!has(key)) lacking += release.name + " is complete without " + key + "\n";
        }
        return lacking;
    }

    // What lies in the top folders the repair may change, saved once and put back before each run.
    static void Replace(const std::string& from, const std::string& to) {
        for (const char* top : {"projects", "solutions", "zzz"}) {
            std::filesystem::create_directories(to + "/" + top);
            for (const auto& item : std::filesystem::directory_iterator(to + "/" + top))
                std::filesystem::remove_all(item.path());
            if (std::filesystem::exists(from + "/" + top))
                std::filesystem::copy(from + "/" + top, to + "/" + top, std::filesystem::copy_options::recursive);
        }
    }
    void Save() {
        ManagedFileHelper::Release();
        Replace(root, saved.path());
    }
    void Restore() {
        ManagedFileHelper::Release();
        Replace(saved.path(), root);
    }
    // The suite installed once; each road starts from it again, damaged, with strays in "zzz".
    void InstallOnce() {
        InstallSuite(false);
        ManagedFileHelper::Release();
        Replace(root, installed.path());
    }
    void FromInstalled(const std::function<void()>& damage) {
        ManagedFileHelper::Release();
        Replace(installed.path(), root);
        damage();
        for (int i = 0; i < 10; ++i) QuorTest::WriteFile(root + "/zzz/stray" + std::to_string(i), "stray");
    }

    QuorTest::TempDir saved{"quorsaved"};
    QuorTest::TempDir installed{"quorinstalled"};
};

TEST_F(RepairOrderTest, NoReleaseStaysMarkedOverAFileTheRepairDeletedWhereverItStops) {
    const struct {
        const char* road;
        std::function<void()> damage;
        std::vector<std::string> withdrawn;  // the releases a whole repair withdraws
        std::string unreadable = {};         // a folder whose archive indexes cannot be read
    } rows[] = {
        {"a kept-compressed deploy file grown by 24 bytes",
         [&] {
             std::ofstream(Alpha() + "/deploy/Media/m0.bin", std::ios::binary | std::ios::app) << std::string(24, 'x');
         },
         {Alpha(), Suite()}},
        {"a managed copy with other bytes",
         [&] { QuorTest::WriteFile(root + "/projects/alpha/managedfiles/1.0.0.1/m/shared.dat", "other bytes"); },
         {Alpha(), Suite()}},
        {"an archived copy with a flipped byte", [&] { DamageStoredT2(); }, {Alpha(), Suite()}},
        {"a solution deploy file with other bytes",
         [&] { QuorTest::WriteFile(Suite() + "/deploy/beta/only.txt", "other bytes"); },
         {Suite()}},
        // The solution release loses its files where they stand, its mark first.
        {"solution information that cannot be read",
         [&] { QuorTest::WriteFile(Suite() + "/configurationmanifest", "not a manifest"); },
         {Suite()}},
        // The archive check fails and the whole filearchives/{v} folder goes, pairs and all.
        {"archive indexes that cannot be read", [] {}, {Alpha(), Suite()}, "/projects/alpha/filearchives/1.0.0.1"},
    };
    InstallOnce();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        FromInstalled(row.damage);
        Save();
        const std::vector<Marked> releases = MarkedReleases();
        const auto lackingAfterRun = [&] {
            const QuorTest::TreeSnapshot actual = Actual();
            return Lacking(releases, [&](const std::string& key) { return actual.count(key) != 0; });
        };
        ASSERT_EQ(lackingAfterRun(), "") << "the damage alone removed a listed file";

        // A cancel at every report in turn, until the repair runs to its end; in each run a kill at
        // any instant, as every change the repair makes is watched.
        // An archived copy ("{folder}:{path}") counts as there while its folder holds an index: the
        // instants inside a pair's rewrite are not told apart here. That a kill there loses no
        // copy the pair keeps rests on the pair's commit journal and its crash tests (archive/);
        // the checks after each stopped run read the pairs themselves.
        const auto present = [&](const std::string& key) {
            std::error_code error;
            const size_t colon = key.find(':');
            if (colon == std::string::npos)
                return std::filesystem::exists(std::filesystem::symlink_status(root + "/" + key, error));
            for (const auto& item : std::filesystem::directory_iterator(root + "/" + key.substr(0, colon), error))
                if (item.path().extension() == ".zef" && item.is_regular_file(error)) return true;
            return false;
        };
        unsigned stops = 0, lackingStops = 0, changes = 0, lackingInstants = 0;
        std::string firstLack;
        bool changed = false;
        HRESULT hr = E_ABORT;
        QuorTest::LogCapture quiet(Log::USER);
        for (int at = 1; hr == E_ABORT && at < 5000; ++at) {
            if (changed) Restore();
            cancel = 0;
            CancelAtReport sink(cancel, at);
            SteppingClock clock;
            AutoUpdateProgress reporting(&sink, &cancel, 0, clock);
            MarksWatch watch([&] { return Lacking(releases, present); }, row.unreadable);
            {
                Vorn::ScopedOsContext os({.files = &watch});
                hr = Repair(1, &reporting);
            }
            changed = watch.Written();
            changes += watch.Changes();
            lackingInstants += watch.InstantsLacking();
            if (!watch.FirstLack().empty() && firstLack.empty())
                firstLack = "in the run stopped at report " + std::to_string(at) + ":\n" + watch.FirstLack();
            if (hr != E_ABORT) break;
            ++stops;
            const std::string lack = lackingAfterRun();
            if (!lack.empty() && lackingStops++ == 0 && firstLack.empty())
                firstLack = "after the run stopped at report " + std::to_string(at) + ":\n" + lack;
        }
        ASSERT_EQ(hr, S_OK) << "the repair left alone";
        EXPECT_LT(0u, stops);
        EXPECT_LT(0u, changes);
        EXPECT_EQ(lackingStops + lackingInstants, 0u)
            << lackingStops << " of " << stops << " stops and " << lackingInstants << " of " << changes
            << " changes left a marked release lacking a file; the first, " << firstLack;
        EXPECT_EQ(lackingAfterRun(), "");
        if (!row.unreadable.empty()) {
            EXPECT_FALSE(QuorTest::Exists(root + row.unreadable));
        }
        for (const std::string& release : {Alpha(), Beta(), Suite()}) {
            const bool withdrawn = std::count(row.withdrawn.begin(), row.withdrawn.end(), release) != 0;
            EXPECT_EQ(QuorTest::Exists(release + "/S_OK"), !withdrawn) << release;
        }
        cancel = 0;
    }
}


// Refuses to remove the marks of the named release folders ("projects/alpha/releases/1.0.0.1"):
// a folder the kernel may not write, a mark it may not unlink.
class MarksStay final : public QuorTest::ForwardingFileSystemCalls {
public:
    explicit MarksStay(std::vector<std::string> releases) : m_Releases(std::move(releases)) {}

    int Unlink(const char* path) override {
        if (Stays(path)) return Refused();
        return ForwardingFileSystemCalls::Unlink(path);
    }
    int UnlinkAt(int folder, const char* name, int flags) override {
        if (Stays(PathIn(folder, name))) return Refused();
        return ForwardingFileSystemCalls::UnlinkAt(folder, name, flags);
    }

private:
    bool Stays(const std::string& path) const {
        return std::any_of(m_Releases.begin(), m_Releases.end(),
                           [&path](const std::string& release) { return path.ends_with("/" + release + "/S_OK"); });
    }
    static int Refused() {
        errno = EACCES;
        return -1;
    }

    const std::vector<std::string> m_Releases;
};

// When a mark the repair must withdraw cannot go, the repair deletes nothing at all (neither the
// files that release lists nor any other), fails, and leaves the damage for the next repair; the
// marks that could go are gone. A mark that need not go stays in the way of nothing.
TEST_F(RepairOrderTest, AMarkThatCannotGoKeepsTheFilesItListsInPlace) {
    const std::string alpha = "projects/alpha/releases/1.0.0.1", beta = "projects/beta/releases/1.0.0.1",
                      suite = "solutions/suite/releases/2.0.0.1";
    const auto grow = [&] {
        std::ofstream(Alpha() + "/deploy/Media/m0.bin", std::ios::binary | std::ios::app) << std::string(24, 'x');
    };
    const auto unreadableSuite = [&] { QuorTest::WriteFile(Suite() + "/configurationmanifest", "not a manifest"); };
    const struct {
        const char* road;
        std::function<void()> damage;
        std::vector<std::string> refused;    // the marks that cannot go
        HRESULT hr;
        std::vector<std::string> withdrawn;  // the marks gone afterwards
    } rows[] = {
        {"every mark refused, a deploy file damaged", grow, {alpha, beta, suite}, E_FAIL, {}},
        {"the project release's mark refused", grow, {alpha}, E_FAIL, {suite}},
        {"the solution release's mark refused, the project release's kept for it", grow, {suite}, E_FAIL, {}},
        {"a solution release that goes, its mark refused", unreadableSuite, {suite}, E_FAIL, {}},
        {"a mark that need not go refused", grow, {beta}, S_OK, {alpha, suite}},
    };
    InstallOnce();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        FromInstalled(row.damage);
        const QuorTest::TreeSnapshot before = Actual();
        MarksStay stay(row.refused);
        QuorTest::LogCapture log(Log::DEBUG);
        HRESULT hr = S_OK;
        {
            Vorn::ScopedOsContext os({.files = &stay});
            hr = Repair(1);
        }
        EXPECT_EQ(hr, row.hr) << log.Errors();
        for (const std::string& release : {alpha, beta, suite}) {
            const bool withdrawn = std::count(row.withdrawn.begin(), row.withdrawn.end(), release) != 0;
            EXPECT_EQ(Exists(release + "/S_OK"), !withdrawn) << release;
        }
        if (FAILED(row.hr)) {
            EXPECT_TRUE(log.Has("Nothing was deleted: a release found incomplete keeps its S_OK"));
            QuorTest::TreeSnapshot expected = before;
            for (const std::string& release : row.withdrawn) expected.erase(release + "/S_OK");
            EXPECT_EQ(QuorTest::SnapshotDifference(expected, Actual()), "") << "the repair deleted files";
        } else {
            EXPECT_FALSE(Exists(alpha + "/deploy/Media/m0.bin"));
            EXPECT_FALSE(Exists("zzz/stray0"));
        }
    }
}

}  // namespace
}  // namespace Quor::User::Repair
