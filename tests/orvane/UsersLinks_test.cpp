// The user's symbolic links in a project release's deploy folder (the program's working folder), at
// names no release lists: one to a file and one to a folder, both outside {root}; beside them a
// named pipe and a socket. The resident kernel program updates a solution whose project release
// holds them, as a client asks: when the release folder moves to the target's name they go with
// it; when it cannot move (an install of the target, cancelled while a fetch is held, left a
// partial folder there) and is copied instead, they stay where they are. Either way the update
// succeeds, nothing of them is removed, followed or opened, and what the links point to is
// untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ConvertVersion.h"
#include "kernel/testing/KernelClient.h"
#include "protocol/PacketType.h"
#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/orvane/ServingKernelTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;
using Quor::OrvaneProtocol::IAppToOrvane;
using QuorTest::KernelClient;

constexpr DWORD kP2First = 0x00000001;      // 0.0.0.1
constexpr DWORD kP1 = 0x00000002;           // 0.0.0.2
constexpr DWORD kP2Target = 0x00000003;     // 0.0.0.3
constexpr DWORD kSuiteFirst = 0x01000001;   // 1.0.0.1
constexpr DWORD kSuiteTarget = 0x01000003;  // 1.0.0.3
const HRESULT kAborted = static_cast<HRESULT>(0x80004004u);

std::string Dotted(DWORD version) {
    return Quor::Common::ConvertVersion::ToString(version);
}

constexpr int kAnswerMs = 120000;  // the longest wait for the next report or answer

// What stands at and below path, by lstat: links with their targets, files with their bytes,
// folders with their modification time (a name made and removed again through a link shows),
// named pipes and sockets as such (never opened).
std::string StateOf(const std::string& path) {
    std::string state;
    const auto add = [&state](const fs::path& at) {
        struct stat status {};
        if (::lstat(at.c_str(), &status) != 0) {
            state += at.string() + " missing\n";
        } else if (S_ISLNK(status.st_mode)) {
            state += at.string() + " -> " + fs::read_symlink(at).string() + "\n";
        } else if (S_ISDIR(status.st_mode)) {
            state += at.string() + "/ written at " + std::to_string(status.st_mtim.tv_sec) + "." +
                     std::to_string(status.st_mtim.tv_nsec) + "\n";
        } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
            state += at.string() + (S_ISFIFO(status.st_mode) ? " is a named pipe\n" : " is a socket\n");
        } else {
            state += at.string() + " holds " + QuorTest::ReadFile(at) + "\n";
        }
    };
    add(path);
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(path)))
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            add(it->path());
    return state;
}

struct Road {
    const char* name;
    bool partialTarget;  // an install of p2's target, cancelled, left its folder
    DWORD linksStayIn;   // the release of p2 whose deploy folder holds the links afterwards
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}
std::string RoadName(const ::testing::TestParamInfo<Road>& road) {
    return road.param.name;
}

class UsersLinksTest : public ServingKernelTest, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        ServingKernelTest::SetUp();
        ASSERT_TRUE(server.started());
        root = std::make_unique<QuorTest::OrvaneRoot>(server.baseUrl());
    }
    void TearDown() override {
        kernel.reset();  // killed and reaped before the server stops
        server.Stop();
        ServingKernelTest::TearDown();
    }

    // p2 0.0.0.1 and 0.0.0.3 (one file kept, one changed, one dropped, one new), p1 0.0.0.2, and
    // solution s1 whose 1.0.0.1 takes p1 0.0.0.2 and p2 0.0.0.1, and 1.0.0.3 p1 0.0.0.2 and p2 0.0.0.3.
    void ServeContent() {
        auto& p2 = description.AddProject("p2");
        auto& first = p2.AddRelease(kP2First, {"xx"});
        first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
        first.AddFile("game.cfg", 0, "volume = 5\n");
        first.AddFile("data/level1.dat", 0, "level one, first");
        first.AddFile("data/old.dat", 0, "only in the first release");
        const auto kept = first.files[0];
        auto& target = p2.AddRelease(kP2Target, {"xx"});  // `first` may move
        target.files.push_back(kept);
        target.AddFile("game.cfg", 0, "volume = 6\n");
        target.AddFile("data/level1.dat", 0, "level one, second");
        target.AddFile("data/level2.dat", 0x04, "level two, fetched compressed");
        description.AddProject("p1")
            .AddRelease(kP1, {"xx"})
            .AddFile("tools/p1.txt", 0, "the first project's");
        auto& s1 = description.AddSolution("s1");
        for (const auto& [version, p2Release] :
             {std::pair{kSuiteFirst, kP2First}, std::pair{kSuiteTarget, kP2Target}}) {
            auto& release = s1.AddRelease(version, {"xx"});
            release.projects = {{"p1", kP1, 2, 0}, {"p2", p2Release, 1, 0}};
            release.configurations = {{"en_US", {"p1", "p2"}}};
        }
        std::string error;
        ASSERT_TRUE(Quor::Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
        server.ServeFolder(content.path());
    }
    HRESULT Ask(const std::function<void(IAppToOrvane&)>& request) {
        KernelClient client(port);
        if (!client.Request(request)) return static_cast<HRESULT>(0xDEADBEEFu);
        const auto answer = client.Answer(kAnswerMs);
        return answer ? answer->hr : static_cast<HRESULT>(0xDEADBEEFu);
    }
    // The kernel's ERROR and WARNING lines past the first `from` bytes of its log.
    std::string Problems(size_t from) const {
        const std::string text = Log();
        std::istringstream log(text.substr(std::min(from, text.size())));
        std::string problems;
        for (std::string line; std::getline(log, line);)
            if (line.rfind("(  ERROR)", 0) == 0 || line.rfind("(WARNING)", 0) == 0) problems += line + "\n";
        return problems;
    }
    std::string Release(DWORD version) const {
        return root->root() + "/projects/p2/releases/" + Dotted(version);
    }

    // Installs p2's target while every fetch of its files is held, and cancels it once one is
    // asked for: the install ends cancelled with the target's folder partly made.
    void LeavePartialTarget() {
        const std::string served = "/quor/projects/p2/releases/" + Dotted(kP2Target) + "/";
        std::vector<std::string> held;
        for (const char* folder : {"files", "packages"}) {
            std::error_code error;
            for (fs::recursive_directory_iterator it(content.path() + served + folder, error), end;
                 !error && it != end; it.increment(error))
                if (it->is_regular_file())
                    held.push_back("/" + fs::relative(it->path(), content.path()).string());
        }
        ASSERT_FALSE(held.empty());
        for (const std::string& path : held)
            server.SetResponse(path, {.stallBeforeHeaders = QuorTest::kStallUntilStop});
        const size_t before = server.requests().size();
        KernelClient client(port);
        ASSERT_TRUE(
            client.Request([](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 7, "p2", kP2Target); }));
        bool asked = false;
        for (int i = 0; i < 6000 && !asked; ++i) {
            const auto requests = server.requests();
            for (size_t r = before; r < requests.size() && !asked; ++r)
                asked = std::find(held.begin(), held.end(), requests[r].path) != held.end();
            if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(asked) << "no file of the target was asked for";
        ASSERT_TRUE(client.Send(QuorTest::RawRequest(12, 7, Quor::OrvaneProtocol::PACKET_TYPE_CANCEL)));
        const auto answer = client.Answer(kAnswerMs);
        ASSERT_TRUE(answer.has_value()) << "the cancelled install was not answered";
        ASSERT_EQ(kAborted, answer->hr);
        ASSERT_TRUE(fs::exists(Release(kP2Target) + "/releasemanifest"));
        ASSERT_FALSE(fs::exists(Release(kP2Target) + "/S_OK"));
        server.ServeFolder(content.path());  // sound again
    }

    ContentDescription description;
    QuorTest::ScriptedHttpServer server;
    QuorTest::TempDir canary{"canary"};
};

