// The kernel program killed at moments spread over an uninstall of a release with many deploy
// files, beside a complete release of the same project (and of the same solution): after each kill
// and a new start, each release folder the uninstall removes stands as it was (its "S_OK" aside)
// or is gone from releases/, no release folder lacks its manifests, the start left nothing in
// temp, and the project (and the solution) validate, leaving the tree its complete releases imply.
// One more kill is placed by the tree, as soon as a release folder is seen on its way out, so that
// one kill lands while a folder is deleted however the machine runs the kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ConvertVersion.h"
#include "common/WholeChange.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/content/KillSweep.h"
#include "tests/orvane/ServingKernelTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;
using Quor::OrvaneProtocol::IAppToOrvane;

constexpr DWORD kGame1 = 0x01000001, kGame2 = 0x01000002;    // 1.0.0.1, 1.0.0.2
constexpr DWORD kSuite1 = 0x02000001, kSuite2 = 0x02000002;  // 2.0.0.1, 2.0.0.2
// Deploy files of game 1.0.0.2 (and of suite 2.0.0.2, which copies them): enough that deleting its
// folder lasts a fair share of the uninstall.
constexpr int kDeployFiles = 3000;
// The kill instants, spread evenly from the request to the end of a whole uninstall.
constexpr int kInstants = 16;
// The runs at most in which a kill is placed by the tree while a release folder is being deleted
// (a run misses when the deletion ends between two looks).
constexpr int kPlacedAttempts = 20;

class KilledUninstallTest : public ServingKernelTest {
protected:
    // game 1.0.0.1 and 1.0.0.2 (with the deploy files, a managed and an archived file of its own,
    // and the archived file of 1.0.0.1 at its version), suite 2.0.0.1 over the first and 2.0.0.2
    // over the second; served.
    void SetUp() override {
        ServingKernelTest::SetUp();
        auto& game = description.AddProject("game");
        auto& first = game.AddRelease(kGame1, {"xx"});
        first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
        first.AddFile("a/t.bin", 0x02, std::string(3000, 't'));
        auto& second = game.AddRelease(kGame2, {"xx"});
        second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
        second.AddFile("a/t.bin", 0x02, std::string(3000, 't')).version = kGame1;
        second.AddFile("b/u.bin", 0x02, std::string(2000, 'u'));
        second.AddFile("m/own.dat", 0x01, "managed of two");
        for (int i = 0; i < kDeployFiles; ++i)
            second.AddFile("data/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt", 0,
                           "file " + std::to_string(i));
        auto& suite = description.AddSolution("suite");
        for (const auto& [release, project] : {std::pair{kSuite1, kGame1}, std::pair{kSuite2, kGame2}}) {
            auto& added = suite.AddRelease(release, {"xx"});
            added.projects = {{"game", project, 1, 0}};
            added.configurations = {{"en_US", {"game"}}};
        }
        Serve(description);
    }

