#include "install/InstallSolutionRelease.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "archive/ManagedFileHelper.h"
#include "common/ReleaseVersion.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "install/InstalledState.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/content/SuiteContent.h"
#include "tests/kit/content/TreeSnapshot.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace Quor::User::InstallSolutionRelease {
namespace {

using InstallTesting::V;
constexpr DWORD kProject = V(1, 0, 0, 1);
constexpr DWORD kSuite = V(2, 0, 0, 1);

// Solution "suite" 2.0.0.1: alpha (priority 5, every kind of entry) and beta (priority 9, also
// carrying data/z.txt) in "en_US", alpha alone in "fr_FR".
class InstallSolutionReleaseTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        RegisterInstalledStateServices();
        InstallTesting::AddSuiteContent(description, kProject, kSuite);
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    }

    HRESULT Install(DWORD version, const std::string& configuration) {
        const InputParameters input{"suite", version, configuration, fileSystem, server, progress};
        const Discover discover(input);
        const Execute execute(discover);
        return execute.m_hr;
    }
    // Empty projects and solutions folders.
    void StartAfresh() const {
        for (const char* folder : {"/projects", "/solutions"}) {
            std::filesystem::remove_all(root + folder);
            std::filesystem::create_directories(root + folder);
        }
    }
    QuorTest::TreeSnapshot Actual() const { return InstallTesting::InstalledSnapshot(root); }
    QuorTest::TreeSnapshot Expected(const std::string& configuration) const {
        return QuorTest::ExpectedSolutionInstall(description, content.path(), "suite", kSuite, configuration);
    }
    std::string SolutionFolder() const { return root + "/solutions/suite/releases/2.0.0.1"; }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

TEST_F(InstallSolutionReleaseTest, InstallsEveryProjectAndTheUnionOfTheirPlainFiles) {
    QuorTest::LogCapture log(Log::ERROR);
    ASSERT_EQ(Install(INVALID_RELEASE_VERSION, "en_US"), S_OK) << log.Errors();
    EXPECT_EQ(QuorTest::SnapshotDifference(Expected("en_US"), Actual()), "");
    EXPECT_EQ(QuorTest::ReadFile(SolutionFolder() + "/deploy/data/z.txt"), "beta's z");

    // The same release and configuration spelled otherwise: nothing is asked or done.
    server.ClearRecords();
    const QuorTest::TreeSnapshot before = Actual();
    ASSERT_EQ(Install(kSuite, "EN_us"), S_OK) << log.Errors();
    EXPECT_TRUE(server.RequestLog().empty());
    EXPECT_EQ(QuorTest::SnapshotDifference(before, Actual()), "");
}

TEST_F(InstallSolutionReleaseTest, AConfigurationChangeIsNotCompleteUntilItsFilesAreRewritten) {
    QuorTest::LogCapture log(Log::ERROR);
    ASSERT_EQ(Install(INVALID_RELEASE_VERSION, "en_US"), S_OK) << log.Errors();
    const std::string ok = SolutionFolder() + "/S_OK";
    {
        // A preview runs the discovery alone: the release stays complete.
        const InputParameters input{"suite", kSuite, "fr_FR", fileSystem, server, progress};
        const Discover preview(input);
        EXPECT_EQ(preview.m_hr, S_OK);
        EXPECT_FALSE(preview.m_AlreadyInstalled);
        EXPECT_TRUE(QuorTest::Exists(ok));
    }
    // An execution that fails to write the configuration manifest leaves no "S_OK".
    {
        QuorTest::FaultInjectingFileSystem faults;
        const size_t opens = faults.Fail(QuorTest::FileCall::OpenForWrite, QuorTest::PathMatch::EndingWith("/configurationmanifest"),
                                         ENOSPC, QuorTest::FaultInjectingFileSystem::kEvery);
        Vorn::ScopedOsContext os({.files = &faults});
        QuorTest::LogCapture quiet(Log::USER);
        EXPECT_TRUE(FAILED(Install(kSuite, "fr_FR")));
        EXPECT_GE(faults.Failed(opens), 1u);
    }
    EXPECT_FALSE(QuorTest::Exists(ok));

    ASSERT_EQ(Install(kSuite, "fr_FR"), S_OK) << log.Errors();
    QuorTest::TreeSnapshot expected = Expected("fr_FR");
    expected.merge(QuorTest::ExpectedProjectInstall(description, content.path(), "beta", kProject));
    // The file of the old configuration's beta that fr_FR does not provide stays.
    expected["solutions/suite/releases/2.0.0.1/deploy/beta/only.txt"] = QuorTest::Md5Hex("beta only");
    EXPECT_EQ(QuorTest::SnapshotDifference(expected, Actual()), "");
}