TEST_P(UsersLinksTest, ASolutionUpdateKeepsThemAndSucceeds) {
    const Road road = GetParam();
    ServeContent();
    if (HasFatalFailure()) return;
    StartKernel();
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, "p2", kP2First); }));
    ASSERT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 2, "p1", kP1); }));
    ASSERT_EQ(S_OK, Ask([](IAppToOrvane& k) {
                  k.InstallSolutionReleaseRequest(0, 3, "s1", kSuiteFirst, "en_US");
              }));

    QuorTest::WriteFile(canary.path() + "/user.cfg", "the user's own settings");
    QuorTest::WriteFile(canary.path() + "/saves/slot1.sav", "the user's saved game");
    const std::string deploy = Release(kP2First) + "/deploy";
    ASSERT_EQ(0, ::symlink((canary.path() + "/user.cfg").c_str(), (deploy + "/link-732.cfg").c_str()));
    ASSERT_EQ(0, ::symlink((canary.path() + "/saves").c_str(), (deploy + "/saves").c_str()));
    ASSERT_EQ(0, ::mknod((deploy + "/game.fifo").c_str(), S_IFIFO | 0600, 0));
    ASSERT_EQ(0, ::mknod((deploy + "/helper.sock").c_str(), S_IFSOCK | 0600, 0));
    const std::string canaryBefore = StateOf(canary.path());
    if (road.partialTarget) LeavePartialTarget();
    if (HasFatalFailure()) return;

    const size_t logged = Log().size();
    EXPECT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.UpdateSolutionRequest(0, 4, "s1", "en_US"); }))
        << Problems(logged);

    const std::string kept = Release(road.linksStayIn) + "/deploy";
    EXPECT_EQ(kept + "/link-732.cfg -> " + canary.path() + "/user.cfg\n", StateOf(kept + "/link-732.cfg"));
    EXPECT_EQ(kept + "/saves -> " + canary.path() + "/saves\n", StateOf(kept + "/saves"));
    EXPECT_EQ(kept + "/game.fifo is a named pipe\n", StateOf(kept + "/game.fifo"));
    EXPECT_EQ(kept + "/helper.sock is a socket\n", StateOf(kept + "/helper.sock"));
    EXPECT_EQ(canaryBefore, StateOf(canary.path())) << "what a link points to changed";
    EXPECT_TRUE(fs::exists(root->root() + "/solutions/s1/releases/" + Dotted(kSuiteTarget) + "/S_OK"));
    EXPECT_TRUE(fs::exists(Release(kP2Target) + "/S_OK"));
    std::map<std::string, std::string> released;
    for (const auto& file : description.projects[0].FindRelease(kP2Target)->files)
        released[file.name] = file.bytes;
    EXPECT_EQ(released, QuorTest::RegularFilesBelow(Release(kP2Target) + "/deploy"));
}

INSTANTIATE_TEST_SUITE_P(Roads, UsersLinksTest,
                         ::testing::Values(Road{"moved", false, kP2Target},
                                           Road{"copied_over_a_cancelled_install", true, kP2First}),
                         RoadName);

}  // namespace
}  // namespace OrvaneTest
