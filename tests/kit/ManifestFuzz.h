#pragma once
// Fuzzing a manifest's loader: `iterations` damaged copies of a valid text (QuorTest::Mutator,
// reproducible from its seed), each written to a file of a fresh temporary folder and loaded into
// a fresh object of type M. Every load either succeeds, and the loaded object goes to `check`
// (object, damaged text, iteration), or fails with a failure the caller accepts; some damage
// leaves a loadable text, most does not. Failures name the iteration. Test code only; one thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/Log.h"
#include "common/testing/LogCapture.h"
#include "common/testing/Mutator.h"
#include "foundation/Types.h"
#include "tests/kit/TempDir.h"

namespace QuorTest {

// The failures a damaged text may give: any failing result, or E_FAIL alone.
enum class Refusal { kAnyFailure, kEFailOnly };

template <typename M, typename Check>
void FuzzLoads(const std::string& seed, uint32_t randomSeed, int iterations, Refusal refusal, Check check) {
    TempDir dir;
    LogCapture quiet(Quor::Log::USER);
    const std::string path = dir / "input";
    Mutator mutator(randomSeed);
    int loaded = 0;
    for (int i = 0; i < iterations; ++i) {
        const std::string input = mutator.Mutate(seed);
        WriteFile(path, input);
        M m;
        const HRESULT hr = m.Load(path);
        unlink(path.c_str());
        const bool refused = refusal == Refusal::kAnyFailure ? FAILED(hr) : hr == E_FAIL;
        ASSERT_TRUE(hr == S_OK || refused) << "iteration " << i << ": 0x" << std::hex << hr;
        if (hr == S_OK) {
            ++loaded;
            check(m, input, i);
        }
    }
    EXPECT_GT(loaded, 0) << "no damaged text loaded";
    EXPECT_LT(loaded, iterations) << "every damaged text loaded";
}

}  // namespace QuorTest
