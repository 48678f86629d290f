// What loading a solution manifest holds in memory: a file within its size limit never makes the
// loader hold many times its own size, whatever its lines repeat.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "common/SolutionManifest.h"
#include "tests/kit/ManifestFileTest.h"

using Quor::Common::SolutionManifest;

namespace {

class SolutionManifestMemoryTest : public QuorTest::ManifestFileTest<SolutionManifest> {
protected:
    SolutionManifestMemoryTest() : ManifestFileTest("solutionmanifest") {}

    // The peak resident size of this process (each case runs in a process of its own), in bytes.
    static long PeakBytes() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss * 1024L;
    }
};

constexpr size_t kBody = 512 * 1024;  // well within kMaxSolutionManifestBytes

const char* const kHead = "Quor Solution Manifest\n1.0.0.0\nsln\n0.0.0.1\n";

}  // namespace

// A table of bodies of repeated lines, each refused at its second line, each within the limit.
TEST_F(SolutionManifestMemoryTest, RepeatedLinesAreRefusedWithoutHoldingThemAll) {
    struct Case {
        const char* what;
        std::string text;
    };
    std::string projects = "2000000000\n";
    while (projects.size() < kBody) projects += "a\n0.0.0.1\n0\n0\n";
    std::string configuration = "1\na\n0.0.0.1\n0\n0\n1\nc\n0\n4294967295\n";
    configuration.append(kBody, '\n');
    const Case cases[] = {
        {"one project named again and again", kHead + projects},
        {"a configuration naming the empty name again and again", kHead + configuration},
    };
    for (const Case& c : cases) {
        const long before = PeakBytes();
        EXPECT_EQ(LoadText(c.text), E_FAIL) << c.what;
        const long grown = PeakBytes() - before;
        EXPECT_LT(grown, static_cast<long>(16 * c.text.size()))
            << c.what << ": loading " << c.text.size() << " bytes raised the peak by " << grown << " bytes";
    }
}
