// The kernel program repairing a release whose deploy file kept compressed grew by 24 bytes: the
// repair takes it for damage and deletes it, and the release, with the solution release over it,
// loses its mark. Paused at known points of the repair (the state a kill there leaves), then
// cancelled, no release is ever left marked complete without a file it lists; a repair left alone
// afterwards withdraws both releases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/content/ExpectedInstall.h"
#include "tests/orvane/ServingKernelTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;
using Quor::OrvaneProtocol::IAppToOrvane;

constexpr DWORD kGame = 0x00000001;   // 0.0.0.1
constexpr DWORD kSuite = 0x01000001;  // 1.0.0.1
constexpr DWORD kKeptLzma = 0x30;     // kept compressed, LZMA
// Files and empty folders of a foreign top folder, "strays", that the repair deletes after the
// release's file (the folders after every file): enough that their deletion lasts well beyond the
// time a pause or a Cancel takes to arrive. The walk judges the folder "temp" after them, last.
constexpr int kStrayFiles = 10000;
constexpr int kStrayFolders = 1000;
// The first folder the repair removes (it removes them in descending order), once every file it
// deletes is gone.
const std::string kFirstFolderRemoved = "/strays/d00999)";

class CancelDuringRepairTest : public ServingKernelTest {
protected:
    // game 0.0.0.1 with Media/m0.bin kept compressed, and suite 1.0.0.1 over it, installed; then
    // the file grown by 24 bytes and the strays planted, all saved for Copy; a kernel serving.
    void SetUp() override {
        ServingKernelTest::SetUp();
        auto& game = description.AddProject("game").AddRelease(kGame, {"xx"});
        game.AddFile("bin/run.sh", 0, "#!/bin/sh\necho game\n");
        game.AddFile("Media/m0.bin", kKeptLzma, "the first medium: " + std::string(6000, 'm'));
        auto& suite = description.AddSolution("suite").AddRelease(kSuite, {"xx"});
        suite.projects = {{"game", kGame, 1, 0}};
        suite.configurations = {{"en_US", {"game"}}};
        Serve(description);
        if (HasFatalFailure()) return;
        std::string errors;
        ASSERT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "InstallSolutionRelease", "suite", "1.0.0.1", "en_US"},
                                         {}, &errors))
            << errors;
        ASSERT_TRUE(Marked(Game())) << Log();
        ASSERT_TRUE(Marked(Suite())) << Log();
        std::ofstream(Game() + "/deploy/Media/m0.bin", std::ios::binary | std::ios::app) << std::string(24, 'x');
        fs::create_directories(root->root() + "/strays");
        for (int i = 0; i < kStrayFiles; ++i) std::ofstream(root->root() + "/strays/s" + std::to_string(i)) << 's';
        for (int i = 0; i < kStrayFolders; ++i) {
            const std::string digits = std::to_string(100000 + i).substr(1);
            fs::create_directory(root->root() + "/strays/d" + digits);
        }
        ASSERT_EQ("", Lacking()) << "the damage alone removed a listed file";
        Copy(root->root(), saved.path());
        StartKernel();
    }

    std::string Game() const { return root->root() + "/projects/game/releases/0.0.0.1"; }
    std::string Suite() const { return root->root() + "/solutions/suite/releases/1.0.0.1"; }
    static bool Marked(const std::string& release) { return QuorTest::Exists(release + "/S_OK"); }

    // One line for each listed file that a release marked complete lacks.
    std::string Lacking() const {
        const QuorTest::TreeSnapshot actual = QuorTest::TakeSnapshot(root->root(), {"system/", "temp/", "strays/"});
        std::string lacking;
        const auto check = [&](const std::string& name, const std::string& release,
                               const QuorTest::TreeSnapshot& listed) {
            if (!Marked(release)) return;
            for (const auto& item : listed)
                if (!actual.count(item.first)) lacking += name + " is complete without " + item.first + "\n";
        };
        check("game 0.0.0.1", Game(), QuorTest::ExpectedProjectInstall(description, content.path(), "game", kGame));
        check("suite 1.0.0.1", Suite(),
              QuorTest::ExpectedSolutionInstall(description, content.path(), "suite", kSuite, "en_US"));
        return lacking;
    }

    // The folders the repair changes, copied from one root to another (what was there goes first);
    // the strays, which nobody writes, as links to the same files.
    static void Copy(const std::string& from, const std::string& to) {
        for (const char* top : {"projects", "solutions", "strays"}) {
            fs::remove_all(to + "/" + top);
            fs::copy(from + "/" + top, to + "/" + top,
                     fs::copy_options::recursive |
                         (top == std::string("strays") ? fs::copy_options::create_hard_links : fs::copy_options::none));
        }
    }

    ContentDescription description;
    QuorTest::TempDir saved{"savedtree"};
};

TEST_F(CancelDuringRepairTest, NoReleaseStaysMarkedOverTheDeployFileItDeleted) {
    if (HasFatalFailure()) return;
    // Lines the repair logs: the judgment of the grown file during the walk, the last folder the walk
    // judges, the withdrawal of the release, and the removal of the first folder once every file
    // the repair deletes is gone.
    const std::vector<std::string> points = {
        "Failed to compute MD5 for project deploy file.  File will be deleted: \"Media/m0.bin\"",
        "Temp folder ignored: \"temp\"",
        "Deleting S_OK from game v.0.0.0.1",
        kFirstFolderRemoved,
    };
    const Request repair = [](IAppToOrvane& s, DWORD id) { s.RepairRequest(0, id, 0); };
    DWORD id = 10;
    CancelAtEachPoint(
        points, [&] { Copy(saved.path(), root->root()); }, repair, [&] { return Lacking(); }, id);
    if (HasFatalFailure()) return;

    // Left alone, the repair withdraws both releases and deletes the file.
    Copy(saved.path(), root->root());
    ASSERT_NO_FATAL_FAILURE(ExpectSucceeds(repair, id));
    EXPECT_FALSE(Marked(Game()));
    EXPECT_FALSE(Marked(Suite()));
    EXPECT_FALSE(QuorTest::Exists(Game() + "/deploy/Media/m0.bin"));
    EXPECT_TRUE(QuorTest::Exists(Game() + "/deploy/bin/run.sh"));
    EXPECT_EQ("", Lacking());
}

}  // namespace
}  // namespace OrvaneTest
