// One kernel at a time: stopping a running kernel process, asking before ending other kernels and
// waiting for what an ended one held, and the replay hand-off file. These tests start and kill
// processes named "Orvane" and share the kernel-process resource lock.
#include "kernel/SingleInstance.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/InstanceMarker.h"
#include "common/LocalRootFolder.h"
#include "foundation/Semaphore.h"
#include "foundation/Sockets.h"
#include "foundation/UniqueFd.h"
#include "remote/process/ProcessHelper.h"
#include "kernel/KernelThread.h"
#include "kernel/testing/TestKernel.h"
#include "platform/AnswerPolicy.h"
#include "platform/FakeShell.h"
#include "platform/ManualClock.h"
#include "protocol/Port.h"
#include "tests/kit/KernelProcess.h"
#include "tests/kit/TempDir.h"

extern char** environ;

namespace {

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTest::UseOwnInstance();
        ::setenv("ORVANE_PORT", std::to_string(QuorTest::PickLoopbackPort()).c_str(), 1);
        Quor::Platform::SetShellForTests(&shell);
    }
    void TearDown() override {
        Quor::Platform::SetShellForTests(nullptr);
        Vorn::Semaphore::Cleanup(Quor::Orvane::KernelThread::kInstanceMutexName);
    }
    Quor::Platform::FakeShell shell;
};

TEST_F(SingleInstance, StopKernelEndsTheRunningServer) {
    QuorTest::QuorTree tree;
    QuorTest::KernelProcess host(QUOR_KERNEL_HOST, tree.system());
    ASSERT_TRUE(host.WaitReady());
    EXPECT_TRUE(Quor::Orvane::IsKernelRunning());
    EXPECT_EQ(Quor::Orvane::FindAndTerminateExistingProcess(), S_OK);
    EXPECT_EQ(host.Wait(), 0);
    EXPECT_FALSE(Quor::Orvane::IsKernelRunning());
    // With no kernel left there is nobody to stop.
    EXPECT_LT(Quor::Orvane::FindAndTerminateExistingProcess(), 0);
}

// One server per root and instance, whatever became of the semaphore clients look for: a server
// killed outright leaves nothing that stops the next start, and while one serves a second one of
// the same root and instance (on a port of its own) does not start, also once the semaphore is gone.
TEST_F(SingleInstance, OneServerPerRootAndInstanceAndAKilledOneStopsNoStart) {
    QuorTest::QuorTree tree;
    QuorTest::KernelProcess killed(QUOR_KERNEL_HOST, tree.system());
    ASSERT_TRUE(killed.WaitReady());
    killed.Signal(SIGKILL);
    EXPECT_EQ(-1, killed.Wait());

    QuorTest::KernelProcess serving(QUOR_KERNEL_HOST, tree.system());
    ASSERT_TRUE(serving.WaitReady()) << "what the killed server left stopped the next one";
    EXPECT_TRUE(Quor::Orvane::IsKernelRunning());

    Vorn::Semaphore::Cleanup(Quor::Orvane::KernelThread::kInstanceMutexName);
    const std::string port = ::getenv("ORVANE_PORT");
    ::setenv("ORVANE_PORT", std::to_string(QuorTest::PickLoopbackPort()).c_str(), 1);
    QuorTest::KernelProcess second(QUOR_KERNEL_HOST, tree.system());
    ::setenv("ORVANE_PORT", port.c_str(), 1);
    EXPECT_FALSE(second.WaitReady()) << "a second server of the root and instance started";
    EXPECT_EQ(1, second.Wait());

    // The first one still serves its clients, which find it without the semaphore.
    EXPECT_TRUE(Quor::Orvane::IsKernelRunning());
    EXPECT_EQ(Quor::Orvane::FindAndTerminateExistingProcess(), S_OK);
    EXPECT_EQ(serving.Wait(), 0);
}

