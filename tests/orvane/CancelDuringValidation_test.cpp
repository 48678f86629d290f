// The kernel program validating project game: its managed copy Media/shared.bin (listed by game
// 0.0.0.1 and 0.0.0.2) and game 0.0.0.2's deploy file Media/big.bin (fetched zlib-compressed and
// expanded) hold other bytes, and so does the deploy copy of bin/run.sh of solution suite 1.0.0.1
// over game 0.0.0.2. Paused at known points of a validation (the state a kill there leaves), then
// cancelled, every release keeps its "S_OK" and every copy holds the bytes it held before the
// validation or its listed ones, never a third state. Left alone, the project's validation mends
// the project's copies and leaves the solution's as they are; the solution's validation mends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/kit/TestData.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/orvane/ServingKernelTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;
using Quor::OrvaneProtocol::IAppToOrvane;

constexpr DWORD kGame1 = 0x00000001;  // 0.0.0.1
constexpr DWORD kGame2 = 0x00000002;  // 0.0.0.2
constexpr DWORD kSuite = 0x01000001;  // 1.0.0.1
constexpr DWORD kManaged = 0x01;
constexpr DWORD kZlib = 0x04;

class CancelDuringValidationTest : public ServingKernelTest {
protected:
    // game 0.0.0.1 and 0.0.0.2 sharing the managed copy, suite 1.0.0.1 over game 0.0.0.2, all
    // installed; then the three copies damaged, the tree saved for Copy; a kernel serving.
    void SetUp() override {
        ServingKernelTest::SetUp();
        auto& game = description.AddProject("game");
        auto& first = game.AddRelease(kGame1, {"xx"});
        first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho game one\n");
        first.AddFile("Media/shared.bin", kManaged, QuorTest::RandomBytes(64 << 10, 7));
        const auto shared = first.files.back();  // taken before the next release moves the first
        auto& second = game.AddRelease(kGame2, {"xx"});
        second.files.push_back(shared);
        second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho game two\n");
        // Bytes that no codec shrinks, so that expanding the file takes a while.
        second.AddFile("Media/big.bin", kZlib, QuorTest::RandomBytes(24 << 20, 9));
        auto& suite = description.AddSolution("suite").AddRelease(kSuite, {"xx"});
        suite.projects = {{"game", kGame2, 1, 0}};
        suite.configurations = {{"en_US", {"game"}}};
        Serve(description);
        if (HasFatalFailure()) return;
        for (const std::vector<std::string>& install :
             {std::vector<std::string>{"-noupdate", "InstallProjectRelease", "game", "0.0.0.1"},
              std::vector<std::string>{"-noupdate", "InstallSolutionRelease", "suite", "1.0.0.1", "en_US"}}) {
            std::string errors;
            ASSERT_EQ(0, QuorTest::RunOrvane(*root, install, {}, &errors)) << errors;
        }
        for (const Release& release : Releases()) ASSERT_TRUE(Marked(release)) << release.what << Log();
        QuorTest::WriteFile(root->root() + "/projects/game/managedfiles/0.0.0.1/Media/shared.bin",
                            QuorTest::RandomBytes(64 << 10, 8));
        QuorTest::WriteFile(root->root() + "/projects/game/releases/0.0.0.2/deploy/Media/big.bin", "damaged\n");
        QuorTest::WriteFile(root->root() + "/solutions/suite/releases/1.0.0.1/deploy/bin/run.sh", "damaged\n");
        damaged = Snapshot();
        Copy(root->root(), saved.path());
        StartKernel();
    }

