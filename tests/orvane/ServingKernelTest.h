#pragma once
// Fixture of the end-to-end tests that talk to one kernel program serving requests: StartKernel
// starts it without an update of its own and waits until it serves on the test's port; TearDown
// ends it (killed and reaped) before the root and the server go. CancelAtEachPoint and
// ExpectSucceeds drive one operation of that kernel through the test's client connection.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/testing/KernelClient.h"
#include "protocol/PacketType.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/kit/orvane/OrvaneRun.h"
#include "tests/orvane/OrvaneTest.h"

namespace OrvaneTest {

class ServingKernelTest : public OrvaneTest {
protected:
    // Asks the kernel for one operation under the request id it is given.
    using Request = std::function<void(Quor::OrvaneProtocol::IAppToOrvane&, DWORD id)>;

    void TearDown() override {
        kernel.reset();
        OrvaneTest::TearDown();
    }
    void StartKernel() {
        kernel = std::make_unique<QuorTest::OrvaneRun>(*root,
                                                       std::vector<std::string>{"-noupdate", "-tsr", "noop"});
        ASSERT_TRUE(WaitServing(*kernel, port)) << kernel->Stderr();
    }

    // One run of the operation for each of `points` (lines it logs, in order), the tree first put
    // back by `restore`: once the kernel logs the point it is paused while `wrong` looks at the
    // tree (what a kill there would leave), then let go and cancelled, and `wrong` looks again
    // after the answer. Expects `wrong` to find nothing each time, each answer to be E_ABORT or
    // S_OK (the operation ended first), and one Cancel at least to land. The runs take request ids
    // from `id` on, and leave it at the next unused one.
    void CancelAtEachPoint(const std::vector<std::string>& points, const std::function<void()>& restore,
                           const Request& request, const std::function<std::string()>& wrong, DWORD& id) {
        ASSERT_GT(kernel->pid(), 0);
        int cancelled = 0;
        for (const std::string& point : points) {
            SCOPED_TRACE(point);
            restore();
            const std::streamoff logged = LogSize();
            QuorTest::KernelClient client(port);
            ASSERT_TRUE(client.Request([&](Quor::OrvaneProtocol::IAppToOrvane& s) { request(s, id); }));
            ASSERT_TRUE(WaitForLogLine(logged, point)) << "the operation never logged it";
            // Paused: what a kill now would leave.
            ASSERT_EQ(0, ::kill(kernel->pid(), SIGSTOP));
            const std::string paused = wrong();
            ASSERT_EQ(0, ::kill(kernel->pid(), SIGCONT));
            EXPECT_EQ("", paused) << "paused";
            ASSERT_TRUE(client.Send(QuorTest::RawRequest(12, id, Quor::OrvaneProtocol::PACKET_TYPE_CANCEL)));
            const auto answer = client.Answer(300000);
            ASSERT_TRUE(answer.has_value()) << "no answer";
            EXPECT_TRUE(answer->hr == E_ABORT || answer->hr == S_OK) << std::hex << answer->hr;
            cancelled += answer->hr == E_ABORT;
            EXPECT_EQ("", wrong()) << "after the cancel";
            ++id;
        }
        EXPECT_LT(0, cancelled) << "no Cancel landed while the operation ran";
    }

    // Runs the operation to its end under request `id` and expects it to succeed.
    void ExpectSucceeds(const Request& request, DWORD id) {
        QuorTest::KernelClient client(port);
        ASSERT_TRUE(client.Request([&](Quor::OrvaneProtocol::IAppToOrvane& s) { request(s, id); }));
        const auto answer = client.Answer(300000);
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(S_OK, answer->hr);
    }

    std::unique_ptr<QuorTest::OrvaneRun> kernel;
};

}  // namespace OrvaneTest