    void Install(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"-noupdate"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string errors;
        ASSERT_EQ(0, QuorTest::RunOrvane(*root, command, {}, &errors)) << errors;
    }
    std::string Release(const std::string& top, const std::string& name, const std::string& version) const {
        return root->root() + "/" + top + "/" + name + "/releases/" + version;
    }
    // The answer of one request to the kernel serving; an HRESULT of its own when none came.
    HRESULT Ask(const Request& request) {
        QuorTest::KernelClient client(port);
        if (!client.Request([&](IAppToOrvane& s) { request(s, ++m_Id); }))
            return static_cast<HRESULT>(0xDEADBEEFu);
        const auto answer = client.Answer(300000);
        return answer ? answer->hr : static_cast<HRESULT>(0xDEADBEEFu);
    }
    void Kill() {
        ::kill(kernel->pid(), SIGKILL);
        kernel->Wait(20);
        kernel.reset();
    }
    // The top folders the uninstall changes, put back from the copy made before the sweep, and
    // written to the disk as an installed tree is: deleting files still in the cache alone takes a
    // tenth of the time.
    void Restore() const {
        for (const char* top : {"projects", "solutions", "temp"}) {
            fs::remove_all(root->root() + "/" + top);
            fs::create_directory(root->root() + "/" + top);
            if (fs::exists(saved.path() + "/" + top))
                fs::copy(saved.path() + "/" + top, root->root() + "/" + top, fs::copy_options::recursive);
        }
        const int tree = ::open(root->root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(tree, 0);
        EXPECT_EQ(0, ::syncfs(tree));
        ::close(tree);
    }
    // One line for each difference between the tree and what its complete releases imply, the
    // folders of incomplete releases aside: once validated, the stores hold nothing of a release
    // that is gone (an archive removal a kill kept from being written out included).
    std::string Differences() const {
        QuorTest::TreeSnapshot expected, actual = InstallTesting::InstalledSnapshot(root->root());
        std::erase_if(actual, [](const auto& item) {
            return !item.first.starts_with("projects/") && !item.first.starts_with("solutions/");
        });
        for (const char* top : {"projects", "solutions"})
            for (const auto& product : fs::directory_iterator(root->root() + "/" + top)) {
                std::error_code none;
                for (const auto& release : fs::directory_iterator(product.path() / "releases", none)) {
                    const std::string name = product.path().filename().string();
                    const std::string folder = fs::relative(release.path(), root->root()).string() + "/";
                    DWORD version = 0;
                    EXPECT_EQ(S_OK, Quor::Common::ConvertVersion::ToNumber(release.path().filename().string(),
                                                                           version));
                    if (!fs::exists(release.path() / "S_OK"))
                        std::erase_if(actual,
                                      [&](const auto& item) { return item.first.starts_with(folder); });
                    else if (top == std::string("projects"))
                        expected.merge(
                            QuorTest::ExpectedProjectInstall(description, content.path(), name, version));
                    else
                        expected.merge(QuorTest::ExpectedSolutionInstall(description, content.path(), name,
                                                                         version, "en_US"));
                }
            }
        return QuorTest::SnapshotDifference(expected, actual);
    }

    // Kills a kernel running `uninstall` at each instant in turn, the tree put back before each,
    // then starts a new one and asks it for each of `validations`. `folders`: the release folders
    // the uninstall removes.
    void Sweep(const Request& uninstall, const std::vector<std::string>& folders,
               const std::vector<Request>& validations) {
        InstallTesting::WholeFolders whole;
        for (const std::string& folder : folders)
            whole[folder] = InstallTesting::ReleaseFolderContents(folder);
        for (const char* top : {"projects", "solutions"})
            fs::copy(root->root() + "/" + top, saved.path() + "/" + top, fs::copy_options::recursive);

        // One whole uninstall gives the span the instants are spread over.
        Restore();
        StartKernel();
        if (HasFatalFailure()) return;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(S_OK, Ask(uninstall));
        const auto span = std::chrono::steady_clock::now() - start;
        for (const std::string& folder : folders) ASSERT_FALSE(fs::exists(folder)) << folder;
        Kill();

        // Kills the kernel and judges what it left; then a new kernel's start and the validations
        // over it. deleting: the kill landed while a release folder was deleted.
        const auto killAndJudge = [&](bool& deleting) {
            Kill();
            EXPECT_EQ("", InstallTesting::LeftInPart(root->root(), whole, deleting));
            StartKernel();  // its start sweeps temp
            if (HasFatalFailure()) return;
            EXPECT_TRUE(fs::is_empty(root->root() + "/temp"));
            EXPECT_EQ("", InstallTesting::ReleaseFoldersWithoutManifests(root->root()));
            for (const Request& validation : validations) EXPECT_EQ(S_OK, Ask(validation));
            Kill();
            EXPECT_EQ("", Differences());
        };
        int during = 0;
        for (int i = 0; i < kInstants; ++i) {
            const auto instant =
                std::chrono::duration_cast<std::chrono::microseconds>(span * i / (kInstants - 1));
            SCOPED_TRACE("killed " + std::to_string(instant.count()) + " us into the uninstall");
            Restore();
            StartKernel();
            if (HasFatalFailure()) return;
            QuorTest::KernelClient client(port);
            ASSERT_TRUE(client.Request([&](IAppToOrvane& s) { uninstall(s, ++m_Id); }));
            std::this_thread::sleep_for(instant);  // the kill point, not an order
            bool deleting = false;
            killAndJudge(deleting);
            if (HasFatalFailure()) return;
            during += deleting;
        }
        std::printf(
            "kills at %d instants over %lld us, %d of them during a release folder's deletion\n", kInstants,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(span).count()),
            during);

        // Where the timed instants fall depends on how the machine runs the kernel: one more kill
        // is placed by the tree itself, as soon as a release folder is seen on its way out.
        bool placed = false;
        int attempt = 1;
        for (; attempt <= kPlacedAttempts && !placed; ++attempt) {
            SCOPED_TRACE("killed once a release folder was seen on its way out, attempt " +
                         std::to_string(attempt));
            Restore();
            StartKernel();
            if (HasFatalFailure()) return;
            QuorTest::KernelClient client(port);
            ASSERT_TRUE(client.Request([&](IAppToOrvane& s) { uninstall(s, ++m_Id); }));
            // Looks without pause (a look is a few listings, the deletion thousands of unlinks)
            // until a folder is on its way out, all are gone, or the kernel answered.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            bool answered = false;
            while (!answered && !OnItsWayOut(folders) && !Gone(folders)) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE()
                        << "the uninstall neither answered nor removed a release folder in 5 minutes";
                    Kill();
                    return;
                }
                pollfd ready{client.Fd(), POLLIN, 0};
                if (::poll(&ready, 1, 0) > 0) {
                    const auto call = client.Next(1000);
                    answered = !call || call->operation != "RequestProgress";
                }
            }
            killAndJudge(placed);
            if (HasFatalFailure()) return;
        }
        if (placed)
            std::printf("the kill placed by the tree landed in the deletion at attempt %d\n", attempt - 1);
        EXPECT_TRUE(placed) << "no kill landed while a release folder was deleted in " << kPlacedAttempts
                            << " attempts";
    }
    // A folder lies in temp/ or, under a temporary name, beside one of `folders`. A folder that
    // goes while it is listed ends its listing.
    bool OnItsWayOut(const std::vector<std::string>& folders) const {
        const auto holds = [](const fs::path& folder, const auto& match) {
            std::error_code error;
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
                if (it->is_directory(error) && match(it->path().filename().string())) return true;
            return false;
        };
        if (holds(root->root() + "/temp", [](const std::string&) { return true; })) return true;
        for (const std::string& folder : folders)
            if (holds(fs::path(folder).parent_path(), Quor::Common::IsTemporaryName)) return true;
        return false;
    }
    bool Gone(const std::vector<std::string>& folders) const {
        return std::none_of(folders.begin(), folders.end(),
                            [](const std::string& f) { return fs::exists(f); });
    }

    ContentDescription description;
    QuorTest::TempDir saved{"savedtree"};
    DWORD m_Id = 10;
};