    struct Release {
        std::string what;
        std::string folder;
        QuorTest::TreeSnapshot listed;
    };
    std::vector<Release> Releases() const {
        const std::string projects = root->root() + "/projects/game/releases/";
        return {{"game 0.0.0.1", projects + "0.0.0.1",
                 QuorTest::ExpectedProjectInstall(description, content.path(), "game", kGame1)},
                {"game 0.0.0.2", projects + "0.0.0.2",
                 QuorTest::ExpectedProjectInstall(description, content.path(), "game", kGame2)},
                {"suite 1.0.0.1", root->root() + "/solutions/suite/releases/1.0.0.1",
                 QuorTest::ExpectedSolutionInstall(description, content.path(), "suite", kSuite, "en_US")}};
    }
    static bool Marked(const Release& release) { return QuorTest::Exists(release.folder + "/S_OK"); }
    QuorTest::TreeSnapshot Snapshot() const { return QuorTest::TakeSnapshot(root->root(), {"system/", "temp/"}); }

    // One line for each release that lost its "S_OK", and for each file a release lists that holds
    // neither its listed bytes nor the damage found before the validation (`found`; null: its listed
    // bytes alone).
    std::string Changed(const QuorTest::TreeSnapshot* found) const {
        const QuorTest::TreeSnapshot now = Snapshot();
        const auto at = [](const QuorTest::TreeSnapshot& snapshot, const std::string& key) {
            const auto it = snapshot.find(key);
            return it == snapshot.end() ? std::string("<missing>") : it->second;
        };
        std::string changed;
        for (const Release& release : Releases()) {
            if (!Marked(release)) changed += release.what + " lost its S_OK\n";
            for (const auto& [key, listed] : release.listed) {
                const std::string held = at(now, key);
                if (listed != QuorTest::kAnyContent && held != listed && (!found || held != at(*found, key)))
                    changed += release.what + " lists " + key + ", which holds " + held + "\n";
            }
        }
        return changed;
    }

    // The folders the validation changes, copied from one root to another (what was there goes first).
    static void Copy(const std::string& from, const std::string& to) {
        for (const char* top : {"projects", "solutions"}) {
            fs::remove_all(to + "/" + top);
            fs::copy(from + "/" + top, to + "/" + top, fs::copy_options::recursive);
        }
    }

    ContentDescription description;
    QuorTest::TreeSnapshot damaged;
    QuorTest::TempDir saved{"savedtree"};
};

TEST_F(CancelDuringValidationTest, EveryMarkStaysAndEveryCopyIsAsItWasOrAsListed) {
    if (HasFatalFailure()) return;
    // Lines the validations log: the check of the damaged managed copy, the expansion of
    // Media/big.bin, and the solution release's check of its deploy copy.
    const Request validateProject = [](IAppToOrvane& s, DWORD id) { s.ValidateProjectRequest(0, id, "game"); };
    const Request validateSolution = [](IAppToOrvane& s, DWORD id) { s.ValidateSolutionRequest(0, id, "suite"); };
    const auto restore = [&] { Copy(saved.path(), root->root()); };
    const auto changed = [&] { return Changed(&damaged); };
    DWORD id = 10;
    CancelAtEachPoint({"managedfiles/0.0.0.1/Media/shared.bin\" MD5 check FAILED!",
                       "Got a compressed file to unzip from the queue"},
                      restore, validateProject, changed, id);
    if (HasFatalFailure()) return;
    CancelAtEachPoint({"Starting validation for solution release 1.0.0.1!",
                       "solutions/suite/releases/1.0.0.1/deploy/bin/run.sh\" MD5 check FAILED!"},
                      restore, validateSolution, changed, id);
    if (HasFatalFailure()) return;

    // Left alone, the project's validation mends the project's copies, not the solution's.
    restore();
    ASSERT_NO_FATAL_FAILURE(ExpectSucceeds(validateProject, id++));
    EXPECT_EQ("", Changed(&damaged));
    EXPECT_EQ("damaged\n", QuorTest::ReadFile(root->root() + "/solutions/suite/releases/1.0.0.1/deploy/bin/run.sh"));
    ASSERT_NO_FATAL_FAILURE(ExpectSucceeds(validateSolution, id));
    EXPECT_EQ("", Changed(nullptr));
}

}  // namespace
}  // namespace OrvaneTest
