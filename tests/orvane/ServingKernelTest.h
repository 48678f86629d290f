#pragma once
// Fixture of the end-to-end tests that talk to one kernel program serving requests: StartKernel
// starts it without an update of its own and waits until it serves on the test's port; TearDown
// ends it (killed and reaped) before the root and the server go.
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/orvane/KernelServing.h"
#include "tests/kit/orvane/OrvaneRun.h"
#include "tests/orvane/OrvaneTest.h"

namespace OrvaneTest {

class ServingKernelTest : public OrvaneTest {
protected:
    void TearDown() override {
        kernel.reset();
        OrvaneTest::TearDown();
    }
    void StartKernel() {
        kernel = std::make_unique<QuorTest::OrvaneRun>(*root, std::vector<std::string>{"-noupdate", "-tsr", "noop"});
        ASSERT_TRUE(WaitServing(*kernel, port)) << kernel->Stderr();
    }

    std::unique_ptr<QuorTest::OrvaneRun> kernel;
};

}  // namespace OrvaneTest
