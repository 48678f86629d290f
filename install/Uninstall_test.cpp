/*
 * Tests both uninstall entry points on real installed trees under the fixture's root. The project
 * fixture builds a content tree and installs two releases of alpha through the install path. The
 * solution fixture writes installed project and solution releases by hand. Each test checks the
 * result code, log lines and a tree snapshot or expected install, and a kill sweep checks that
 * stopping at any call leaves each listed folder whole or gone, also with the temp folder on
 * another file system. A last test covers SetLogParameters.
 */
#include "install/Uninstall.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "archive/ManagedFileHelper.h"
#include "common/ReleaseVersion.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FolderOnAnotherFileSystem.h"
#include "install/InstallProjectRelease.h"
#include "install/InstalledState.h"
#include "install/LogParameters.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/content/KillSweep.h"
#include "tests/kit/content/TreeSnapshot.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace Quor::User {
namespace {

using InstallTesting::V;
// V(1, 0, 0, 1) is 0x01000001, which is how the log lines below show it.
constexpr DWORD kV1 = V(1, 0, 0, 1);
constexpr DWORD kV2 = V(1, 0, 0, 2);

// Project alpha 1.0.0.1 and 1.0.0.2 installed side by side from a content tree. Both list
// m/shared.dat and a/t1.bin at 1.0.0.1 with equal flags, m/g.dat at 1.0.0.1 with another server
// form only (one copy serves both), and m/f.dat at 1.0.0.1 in another place (managed in the first,
// archived in the second: two copies).
class UninstallProjectTest : public InstallTesting::InstallTreeTest {
protected:
    // Builds the content description, writes it out as a content tree served by the fake server,
    // then installs both releases, so every test starts with both installed.
    void SetUp() override {
        RegisterInstalledStateServices();
        auto& alpha = description.AddProject("alpha");
        auto& first = alpha.AddRelease(kV1, {"xx"});
        first.AddFile("bin/run.sh", 0, "run 1");
        // The second release repeats these names, with the version set back to kV1. Files with the
        // same flags share one copy, and m/f.dat (0x01 here, 0x02 there) gets two copies in
        // different places.
        first.AddFile("m/shared.dat", 0x01, "shared");
        first.AddFile("m/f.dat", 0x01, "flags differ");
        first.AddFile("m/g.dat", 0x01, "server form differs");
        first.AddFile("a/t1.bin", 0x06, std::string(3000, 't'));
        first.AddFile("a/t2.bin", 0x02, "t2 of 1");
        auto& second = alpha.AddRelease(kV2, {"xx"});
        second.AddFile("bin/run.sh", 0, "run 2");
        // Setting version to kV1 makes the second release list the first's copy instead of one of
        // its own.
        second.AddFile("m/shared.dat", 0x01, "shared").version = kV1;
        second.AddFile("m/f.dat", 0x02, "flags differ").version = kV1;
        second.AddFile("m/g.dat", 0x05, "server form differs").version = kV1;
        second.AddFile("a/t1.bin", 0x06, std::string(3000, 't')).version = kV1;
        second.AddFile("a/t2.bin", 0x02, "t2 of 2");
        // Listed only by the second release, so its copy goes when that release is uninstalled.
        second.AddFile("m/only2.dat", 0x01, "only 2");
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
        for (DWORD version : {kV1, kV2}) ASSERT_EQ(Install(version), S_OK) << version;
    }
    // Runs discovery, then execution, for one release of alpha, and reports the execution's
    // result.
    HRESULT Install(DWORD version) {
        const std::string project = "alpha";
        const InstallProjectRelease::InputParameters input{project, version, fileSystem, server, progress};
        InstallProjectRelease::Discover discover(input);
        InstallProjectRelease::Execute execute(discover);
        return execute.m_hr;
    }
    // A snapshot of what is installed under root, for comparing with an expected install.
    QuorTest::TreeSnapshot Actual() const { return InstallTesting::InstalledSnapshot(root); }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

TEST_F(UninstallProjectTest, KeepsWhatTheOtherReleaseListsThenRemovesEverything) {
    QuorTest::LogCapture log;
    ASSERT_EQ(UninstallProjectRelease("alpha", kV2, fileSystem, progress), S_OK) << log.Errors();
    // The second's archived m/f.dat goes (the first uses its managed copy); every copy the first
    // uses stays, m/g.dat too.
    const QuorTest::TreeSnapshot expected =
        QuorTest::ExpectedProjectInstall(description, content.path(), "alpha", kV1);
    EXPECT_EQ(QuorTest::SnapshotDifference(expected, Actual()), "");
    // The kept-entry line has the same wording whatever the entry's place, so the archived
    // a/t1.bin logs it too.
    EXPECT_TRUE(log.Has(Log::VERBOSE, "Managed file \"a/t1.bin\":0x01000001 is needed by another release and will not "
                                      "be deleted."));
    EXPECT_TRUE(log.Has(Log::VERBOSE, "Managed file \"m/shared.dat\":0x01000001 is needed by another release and "
                                      "will not be deleted."));
    EXPECT_TRUE(log.Has(Log::VERBOSE, "Managed file \"m/g.dat\":0x01000001 is needed by another release and "
                                      "will not be deleted."));
    // m/f.dat's archived copy belongs to the second release only; the first's managed copy has a
    // different place.
    EXPECT_TRUE(log.Has(Log::DEBUG, "Deleted unneeded archived file \"m/f.dat\"."));

    log.Clear();
    ASSERT_EQ(UninstallProjectRelease("alpha", kV1, fileSystem, progress), S_OK) << log.Errors();
    // Had the first removal touched the managed m/f.dat, the second would report it as already
    // deleted.
    EXPECT_FALSE(log.HasError("File \"" + Managed("alpha", kV1, "m/f.dat") + "\" was already deleted."));
    EXPECT_EQ(QuorTest::SnapshotDifference({}, Actual()), "");
}

TEST_F(UninstallProjectTest, AKillAtAnyCallLeavesTheReleaseWholeOrGone) {
    // Captured at USER level, so the many interrupted runs do not print their lines.
    QuorTest::LogCapture quiet(Log::USER);
    InstallTesting::KillSweep sweep(root, {ReleaseFolder("alpha", kV2)});
    EXPECT_EQ(sweep.Run([&] { return UninstallProjectRelease("alpha", kV2, fileSystem, progress); }, root),
              "");
    std::printf("kills at %u calls, %u of them during the release folder's deletion\n", sweep.kills,
                sweep.during);
    // Proves that some kills landed inside the folder's deletion, so the sweep really covers that
    // step.
    EXPECT_LT(0u, sweep.during);
}

// With {root}/temp on another file system the release folder is put aside beside itself: the
// uninstall succeeds and leaves nothing there, and a kill at any call leaves the release whole or
// gone, what lies aside going with the next start.
TEST_F(UninstallProjectTest, WithTempOnAnotherFileSystemTheReleaseGoesWholeWhereverTheUninstallIsKilled) {
    QuorTest::FolderOnAnotherFileSystem elsewhere(std::filesystem::canonical(root + "/temp").string());
    QuorTest::LogCapture log(Log::ERROR);
    InstallTesting::KillSweep sweep(root, {ReleaseFolder("alpha", kV2)});
    {
        // The substitute file system applies only within this scope; the sweep below is given the
        // same one explicitly.
        const Vorn::ScopedOsContext os({.files = &elsewhere});
        ASSERT_EQ(UninstallProjectRelease("alpha", kV2, fileSystem, progress), S_OK) << log.Errors();
    }
    EXPECT_FALSE(QuorTest::Exists(ReleaseFolder("alpha", kV2)));
    EXPECT_EQ(QuorTest::SnapshotDifference(
                  QuorTest::ExpectedProjectInstall(description, content.path(), "alpha", kV1), Actual()),
              "");
    EXPECT_EQ(sweep.Run([&] { return UninstallProjectRelease("alpha", kV2, fileSystem, progress); }, root,
                        &elsewhere),
              "");
    std::printf("kills at %u calls, %u of them during the release folder's deletion\n", sweep.kills,
                sweep.during);
    EXPECT_LT(0u, sweep.during);
}

TEST_F(UninstallProjectTest, AReleaseThatIsNotInstalledLeavesTheTreeAsItWas) {
    const QuorTest::TreeSnapshot before = Actual();
    QuorTest::LogCapture log;
    EXPECT_EQ(UninstallProjectRelease("alpha", V(1, 0, 0, 9), fileSystem, progress), E_FAIL);
    EXPECT_TRUE(log.Has(Log::DEBUG, "Did not find " + ReleaseFolder("alpha", V(1, 0, 0, 9)) + "/S_OK"));
    EXPECT_TRUE(log.HasError("Release is not installed."));
    EXPECT_EQ(QuorTest::SnapshotDifference(before, Actual()), "");

    // With the fixture's cancel flag set, the call stops at its first check, before any lookup or
    // change.
    cancel = 1;
    EXPECT_EQ(UninstallProjectRelease("alpha", kV2, fileSystem, progress), E_ABORT);
    EXPECT_TRUE(log.HasError("Cancellation request detected, aborting"));
    EXPECT_EQ(QuorTest::SnapshotDifference(before, Actual()), "");
}

// Hand-written installed releases: suite 2.0.0.1 {alpha, beta}, suite 2.0.0.2 {alpha},
// other 1.0.0.1 {beta}; every project release at 1.0.0.1.
class UninstallSolutionTest : public InstallTesting::InstallTreeTest {
protected:
    // The trailing number of each listed project is passed through as written and is not examined
    // by these tests.
    void SetUp() override {
        for (const char* project : {"alpha", "beta"})
            InstallTesting::WriteInstalledProject(root, project, kV1, {{"bin/" + std::string(project), project}});
        InstallTesting::WriteInstalledSolution(root, "suite", V(2, 0, 0, 1), "en_US", {{"alpha", kV1, 5}, {"beta", kV1, 9}});
        InstallTesting::WriteInstalledSolution(root, "suite", V(2, 0, 0, 2), "en_US", {{"alpha", kV1, 5}});
        InstallTesting::WriteInstalledSolution(root, "other", kV1, "main", {{"beta", kV1, 1}});
    }
    bool Installed(const std::string& project) const {
        return QuorTest::Exists(ReleaseFolder(project, kV1) + "/S_OK");
    }
    std::string SolutionFolder(const std::string& solution, DWORD version) const {
        return root + "/solutions/" + solution + "/releases/" + Common::ConvertVersion::ToString(version);
    }
};

TEST_F(UninstallSolutionTest, KeepsProjectReleasesThatAnyOtherSolutionReleaseUses) {
    QuorTest::LogCapture log;
    ASSERT_EQ(UninstallSolutionRelease("suite", V(2, 0, 0, 1), fileSystem, progress), S_OK) << log.Errors();
    EXPECT_FALSE(QuorTest::Exists(SolutionFolder("suite", V(2, 0, 0, 1))));
    EXPECT_TRUE(Installed("alpha"));  // suite 2.0.0.2
    EXPECT_TRUE(Installed("beta"));   // other 1.0.0.1
    EXPECT_TRUE(log.Has(Log::VERBOSE, "Cannot uninstalled project alpha version 16777217 because it still needed"));
    EXPECT_TRUE(log.Has(Log::VERBOSE, "Cannot uninstalled project beta version 16777217 because it still needed"));

    ASSERT_EQ(UninstallSolutionRelease("suite", V(2, 0, 0, 2), fileSystem, progress), S_OK) << log.Errors();
    EXPECT_FALSE(QuorTest::Exists(ReleaseFolder("alpha", kV1)));
    EXPECT_TRUE(log.Has(Log::VERBOSE, "Uninstalled project alpha version 16777217 because it is no longer needed"));
    ASSERT_EQ(UninstallSolutionRelease("other", kV1, fileSystem, progress), S_OK) << log.Errors();
    EXPECT_FALSE(QuorTest::Exists(ReleaseFolder("beta", kV1)));
}

// Suite 2.0.0.2 goes with alpha 1.0.0.1, which no other complete release lists once suite 2.0.0.1
// is incomplete.
TEST_F(UninstallSolutionTest, AKillAtAnyCallLeavesEachReleaseWholeOrGone) {
    ASSERT_EQ(fileSystem.DeleteFile(SolutionFolder("suite", V(2, 0, 0, 1)) + "/S_OK"), S_OK);
    // Gives the solution's folder nested files, so that kills can land inside its deletion.
    for (const char* name : {"bin/alpha", "data/a.txt", "data/b/c.txt"})
        QuorTest::WriteFile(SolutionFolder("suite", V(2, 0, 0, 2)) + "/deploy/" + name, name);
    QuorTest::LogCapture quiet(Log::USER);
    InstallTesting::KillSweep sweep(root,
                                    {ReleaseFolder("alpha", kV1), SolutionFolder("suite", V(2, 0, 0, 2))});
    EXPECT_EQ(
        sweep.Run([&] { return UninstallSolutionRelease("suite", V(2, 0, 0, 2), fileSystem, progress); },
                  root),
        "");
    std::printf("kills at %u calls, %u of them during a release folder's deletion\n", sweep.kills,
                sweep.during);
    EXPECT_LT(0u, sweep.during);
}

// The same with {root}/temp on another file system: each folder is put aside beside itself.
TEST_F(UninstallSolutionTest, WithTempOnAnotherFileSystemEachReleaseGoesWholeWhereverTheUninstallIsKilled) {
    ASSERT_EQ(fileSystem.DeleteFile(SolutionFolder("suite", V(2, 0, 0, 1)) + "/S_OK"), S_OK);
    QuorTest::FolderOnAnotherFileSystem elsewhere(std::filesystem::canonical(root + "/temp").string());
    QuorTest::LogCapture log(Log::ERROR);
    InstallTesting::KillSweep sweep(root,
                                    {ReleaseFolder("alpha", kV1), SolutionFolder("suite", V(2, 0, 0, 2))});
    {
        const Vorn::ScopedOsContext os({.files = &elsewhere});
        ASSERT_EQ(UninstallSolutionRelease("suite", V(2, 0, 0, 2), fileSystem, progress), S_OK)
            << log.Errors();
    }
    // Besides the folders being gone, no entry whose name starts with TMP may remain beside them
    // once the uninstall has succeeded.
    for (const std::string& folder : {ReleaseFolder("alpha", kV1), SolutionFolder("suite", V(2, 0, 0, 2))}) {
        EXPECT_FALSE(QuorTest::Exists(folder));
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(folder).parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("TMP"))
                << entry.path() << " left aside";
    }
    EXPECT_EQ(
        sweep.Run([&] { return UninstallSolutionRelease("suite", V(2, 0, 0, 2), fileSystem, progress); },
                  root, &elsewhere),
        "");
    std::printf("kills at %u calls, %u of them during a release folder's deletion\n", sweep.kills,
                sweep.during);
    EXPECT_LT(0u, sweep.during);
}

TEST_F(UninstallSolutionTest, AnUnreadableOtherSolutionKeepsTheProjects) {
    // Without its configuration manifest, other cannot be read, so every project release is kept,
    // yet the uninstall still returns S_OK.
    ASSERT_EQ(fileSystem.DeleteFile(SolutionFolder("other", kV1) + "/configurationmanifest"), S_OK);
    QuorTest::LogCapture log;
    ASSERT_EQ(UninstallSolutionRelease("suite", V(2, 0, 0, 1), fileSystem, progress), S_OK) << log.Errors();
    EXPECT_TRUE(Installed("beta"));
    EXPECT_TRUE(log.HasError("Failed to read the installed releases of solution other: every project release is kept."));
}

TEST_F(UninstallSolutionTest, AReleaseThatIsNotInstalledLeavesTheTreeAsItWas) {
    const QuorTest::TreeSnapshot before = QuorTest::TakeSnapshot(root);
    QuorTest::LogCapture log;
    // The missing version is found before the ok file is deleted, so nothing changes.
    EXPECT_EQ(UninstallSolutionRelease("suite", V(2, 0, 0, 9), fileSystem, progress), E_FAIL);
    EXPECT_TRUE(log.HasError("Failed to find and separate the solution information for target"));
    EXPECT_EQ(QuorTest::SnapshotDifference(before, QuorTest::TakeSnapshot(root)), "");
}

// A project release that a complete solution release lists goes only with that solution release:
// removing it alone would leave the solution marked complete over a missing folder.
TEST_F(UninstallSolutionTest, AProjectReleaseThatACompleteSolutionReleaseListsIsKept) {
    // The cases run in order on one tree, and each prepare adds to the changes made by the ones
    // before it.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* project;
        HRESULT result;
        const char* error;  // null: none
    };
    const Case cases[] = {
        {"listed by both suite releases", [] {}, "alpha", E_FAIL,
         "Release 1.0.0.1 of project alpha is part of the installed release 2.0.0.1 of solution suite: uninstall that "
         "solution release instead."},
        {"listed by another solution only",
         [&] { ASSERT_EQ(fileSystem.DeleteFile(SolutionFolder("suite", V(2, 0, 0, 1)) + "/S_OK"), S_OK); }, "beta",
         E_FAIL,
         "Release 1.0.0.1 of project beta is part of the installed release 1.0.0.1 of solution other: uninstall that "
         "solution release instead."},
        {"listed by a solution release whose configuration cannot be read",
         [&] {
             ASSERT_EQ(fileSystem.DeleteFile(SolutionFolder("suite", V(2, 0, 0, 2)) + "/configurationmanifest"), S_OK);
         },
         "alpha", E_FAIL,
         "Release 1.0.0.1 of project alpha is kept: the installed release 2.0.0.2 of solution suite cannot be read. "
         "Run Repair, then uninstall the release again."},
        {"listed by incomplete solution releases only",
         [&] {
             // With both of its remaining listers incomplete, beta is removed: S_OK, and no error
             // is expected.
             ASSERT_EQ(fileSystem.DeleteFile(SolutionFolder("other", kV1) + "/S_OK"), S_OK);
             ASSERT_EQ(fileSystem.DeleteFile(SolutionFolder("suite", V(2, 0, 0, 2)) + "/S_OK"), S_OK);
         },
         "beta", S_OK, nullptr},
        {"beside a complete solution release without a manifest, which lists nothing",
         [&] {
             // An S_OK with no configuration beside it counts as a complete release that cannot be
             // read, so alpha is kept.
             std::filesystem::create_directories(SolutionFolder("empty", kV1));
             std::ofstream(SolutionFolder("empty", kV1) + "/S_OK").close();
         },
         "alpha", E_FAIL,
         "Release 1.0.0.1 of project alpha is kept: the installed release 1.0.0.1 of solution empty cannot be read. "
         "Run Repair, then uninstall the release again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is snapshotted after its own prepare, so a refused case must leave that state
        // unchanged.
        c.prepare();
        const QuorTest::TreeSnapshot before = QuorTest::TakeSnapshot(root);
        QuorTest::LogCapture log;
        EXPECT_EQ(UninstallProjectRelease(c.project, kV1, fileSystem, progress), c.result) << log.Errors();
        if (c.error) {
            EXPECT_TRUE(log.HasError(c.error)) << log.Errors();
            EXPECT_EQ(QuorTest::SnapshotDifference(before, QuorTest::TakeSnapshot(root)), "");
        } else {
            EXPECT_FALSE(QuorTest::Exists(ReleaseFolder(c.project, kV1)));
        }
    }
}

// Level 4 lets a VERBOSE line through. At 0 an ERROR line is dropped, while a USER line is still
// written.
TEST(SetLogParametersTest, SetsTheLevelOfWrittenLines) {
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_EQ(SetLogParameters(4), S_OK);
    QUOR_LOG(Log::VERBOSE, "verbose line");
    EXPECT_TRUE(log.Has("verbose line"));
    EXPECT_EQ(SetLogParameters(0), S_OK);
    QUOR_LOG(Log::ERROR, "error line");
    QUOR_LOG(Log::USER, "user line");
    EXPECT_FALSE(log.Has("error line"));
    EXPECT_TRUE(log.Has("user line"));
}

}  // namespace
}  // namespace Quor::User
