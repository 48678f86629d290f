#pragma once
// The answer to one request to a kernel program started by a test, its progress reports passed
// over. Waits at most two minutes for it. Not thread-safe (one client at a time).
#include <chrono>
#include <cstdint>
#include <functional>

#include "kernel/testing/KernelClient.h"

namespace OrvaneTest {

// The answer to one request to the kernel on port: "not sent" when it could not be sent, "no
// answer" after two minutes without one.
inline QuorTest::RecordedCall AnswerTo(
    uint16_t port, const std::function<void(Quor::OrvaneProtocol::IAppToOrvane&)>& request) {
    QuorTest::KernelClient client(port);
    if (!client.Request(request)) return QuorTest::RecordedCall("not sent", 0, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end)
        if (const auto call = client.Next(1000); call && call->operation != "RequestProgress") return *call;
    return QuorTest::RecordedCall("no answer", 0, 0);
}

}  // namespace OrvaneTest