// A sleeping child whose executable is named "Orvane", in folder (a kernel of that root).
struct OrvaneChild {
    pid_t pid = -1;
    explicit OrvaneChild(const std::string& folder) {
        const std::string program = folder + "/Orvane";
        QuorTest::WriteFile(program, QuorTest::ReadFile("/bin/sleep"));
        ::chmod(program.c_str(), 0755);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("600"), nullptr};
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    bool Alive() const {
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
    }
    ~OrvaneChild() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST_F(SingleInstance, PromptAnswersDecideWhetherOtherKernelsEnd) {
    QuorTest::QuorTree tree;
    OrvaneChild child(tree.system());
    ASSERT_GT(child.pid, 0);
    // Wait until the child runs its own executable (the spawn returns before the exec is seen).
    for (int i = 0; i < 2000 && !Quor::Common::ProcessHelper::CountProcessesByName("Orvane", Quor::Orvane::OwnRootScope()); ++i)
        ::usleep(1000);
    Quor::Platform::SetScriptedAnswers({1, 0});

    EXPECT_FALSE(Quor::Orvane::PromptToKillOtherInstances());
    EXPECT_TRUE(child.Alive());

    EXPECT_TRUE(Quor::Orvane::PromptToKillOtherInstances());
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(shell.Calls().size(), 2u);
}

// A listener on the loopback port, as a kernel's server holds it.
Vorn::UniqueFd ListenOnKernelPort() {
    Vorn::UniqueFd listener(Vorn::Sockets::Create());
    Vorn::Sockets::Socket socket = listener.Get();
    EXPECT_TRUE(Vorn::Sockets::Bind(socket, INADDR_LOOPBACK, Quor::OrvaneProtocol::GetOrvanePort()) &&
                Vorn::Sockets::Listen(socket, 8));
    return listener;
}

// What an ended kernel still holds while its last threads end: the instance marker, then the port.
// The wait looks again until both are free, and gives up once its time is up.
TEST_F(SingleInstance, TheWaitForAnEndedKernelEndsWhenMarkerAndPortAreFreeOrItsTimeIsUp) {
    QuorTest::QuorTree tree;
    Quor::Common::InstanceMarker marker;
    ASSERT_EQ(marker.Take(), Quor::Common::InstanceMarker::Result::kTaken);
    Vorn::UniqueFd listener = ListenOnKernelPort();
    Quor::Platform::ManualClock clock;
    const unsigned others = clock.Waiters();
    // The wait is asleep on the clock (one that ended never comes back to it).
    const auto asleep = [&] { return clock.AwaitWaitersFor(others + 1, 10000); };
    std::atomic<int> freed{-1};

    std::thread wait([&] { freed = Quor::Orvane::WaitForInstanceToBeFree(10000); });
    EXPECT_TRUE(asleep()) << "the wait ended while the marker was held";
    marker.Release();
    clock.AdvanceMilliseconds(1000);
    EXPECT_TRUE(asleep() && freed.load() == -1) << "the wait ended while the port was held";
    listener.Reset();
    clock.AdvanceMilliseconds(1000);
    wait.join();
    EXPECT_EQ(1, freed.load());

    freed = -1;
    listener = ListenOnKernelPort();
    std::thread bounded([&] { freed = Quor::Orvane::WaitForInstanceToBeFree(10000); });
    EXPECT_TRUE(asleep());
    clock.AdvanceMilliseconds(9000);
    EXPECT_TRUE(asleep() && freed.load() == -1) << "the wait gave up before its time";
    clock.AdvanceMilliseconds(1000);
    bounded.join();
    EXPECT_EQ(0, freed.load());
}

TEST_F(SingleInstance, ReplayPathLandsByteForByteInTheSignalFile) {
    QuorTest::QuorTree tree;
    const std::string path = "/tmp/My Replays/game 1.vexl";
    Quor::Orvane::SignalReplayLaunch(path);
    EXPECT_EQ(QuorTest::ReadFile(tree.root() + "vexl"), path);
    Quor::Orvane::SignalReplayLaunch("/b");  // a shorter path replaces the longer one whole
    EXPECT_EQ(QuorTest::ReadFile(tree.root() + "vexl"), "/b");
}

}  // namespace