TEST_F(InstallSolutionReleaseTest, FailuresOfTheDiscoveryAndOfAProjectExecution) {
    {
        QuorTest::LogCapture log;
        EXPECT_TRUE(FAILED(Install(kSuite, "de_DE")));
        EXPECT_TRUE(log.HasError("Failed to gather projects for configuration \"de_DE\""));
        EXPECT_TRUE(log.HasError("Discover failed"));
    }
    {
        QuorTest::LogCapture log;
        EXPECT_TRUE(FAILED(Install(V(2, 0, 0, 7), "en_US")));  // not on the server: accepted, then not fetched
        EXPECT_TRUE(log.HasError("Failure to download suite manifest."));
    }
    {
        cancel = 1;
        QuorTest::LogCapture log;
        EXPECT_EQ(Install(kSuite, "en_US"), E_ABORT);
        EXPECT_TRUE(log.HasError("Cancellation request detected, aborting"));
        cancel = 0;
    }
    {
        // A cancellation inside a project's execution ends the solution with E_FAIL.
        server.CancelAfterFiles(1, &cancel, "/files/");
        QuorTest::LogCapture log;
        EXPECT_EQ(Install(kSuite, "en_US"), E_FAIL);
        EXPECT_TRUE(log.HasError("Execution step failed"));
        EXPECT_FALSE(QuorTest::Exists(SolutionFolder() + "/S_OK"));
    }
}

TEST_F(InstallSolutionReleaseTest, AServedManifestWhoseNamesLeaveTheTreeInstallsNothing) {
    const std::string served = content / "quor/solutions/suite/releases/2.0.0.1/solutionmanifest";
    const std::string text = QuorTest::ReadFile(served);
    ASSERT_NE(text.find("\nsuite\n"), std::string::npos) << text;
    struct Case {
        std::string from, to, message;
    } cases[] = {
        {"\nsuite\n", "\n../../x\n", "Invalid solution name \"../../x\""},
        {"\nen_US\n", "\n../en_US\n", "Invalid configuration name \"../en_US\""},
    };
    for (const Case& c : cases) {
        std::string bad = text;
        bad.replace(bad.find(c.from), c.from.size(), c.to);
        QuorTest::WriteFile(served, bad);
        QuorTest::LogCapture log;
        EXPECT_TRUE(FAILED(Install(kSuite, "en_US"))) << c.message;
        EXPECT_TRUE(log.HasError(c.message)) << log.Errors();
        EXPECT_FALSE(QuorTest::Exists(SolutionFolder() + "/S_OK")) << c.message;
        EXPECT_FALSE(QuorTest::Exists(root + "/projects/alpha")) << c.message;
    }
}

