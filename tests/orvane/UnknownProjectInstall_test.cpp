// An install of a project the server does not have fails, as it must, and leaves no folder of
// that project: the kernel then lists no such installed project. A project that was installed
// before keeps its folders through an install of a release the server does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/orvane/KernelAnswer.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/orvane/ServingKernelTest.h"

namespace OrvaneTest {
namespace {

using Quor::OrvaneProtocol::IAppToOrvane;
using QuorTest::RecordedCall;

constexpr HRESULT kNotOnServer = static_cast<HRESULT>(0xC1E90004);

class UnknownProjectInstallTest : public ServingKernelTest {
protected:
    // The answer to one request (its progress reports passed over).
    RecordedCall Ask(const std::function<void(IAppToOrvane&)>& request) const {
        return AnswerTo(port, request);
    }
    std::vector<std::string> InstalledProjects() {
        return Names(Ask([](IAppToOrvane& k) { k.EnumerateInstalledProjectsRequest(0, 1); }));
    }
    std::vector<std::string> InstalledSolutions() {
        return Names(Ask([](IAppToOrvane& k) { k.EnumerateInstalledSolutionsRequest(0, 1); }));
    }
    static std::vector<std::string> Names(const RecordedCall& answer) {
        EXPECT_EQ(S_OK, answer.hr) << answer.operation;
        std::vector<std::string> names = answer.list;
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(UnknownProjectInstallTest, LeavesNoFolderAndNoInstalledProject) {
    ContentDescription description;
    description.AddProject("game")
        .AddRelease(kFirst, {"xx"})
        .AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
    Serve(description);
    if (HasFatalFailure()) return;
    StartKernel();
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, "game", kFirst); }).hr);
    const std::vector<std::string> before = InstalledProjects();
    ASSERT_EQ(before, std::vector<std::string>{"game"});

    struct Case {
        const char* what;
        DWORD release;
        bool exactly;  // the answer is kNotOnServer, not only a failure
    };
    const Case cases[] = {
        {"a release named", 0x00000001, true},
        {"the newest release", 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordedCall answer =
            Ask([&c](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, "nosuch", c.release); });
        EXPECT_TRUE(FAILED(answer.hr)) << answer.operation;
        if (c.exactly) {
            EXPECT_EQ(kNotOnServer, answer.hr) << answer.operation;
        }
        EXPECT_FALSE(QuorTest::Exists(root->root() + "/projects/nosuch")) << Log();
        EXPECT_EQ(InstalledProjects(), before);
    }

    // The project installed before keeps its folders and its complete release.
    const RecordedCall other =
        Ask([](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, "game", kSecond); });
    EXPECT_TRUE(FAILED(other.hr)) << other.operation;
    EXPECT_TRUE(QuorTest::Exists(root->root() + "/projects/game/releases/1.0.0.1/S_OK"));
    EXPECT_TRUE(QuorTest::Exists(root->root() + "/projects/game/managedfiles"));
    EXPECT_EQ(InstalledProjects(), before);
}

// The same through a solution: an install of a solution the server does not have leaves no folder
// of that solution, and one whose configuration names a project the server does not have leaves
// no folder of that project; the kernel then lists neither as installed.
TEST_F(UnknownProjectInstallTest, ASolutionInstallLeavesNoFolderOfWhatTheServerDoesNotHave) {
    ContentDescription description;
    description.AddProject("tool").AddRelease(kFirst, {"xx"}).AddFile("Data/Opt.ini", 0, "one");
    auto& release = description.AddSolution("suite").AddRelease(kFirst, {"xx"});
    release.projects = {{"tool", kFirst, 0, 0}, {"ghost", kFirst, 1, 0}};
    release.configurations = {{"cfg", {"tool", "ghost"}}};
    Serve(description);
    if (HasFatalFailure()) return;
    std::filesystem::remove_all(content.path() + "/quor/projects/ghost");  // not served
    StartKernel();
    if (HasFatalFailure()) return;

    const RecordedCall unknown =
        Ask([](IAppToOrvane& k) { k.InstallSolutionReleaseRequest(0, 1, "nosuch", kFirst, "cfg"); });
    EXPECT_TRUE(FAILED(unknown.hr)) << unknown.operation;
    EXPECT_FALSE(QuorTest::Exists(root->root() + "/solutions/nosuch"));
    const RecordedCall ghost =
        Ask([](IAppToOrvane& k) { k.InstallSolutionReleaseRequest(0, 1, "suite", kFirst, "cfg"); });
    EXPECT_TRUE(FAILED(ghost.hr)) << ghost.operation;
    EXPECT_FALSE(QuorTest::Exists(root->root() + "/projects/ghost"));
    EXPECT_EQ(InstalledProjects(), std::vector<std::string>{});
    const std::vector<std::string> solutions = InstalledSolutions();
    EXPECT_EQ(std::count(solutions.begin(), solutions.end(), "nosuch"), 0);
}

}  // namespace
}  // namespace OrvaneTest
