// A patch or package manifest's load stops at the first line that repeats a name: what comes after
// that line is neither taken nor reported.
#include <gtest/gtest.h>

#include <string>

#include "common/testing/LogCapture.h"
#include "remote/PackageManifest.h"
#include "remote/PatchManifest.h"
#include "tests/kit/TempDir.h"

namespace {

using QuorTest::LogCapture;

template <class Manifest>
HRESULT LoadFrom(const QuorTest::TempDir& dir, const std::string& text, Manifest& manifest) {
    const std::string path = dir / "manifest";
    QuorTest::WriteFile(path, text);
    return manifest.Load(path, nullptr);
}

}  // namespace

TEST(ManifestStopsAtRepeat, NothingAfterTheRepeatedLineIsReported) {
    QuorTest::TempDir dir;
    const std::string path = dir / "manifest";
    {
        LogCapture log;
        Quor::Common::PatchManifest patch;
        EXPECT_EQ(LoadFrom(dir, "p\n0.0.0.1,0.0.0.2\na,0.0.0.1,0.0.0.2\nA,0.0.0.1,0.0.0.2\nbroken\n", patch), E_FAIL);
        EXPECT_EQ(log.Count("Duplicate entry for \"A\" while parsing \"" + path + "\" line 4."), 1u);
        EXPECT_EQ(log.Count("Failure while parsing \"" + path + "\" line 5."), 0u)
            << "the patch manifest's load went on past the repeated name at line 4";
    }
    {
        LogCapture log;
        Quor::Common::PackageManifest package;
        EXPECT_EQ(LoadFrom(dir, "PKG1\na,b,0,1,0\nA,b,1,1,0\nbroken\n", package), E_FAIL);
        EXPECT_EQ(log.Count("Failed to add a file."), 1u);
        EXPECT_EQ(log.Count("Failure while parsing \"" + path + "\" line 4."), 0u)
            << "the package manifest's load went on past the repeated name at line 3";
    }
}

// A line the patch manifest refuses alone (a name that would leave its folder) is reported and
// the load goes on; past a repeated name it is neither.
TEST(ManifestStopsAtRepeat, ARefusedLineAfterTheRepeatIsNotReported) {
    QuorTest::TempDir dir;
    const std::string path = dir / "manifest";
    LogCapture log;
    Quor::Common::PatchManifest patch;
    const std::string text =
        "p\n0.0.0.1,0.0.0.2\na,0.0.0.1,0.0.0.2\nA,0.0.0.1,0.0.0.2\n../x,0.0.0.1,0.0.0.2\n";
    EXPECT_EQ(LoadFrom(dir, text, patch), E_FAIL);
    EXPECT_EQ(log.Count("Duplicate entry for \"A\" while parsing \"" + path + "\" line 4."), 1u);
    EXPECT_EQ(log.Count("Invalid name \"../x\" while parsing \"" + path + "\" line 5."), 0u)
        << "the patch manifest's load reported a line past the repeated name at line 4";
}
