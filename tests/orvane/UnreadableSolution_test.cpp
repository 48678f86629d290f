// A complete solution release whose information cannot be read, against the kernel program: an
// uninstall of a project release is refused with that reason and the remedy (never in the name of a
// solution that is not known to list the release), and after a Repair the uninstall goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/orvane/OrvaneTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;

TEST_F(OrvaneTest, AnUninstallBesideAnUnreadableSolutionReleaseNamesRepairThenGoesThroughAfterIt) {
    Serve();
    ASSERT_NO_FATAL_FAILURE(InstallLauncher());
    const std::string release = LauncherRelease();
    std::string errors;
    // Marked complete, but without a solution manifest: it lists nothing anyone can read.
    const std::string suite = root->root() + "/solutions/zsuite/releases/1.0.0.1";
    fs::create_directories(suite);
    std::ofstream(suite + "/S_OK").close();

    EXPECT_EQ(255, QuorTest::RunOrvane(*root, {"-noupdate", "UninstallProjectRelease", "kiv_launcher", "0.0.0.1"},
                                       {}, &errors))
        << errors;
    EXPECT_TRUE(fs::exists(release + "/S_OK")) << "removed beside a solution release that may list it";
    EXPECT_FALSE(Has(Log(), "is part of the installed release 1.0.0.1 of solution zsuite")) << Log();
    EXPECT_TRUE(Has(Log(), "Release 0.0.0.1 of project kiv_launcher is kept: the installed release 1.0.0.1 of "
                           "solution zsuite cannot be read. Run Repair, then uninstall the release again."))
        << Log();

    EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "Repair"}, {}, &errors)) << errors;
    EXPECT_FALSE(fs::exists(suite + "/S_OK"));
    ASSERT_TRUE(fs::exists(release + "/S_OK")) << "the repair took the sound project release";
    EXPECT_EQ(0, QuorTest::RunOrvane(*root, {"-noupdate", "UninstallProjectRelease", "kiv_launcher", "0.0.0.1"}, {},
                                     &errors))
        << errors;
    EXPECT_FALSE(fs::exists(release)) << Log();
}

}  // namespace
}  // namespace OrvaneTest
