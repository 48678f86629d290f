// Every road of the install tree with {root}/temp on another file system (its own mount, a tmpfs
// say): what is fetched or made in temp takes its place by a whole copy beside it, what leaves a
// place goes aside beside itself. Installs, updates in place, validation, repair and uninstalls
// succeed, log no ERROR line (a move a whole copy completed is no failure), and nothing is left
// aside anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FolderOnAnotherFileSystem.h"
#include "install/InstallSolutionRelease.h"
#include "install/InstalledState.h"
#include "install/Uninstall.h"
#include "remote/TelvoLogger.h"
#include "tests/kit/InstallTreeTest.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tests/kit/content/SuiteContent.h"
#include "tools/contenttree/ContentTreeBuilder.h"
#include "update/RepairDiscover.h"
#include "update/RepairExecute.h"
#include "update/UpdateProject.h"
#include "update/UpdateSolution.h"
#include "update/Validate.h"

namespace Quor::User {
namespace {

using InstallTesting::V;
// Project releases are 1.0.0.x and suite releases 2.0.0.x, as the release folder paths checked
// below show.
constexpr DWORD kV1 = V(1, 0, 0, 1), kV2 = V(1, 0, 0, 2);
constexpr DWORD kSuite1 = V(2, 0, 0, 1), kSuite2 = V(2, 0, 0, 2);

// The entries of the install tree named as something put aside ("TMP...").
std::string LeftAside(const std::string& root) {
    std::string lines;
    // Only these three top folders are walked, so each must exist: recursive_directory_iterator
    // throws on a missing one. Each entry whose name starts with TMP adds one line.
    for (const char* top : {"projects", "solutions", "temp"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/" + top))
            if (entry.path().filename().string().starts_with("TMP")) lines += entry.path().string() + "\n";
    return lines;
}

// Builds on InstallTreeTest, whose root, fileSystem and progress the roads use. Content is built
// into a temporary folder and served by a fake remote file server.
class TempOnAnotherFileSystemTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        RegisterInstalledStateServices();
        QuorTest::WriteFile(root + "/system/system.cfg", "");  // the repair's telemetry reads it
        InstallTesting::AddSuiteContent(description, kV1, kSuite1);
        // Alpha's second release copies its first release's file list, then adds one file with
        // flags 0 and one with flags 0x01, so updating alpha in place has two new files to place.
        auto& alpha = description.projects[0].AddRelease(kV2, {"xx"});
        alpha.files = description.projects[0].FindRelease(kV1)->files;
        alpha.AddFile("data/new.txt", 0, "new in 1.0.0.2");
        alpha.AddFile("m/new.dat", 0x01, "managed, new in 1.0.0.2");
        // A second suite release is made from the first, so the solution update has a target.
        InstallTesting::AddSuiteReleaseLike(description, kSuite1, kSuite2);
        std::string error;
        // A failed content build is fatal in SetUp, so gtest skips the test body and shows the
        // builder's error.
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    }
    // TelvoLogger is shut down after every test, whatever its outcome.
    void TearDown() override { TelvoLogger::Shutdown(); }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

TEST_F(TempOnAnotherFileSystemTest, EveryRoadSucceedsAndLeavesNothingAside) {
    // Temp is given its canonical path so it matches the paths the install code builds. The scoped
    // OS context then uses it as the file layer until the test ends.
    QuorTest::FolderOnAnotherFileSystem elsewhere(std::filesystem::canonical(root + "/temp").string());
    const Vorn::ScopedOsContext os({.files = &elsewhere});
    // Captures ERROR lines for the whole test; each failing road prints them, and the last check
    // expects none.
    QuorTest::LogCapture log(Log::ERROR);
    const std::string suite = "suite", configuration = "en_US";
    // A release counts as complete when its folder holds an S_OK file.
    const auto complete = [this](const std::string& release) {
        return QuorTest::Exists(root + "/" + release + "/S_OK");
    };
    {
        // Each road runs in its own scope, Discover built before Execute. An ASSERT stops the test
        // at the first failing road, since later roads start from its result.
        const InstallSolutionRelease::InputParameters input{suite, kSuite1, configuration, fileSystem, server,
                                                            progress};
        const InstallSolutionRelease::Discover discover(input);
        const InstallSolutionRelease::Execute execute(discover);
        ASSERT_EQ(execute.m_hr, S_OK) << log.Errors();
    }
    EXPECT_TRUE(complete("solutions/suite/releases/2.0.0.1"));
    {
        const UpdateSolution::InputParameters input{suite, configuration, kSuite2, fileSystem, server, progress};
        const UpdateSolution::Discover discover(input);
        const UpdateSolution::Execute execute(discover, nullptr);
        ASSERT_EQ(execute.m_hr, S_OK) << log.Errors();
    }
    EXPECT_TRUE(complete("solutions/suite/releases/2.0.0.2"));
    {
        const UpdateProject::InputParameters input{"alpha", INVALID_RELEASE_VERSION, kV2, fileSystem, server,
                                                   progress};
        const UpdateProject::Discover discover(input);
        const UpdateProject::Execute execute(discover, nullptr, nullptr);
        ASSERT_EQ(execute.m_hr, S_OK) << log.Errors();
    }
    EXPECT_TRUE(complete("projects/alpha/releases/1.0.0.2"));
    ManagedFileHelper::Release();
    EXPECT_EQ(ValidateProject("alpha", fileSystem, server, progress), S_OK) << log.Errors();
    EXPECT_EQ(ValidateSolution(suite, fileSystem, server, progress), S_OK) << log.Errors();
    ManagedFileHelper::Release();
    {
        const Repair::InputParameters input{0, fileSystem, server, progress};
        Repair::Discover discover(input);
        const Repair::Execute execute(discover);
        ASSERT_EQ(execute.m_hr, S_OK) << log.Errors();
    }
    ManagedFileHelper::Release();
    // After the repair, each named release must still be complete, including beta's first release,
    // which no update here touched.
    for (const char* release : {"solutions/suite/releases/2.0.0.2", "projects/alpha/releases/1.0.0.2",
                                "projects/beta/releases/1.0.0.1"})
        EXPECT_TRUE(complete(release)) << release << " after the repair";
    EXPECT_EQ(UninstallSolutionRelease(suite, kSuite2, fileSystem, progress), S_OK) << log.Errors();
    EXPECT_EQ(UninstallProjectRelease("alpha", kV2, fileSystem, progress), S_OK) << log.Errors();
    ManagedFileHelper::Release();
    for (const char* gone : {"solutions/suite/releases/2.0.0.2", "projects/alpha/releases/1.0.0.2"})
        EXPECT_FALSE(QuorTest::Exists(root + "/" + gone)) << gone;
    // No TMP entry may remain in projects, solutions or temp after all the roads.
    EXPECT_EQ(LeftAside(root), "");
    EXPECT_EQ(log.Errors(), "");  // every move the whole copy completed is no failure
}

}  // namespace
}  // namespace Quor::User
