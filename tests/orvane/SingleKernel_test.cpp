// One kernel serving at a time: "-tsr" and "stopkernel", a second kernel whose user declines to end
// the first or lets it end, a second root of the same user, a port held by another program, and
// the replay hand-off.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/ErrorCodes.h"
#include "foundation/SharedMutex.h"
#include "foundation/api/IMain.h"
#include "kernel/KernelThread.h"
#include "kernel/SingleInstance.h"
#include "kernel/testing/KernelClient.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/orvane/OrvaneTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;

TEST_F(OrvaneTest, AResidentKernelServesUntilStopKernel) {
    ServeNothing();
    QuorTest::OrvaneRun resident(*root, {"-noupdate", "-tsr", "noop"});
    ASSERT_TRUE(WaitServing(resident, port)) << resident.Stderr();  // the command is done; the server still serves
    std::string errors;
    EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "stopkernel"}, {}, &errors)) << errors;
    EXPECT_EQ(0, resident.Wait());
    EXPECT_FALSE(Quor::Orvane::IsKernelRunning());
}

TEST_F(OrvaneTest, ASecondKernelWhoseUserDeclinesLeavesTheFirstServing) {
    ServeNothing();
    QuorTest::OrvaneRun resident(*root, {"-noupdate", "-tsr", "noop"});
    ASSERT_TRUE(WaitServing(resident, port)) << resident.Stderr();
    std::string errors;
    EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "noop"}, {{"ORVANE_ANSWERS", "1"}}, &errors)) << errors;
    EXPECT_TRUE(resident.Running());
    EXPECT_TRUE(Quor::Orvane::IsKernelRunning());  // its semaphore was left alone
    EXPECT_TRUE(Answers(port));
    EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "stopkernel"}));
    EXPECT_EQ(0, resident.Wait());
}

// Each second start ends the kernel that serves ("Ok") and then serves itself, however long the
// ended kernel's threads (one per connected client among them) take to wind down; the next start
// ends that one in turn.
TEST_F(OrvaneTest, ASecondKernelThatEndsTheFirstServesInItsPlace) {
    ServeNothing();
    const std::vector<std::string> resident{"-noupdate", "-tsr", "noop"};
    auto serving = std::make_unique<QuorTest::OrvaneRun>(*root, resident);
    ASSERT_TRUE(WaitServing(*serving, port)) << serving->Stderr();
    constexpr int kTries = 100;
    constexpr int kClients = 16;
    std::vector<std::string> failures;
    for (int i = 0; i < kTries; ++i) {
        std::vector<std::unique_ptr<QuorTest::KernelClient>> clients;
        for (int c = 0; c < kClients; ++c) clients.push_back(std::make_unique<QuorTest::KernelClient>(port));
        auto next = std::make_unique<QuorTest::OrvaneRun>(
            *root, resident, QuorTest::OrvaneRun::Environment{{"ORVANE_ANSWERS", "0"}});
        // The kernel that served is ended first: until then, it answers.
        EXPECT_EQ(-1, serving->Wait(60)) << "try " << i << ": the kernel that served was not ended";
        EXPECT_EQ(SIGKILL, serving->TermSignal()) << "try " << i;
        if (WaitAnswering(*next, port)) {
            serving = std::move(next);
            continue;
        }
        const int status = next->Wait();
        failures.push_back("try " + std::to_string(i) + ": exit " + std::to_string(status) + "\n" +
                           next->Stderr() + Log());
        serving = std::make_unique<QuorTest::OrvaneRun>(*root, resident);
        ASSERT_TRUE(WaitServing(*serving, port)) << serving->Stderr();
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kTries
                                  << " second kernels did not serve; the first:\n"
                                  << failures.front();
    EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "stopkernel"}));
    EXPECT_EQ(0, serving->Wait());
}