TEST_F(KilledUninstallTest, AProjectReleaseKilledAtAnyMomentIsLeftWholeOrGoneAndTheProjectValidates) {
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Install({"InstallProjectRelease", "game", "1.0.0.1"}));
    ASSERT_NO_FATAL_FAILURE(Install({"InstallProjectRelease", "game", "1.0.0.2"}));
    Sweep([](IAppToOrvane& s, DWORD id) { s.UninstallProjectReleaseRequest(0, id, "game", kGame2); },
          {Release("projects", "game", "1.0.0.2")},
          {[](IAppToOrvane& s, DWORD id) { s.ValidateProjectRequest(0, id, "game"); }});
}

// The solution release goes with game 1.0.0.2, which only it lists.
TEST_F(KilledUninstallTest, ASolutionReleaseKilledAtAnyMomentIsLeftWholeOrGoneAndTheSolutionValidates) {
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Install({"InstallSolutionRelease", "suite", "2.0.0.1", "en_US"}));
    ASSERT_NO_FATAL_FAILURE(Install({"InstallSolutionRelease", "suite", "2.0.0.2", "en_US"}));
    Sweep([](IAppToOrvane& s, DWORD id) { s.UninstallSolutionReleaseRequest(0, id, "suite", kSuite2); },
          {Release("projects", "game", "1.0.0.2"), Release("solutions", "suite", "2.0.0.2")},
          {[](IAppToOrvane& s, DWORD id) { s.ValidateProjectRequest(0, id, "game"); },
           [](IAppToOrvane& s, DWORD id) { s.ValidateSolutionRequest(0, id, "suite"); }});
}

}  // namespace
}  // namespace OrvaneTest
