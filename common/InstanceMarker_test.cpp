// The instance marker: one holder at a time, seen by a probe that takes nothing, free again with
// its holder; and saying nothing where someone else could have made it or could change it.
#include "common/InstanceMarker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/kit/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Quor::Common::InstanceMark;
using Quor::Common::InstanceMarker;
using Quor::Common::ProbeInstanceMarker;

// The expected path has no instance suffix, so this test runs as the default instance; the first
// probe, before any Take, shows a fresh tree starts with the mark free.
TEST(InstanceMarker, OneHolderAtATimeAndAProbeTakesNothing) {
    QuorTest::QuorTree tree;
    EXPECT_EQ(tree.system() + "/quor_orvane.lock", Quor::Common::InstanceMarkerPath());
    EXPECT_EQ(InstanceMark::kFree, ProbeInstanceMarker());

    InstanceMarker first, second;
    ASSERT_EQ(InstanceMarker::Result::kTaken, first.Take());
    EXPECT_EQ(InstanceMark::kHeld, ProbeInstanceMarker());
    EXPECT_EQ(InstanceMark::kHeld, ProbeInstanceMarker());  // a probe left nothing taken
    // Both markers live in one process, yet the second Take is refused: an F_OFD_SETLK lock
    // belongs to its open file description, not to the process, so two descriptors in one process
    // conflict.
    EXPECT_EQ(InstanceMarker::Result::kBusy, second.Take());
    // A refused Take leaves the object without a descriptor, so nothing is held by it.
    EXPECT_FALSE(second.IsHeld());
    struct stat status {};
    // lstat rather than stat, so a link at the marker name would not pass as a regular file.
    ASSERT_EQ(0, ::lstat(Quor::Common::InstanceMarkerPath().c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(0600u, status.st_mode & 07777);

    // Release alone frees the mark while `first` still exists, and `second`, refused before, can
    // now take it.
    first.Release();
    EXPECT_EQ(InstanceMark::kFree, ProbeInstanceMarker());
    EXPECT_EQ(InstanceMarker::Result::kTaken, second.Take());
}

// Each case plants one condition that makes the mark untrustworthy; both the probe and Take must
// then answer kUnusable and leave nothing held.
TEST(InstanceMarker, AMarkerOthersCouldMakeOrChangeSaysNothing) {
    QuorTest::TempDir outside;
    const std::string victim = outside / "victim";
    const struct {
        const char* what;
        std::function<void(const QuorTest::QuorTree&, const std::string& marker)> plant;
    } cases[] = {
        {"a link at the name", [&](auto&, const std::string& marker) { fs::create_symlink(victim, marker); }},
        {"a folder at the name", [](auto&, const std::string& marker) { fs::create_directory(marker); }},
        {"a FIFO at the name", [](auto&, const std::string& marker) { ASSERT_EQ(0, ::mkfifo(marker.c_str(), 0600)); }},
        {"a system folder anyone may write",
         [](const QuorTest::QuorTree& tree, const std::string&) { fs::permissions(tree.system(), fs::perms::all); }},
        {"a root folder anyone may write",
         [](const QuorTest::QuorTree& tree, const std::string&) { fs::permissions(tree.root(), fs::perms::all); }},
        {"no system folder",
         [](const QuorTest::QuorTree& tree, const std::string&) { fs::rename(tree.system(), tree.root() + "gone"); }},
    };
    for (const auto& plant : cases) {
        // A new tree for every case, so one case's loosened permissions or renamed folder do not
        // carry into the next.
        QuorTest::QuorTree tree;
        plant.plant(tree, Quor::Common::InstanceMarkerPath());
        EXPECT_EQ(InstanceMark::kUnusable, ProbeInstanceMarker()) << plant.what;
        InstanceMarker marker;
        EXPECT_EQ(InstanceMarker::Result::kUnusable, marker.Take()) << plant.what;
        EXPECT_FALSE(marker.IsHeld()) << plant.what;
        // No case ever creates `victim`; had Take followed the planted link while creating the
        // file, it would exist now outside the tree. symlink_status looks at the name itself.
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << plant.what << ": the link was followed";
    }
}

}  // namespace