// Kernels of one user and instance share the port, whatever their root folder: a second root's
// start says that another kernel holds it, and leaves alone the semaphore by which clients outside
// any root find the kernel that serves.
TEST_F(OrvaneTest, ASecondRootOfTheUserCannotServeBesideTheFirstAndLeavesItsSemaphore) {
    ServeNothing();
    const QuorTest::OrvaneRoot secondRoot;
    QuorTest::OrvaneRun resident(*root, {"-noupdate", "-tsr", "noop"});
    ASSERT_TRUE(WaitServing(resident, port)) << resident.Stderr();

    std::string errors;
    EXPECT_EQ(255, QuorTest::RunOrvane(secondRoot, {"-noupdate", "noop"}, {}, &errors)) << errors;
    const std::string secondLog = QuorTest::ReadFile(secondRoot.root() + "/quor_orvane.log");
    EXPECT_TRUE(Has(secondLog, "Another kernel holds port " + std::to_string(port))) << secondLog;
    EXPECT_TRUE(resident.Running());
    EXPECT_TRUE(Vorn::SharedMutex::Find(Quor::Orvane::KernelThread::kInstanceMutexName)->IsValid())
        << "the serving kernel's semaphore was removed";
    {
        const QuorTest::ScopedCwd cwd(outside.path());
        std::shared_ptr<Quor::API::IMain> client;
        ASSERT_EQ(S_OK, Quor::API::CreateMain(client));
        EXPECT_TRUE(client && (client->GetFlags() & Quor::API::IMain::FLAG_CONNECTED))
            << "a client outside any root does not find the serving kernel";
    }
    EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "stopkernel"}));
    EXPECT_EQ(0, resident.Wait());
}

TEST_F(OrvaneTest, APortHeldByAnotherProgramEndsTheRun) {
    ServeNothing();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listener, 8));

    std::string errors;
    EXPECT_EQ(255, QuorTest::RunOrvane(*root, {"-noupdate", "EnumerateInstalledProjects"}, {}, &errors));
    EXPECT_TRUE(Has(Log(), "The request server did not start")) << Log();
    EXPECT_FALSE(Has(Log(), "Another kernel holds port")) << Log();
    EXPECT_FALSE(Has(Log(), "Command Line:")) << Log();
    pollfd pending{listener, POLLIN, 0};
    EXPECT_EQ(0, ::poll(&pending, 1, 0)) << "the kernel connected to the foreign listener";
    ::close(listener);
}

TEST_F(OrvaneTest, AReplayFileGoesToTheRunningOrchestratorOrToTheLauncher) {
    Serve();
    const std::string replay = outside / "My Replays/game 1.VEXL";
    {
        auto orchestrator = Vorn::SharedMutex::Create("VORN_OSTREL_MUTEX");
        ASSERT_TRUE(orchestrator && orchestrator->IsValid());
        std::string errors;
        EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", replay}, {}, &errors)) << errors;
        EXPECT_EQ(replay, QuorTest::ReadFile(root->root() + "/vexl"));
        EXPECT_TRUE(Has(Log(), "Ostrel running, sending message and closing")) << Log();
        EXPECT_FALSE(Has(Log(), "Command Line:")) << Log();  // no request server, no command
    }
    fs::remove(root->root() + "/vexl");

    // Without the orchestrator the launcher is updated and started with the path, in its quotes.
    EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", replay}));
    EXPECT_FALSE(fs::exists(root->root() + "/vexl"));
    EXPECT_TRUE(Has(Log(), "Command Line: [updateandrun] [kiv_launcher] [KivLauncher.app] [\"" + replay + "\"]"))
        << Log();

    // Two arguments are no replay (but an unknown command, which fails).
    EXPECT_EQ(255, QuorTest::RunOrvane(*root, {"-noupdate", replay, "second"}));
    EXPECT_FALSE(Has(Log(), "Launching replay")) << Log();
    EXPECT_FALSE(fs::exists(root->root() + "/vexl"));
}

}  // namespace
}  // namespace OrvaneTest