// A discovery that fails takes away the folders it made while they are empty, and nothing else:
// a release the server does not have leaves no folder of the solution; a project the server does
// not have leaves no folder of that project, while the project discovered before it keeps its
// release folder (so its folders), as does the solution the release's manifest came into; a
// project folder that was there before stays.
TEST_F(InstallSolutionReleaseTest, AFailedDiscoveryTakesAwayTheEmptyFoldersItMade) {
    struct Case {
        const char* what;
        DWORD version;
        bool betaServed;
        bool betaThereBefore;
        std::vector<std::string> left, gone;  // below root
    };
    const Case cases[] = {
        {"a release the server does not have", V(2, 0, 0, 7), true, false, {}, {"solutions/suite", "projects/alpha"}},
        {"a project the server does not have",
         kSuite,
         false,
         false,
         {"solutions/suite/releases/2.0.0.1/solutionmanifest", "projects/alpha/releases/1.0.0.1"},
         {"projects/beta"}},
        {"a project the server does not have, whose folder was there",
         kSuite,
         false,
         true,
         {"projects/beta/releases", "projects/beta/managedfiles"},
         {"projects/beta/releases/1.0.0.1"}},
    };
    const std::string served = content / "quor/projects/beta";
    const std::string aside = content / "beta-aside";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh();
        if (!c.betaServed) std::filesystem::rename(served, aside);
        if (c.betaThereBefore) {
            ASSERT_EQ(EnsureProjectInstalled("beta", fileSystem), S_OK);
        }
        HRESULT hr = S_OK;
        {
            QuorTest::LogCapture log;
            hr = Install(c.version, "en_US");
            EXPECT_EQ(log.Errors().find("Failed to remove"), std::string::npos) << log.Errors();
        }
        if (!c.betaServed) std::filesystem::rename(aside, served);
        EXPECT_TRUE(FAILED(hr));
        for (const std::string& path : c.left) EXPECT_TRUE(QuorTest::Exists(root + "/" + path)) << path;
        for (const std::string& path : c.gone) EXPECT_FALSE(QuorTest::Exists(root + "/" + path)) << path;
    }
}

// The completion of an installation (the project executions, the deploy folder filled, the
// configuration manifest and "S_OK" written) with the Nth file-system call below the tree failed,
// for N = 1, 2, ... until it runs untouched. After each failed run the release has no "S_OK", or
// has it over exactly the installed tree; a run reported as S_OK left the whole release; and the
// same installation run again (after the archive changes of the failed job are dropped, as the
// engine does after every failed job) completes it.
TEST_F(InstallSolutionReleaseTest, EachFailedCallOfTheCompletionLeavesNoSOkOrTheWholeRelease) {
    const std::string canonicalRoot = std::filesystem::canonical(root).string();
    const std::string ok = SolutionFolder() + "/S_OK";
    const QuorTest::TreeSnapshot expected = Expected("en_US");
    QuorTest::LogCapture quiet(Log::ERROR);
    constexpr unsigned kMostCalls = 20000;
    unsigned n = 1;
    for (; n <= kMostCalls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " failed");
        StartAfresh();
        quiet.Clear();
        const InputParameters input{"suite", INVALID_RELEASE_VERSION, "en_US", fileSystem, server, progress};
        const Discover discover(input);
        ASSERT_EQ(discover.m_hr, S_OK);
        QuorTest::FaultInjectingFileSystem faults;
        const size_t rule =
            faults.Fail(QuorTest::FileCall::Any, QuorTest::PathMatch::Below(canonicalRoot), EIO, n);
        HRESULT hr = S_OK;
        {
            Vorn::ScopedOsContext os({.files = &faults});
            const Execute execute(discover);
            hr = execute.m_hr;
        }
        if (faults.Failed(rule) == 0) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(QuorTest::SnapshotDifference(expected, Actual()), "");
            break;
        }
        if (QuorTest::Exists(ok) || SUCCEEDED(hr)) {
            EXPECT_TRUE(QuorTest::Exists(ok))
                << "reported S_OK without \"S_OK\" after " << faults.LastFailure();
            ASSERT_EQ(QuorTest::SnapshotDifference(expected, Actual()), "")
                << "\"S_OK\" over a wrong tree after " << faults.LastFailure();
        }
        ManagedFileHelper::DiscardChanges();
        ASSERT_EQ(Install(INVALID_RELEASE_VERSION, "en_US"), S_OK)
            << "not completed after " << faults.LastFailure() << ":\n"
            << quiet.Errors();
        ASSERT_EQ(QuorTest::SnapshotDifference(expected, Actual()), "") << "after " << faults.LastFailure();
    }
    EXPECT_LE(n, kMostCalls);
    EXPECT_GT(n, 20u) << "the sweep failed too few calls to cover the completion";
    std::printf("the completion was swept over %u calls\n", n - 1);
}

}  // namespace
}  // namespace Quor::User::InstallSolutionRelease
