#pragma once
// Test helper: runs a call that a fault could leave blocked for good on a thread of its own and
// waits for it up to a minute, so that such a fault fails its test instead of stopping the run.
// A call still blocked then is reported as a failure (`what`), and the test's process ends at once
// with what it printed flushed: nothing could wake the call, and the objects it uses must not be
// destroyed under it. Each test case runs in a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace QuorTest {

template <class Call>
void RunOrFailWhenBlocked(const char* what, Call&& call) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread runner([&call, ended] {
        call();
        ended->set_value();
    });
    if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) {
        runner.join();
        return;
    }
    ADD_FAILURE() << what << " is still blocked after a minute";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace QuorTest
