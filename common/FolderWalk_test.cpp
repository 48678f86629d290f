/*
 * Tests WalkFolder and WalkFolderByKind on a small tree in a temporary folder. They check the
 * order and completeness of visits, the visitor's kSkipContents and kStop, and the errors from
 * calls failed through FaultInjectingFileSystem. They also check a by-kind walk that makes no stat
 * calls, and a deep tree under a lowered descriptor limit. Faults reach the walk only through
 * Vorn::ScopedOsContext, which points Vorn::Os().files at the injecting file system for its scope.
 * Every test uses the fixture's tree: one file each in root, sub and sub/deeper, plus a link to a
 * folder outside root.
 */
#include "common/FolderWalk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "tests/kit/TempDir.h"

namespace Quor::Common {
namespace {

class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // canonical resolves any link in the temporary folder's path, so the paths the walk builds
        // equal the root-based strings exactly.
        root = std::filesystem::canonical(dir.path()).string() + "/tree";
        QuorTest::WriteFile(root + "/a.txt", "a");
        QuorTest::WriteFile(root + "/sub/b.txt", "b");
        QuorTest::WriteFile(root + "/sub/deeper/c.txt", "c");
        QuorTest::WriteFile(dir / "outside/d.txt", "d");
        // The link's target holds d.txt, so a walk that followed links would also report
        // "link/d.txt".
        ASSERT_EQ(::symlink((dir / "outside").c_str(), (root + "/link").c_str()), 0);
    }
    QuorTest::TempDir dir;
    std::string root;
};

// Every entry once, a folder's contents right after it, links as links (never entered).
TEST_F(FolderWalkTest, VisitsEachEntryOnceDepthFirstWithoutFollowingLinks) {
    std::vector<std::string> seen;
    std::set<std::string> links;
    const int error = WalkFolder(root, true, [&](const FolderEntry& entry) {
        seen.push_back(entry.relative);
        EXPECT_EQ(entry.path, root + "/" + entry.relative);
        // depth equals the number of slashes in relative; for example, "sub/deeper/c.txt" has 2.
        EXPECT_EQ(entry.depth, static_cast<int>(std::count(entry.relative.begin(), entry.relative.end(), '/')));
        if (S_ISLNK(entry.status.st_mode)) links.insert(entry.relative);
        return WalkStep::kContinue;
    });
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
              (std::set<std::string>{"a.txt", "link", "sub", "sub/b.txt", "sub/deeper", "sub/deeper/c.txt"}));
    // Six visits against six distinct names means no entry was visited twice.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(links, std::set<std::string>{"link"});
    // Gives a name's index in visit order, used to show that a folder comes before its contents.
    const auto at = [&](const std::string& name) { return std::find(seen.begin(), seen.end(), name) - seen.begin(); };
    EXPECT_LT(at("sub"), at("sub/b.txt"));
    EXPECT_LT(at("sub/deeper"), at("sub/deeper/c.txt"));

    // Skipped contents stay unvisited; a stop ends the walk at once; a flat walk stays on top.
    seen.clear();
    EXPECT_EQ(WalkFolder(root, true, [&](const FolderEntry& entry) {
                  seen.push_back(entry.relative);
                  return entry.relative == "sub" ? WalkStep::kSkipContents : WalkStep::kContinue;
              }),
              0);
    // sub itself is visited, but b.txt and deeper below it are not.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), (std::set<std::string>{"a.txt", "link", "sub"}));
    unsigned visits = 0;
    // The first entry returns kStop, so the count stays 1 and the result is 0 rather than an
    // error.
    EXPECT_EQ(WalkFolder(root, true, [&](const FolderEntry&) { return ++visits, WalkStep::kStop; }), 0);
    EXPECT_EQ(visits, 1u);
    visits = 0;
    EXPECT_EQ(WalkFolder(root, false, [&](const FolderEntry& entry) {
                  EXPECT_EQ(entry.depth, 0);
                  return ++visits, WalkStep::kContinue;
              }),
              0);
    // A flat walk sees only a.txt, link and sub.
    EXPECT_EQ(visits, 3u);
}

// A folder that cannot be opened or listed, or an entry that cannot be looked at, ends the walk
// with the call's errno: never a shorter listing taken for the whole one.
TEST_F(FolderWalkTest, AFailedCallEndsTheWalkWithItsError) {
    using QuorTest::FileCall;
    using QuorTest::PathMatch;
    struct Case {
        const char* what;
        FileCall call;
        PathMatch path;
    } cases[] = {
        {"the walked folder cannot be opened", FileCall::OpenForRead, PathMatch::Exactly(root)},
        {"a subfolder cannot be opened", FileCall::OpenForRead, PathMatch::Exactly(root + "/sub")},
        {"a subfolder cannot be listed", FileCall::Read, PathMatch::Exactly(root + "/sub/deeper")},
        {"an entry cannot be looked at", FileCall::Stat, PathMatch::Exactly(root + "/sub/b.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuorTest::FaultInjectingFileSystem faults;
        // The rule fails one matching call with EIO. Failed(rule) == 1 confirms that the walk made
        // that exact call and returned its error.
        const size_t rule = faults.Fail(c.call, c.path, EIO);
        Vorn::ScopedOsContext os({.files = &faults});
        EXPECT_EQ(WalkFolder(root, true, [](const FolderEntry&) { return WalkStep::kContinue; }), EIO);
        EXPECT_EQ(faults.Failed(rule), 1u);
    }
    // No fault is installed here: the real open of a missing folder gives ENOENT.
    EXPECT_EQ(WalkFolder(root + "/missing", true, [](const FolderEntry&) { return WalkStep::kContinue; }), ENOENT);
}

// The walk by kind visits what the walk does, each entry with its kind, and looks at none of them.
TEST_F(FolderWalkTest, AWalkByKindVisitsTheSameEntriesWithTheirKindsWithoutLookingAtThem) {
    std::map<std::string, mode_t> looked, listed;
    EXPECT_EQ(WalkFolder(root, true,
                         [&](const FolderEntry& entry) {
                             // Only the kind bits of the full lstat are kept, to compare with what
                             // the by-kind walk reports.
                             looked[entry.relative] = entry.status.st_mode & S_IFMT;
                             return WalkStep::kContinue;
                         }),
              0);
    QuorTest::FaultInjectingFileSystem faults;
    // Every Stat below root would fail with EIO. So a zero result together with Matched(rule) == 0
    // shows that the by-kind walk made no such call.
    const size_t rule = faults.Fail(QuorTest::FileCall::Stat, QuorTest::PathMatch::Below(root), EIO,
                                    QuorTest::FaultInjectingFileSystem::kEvery);
    Vorn::ScopedOsContext os({.files = &faults});
    EXPECT_EQ(WalkFolderByKind(root, true,
                               [&](const FolderEntry& entry) {
                                   EXPECT_EQ(entry.path, root + "/" + entry.relative);
                                   // The full st_mode is stored, so equality with looked also
                                   // proves that the bits outside the kind are zero.
                                   listed[entry.relative] = entry.status.st_mode;
                                   return WalkStep::kContinue;
                               }),
              0);
    EXPECT_EQ(looked, listed);
    EXPECT_EQ(S_IFLNK, listed["link"]);
    EXPECT_EQ(faults.Matched(rule), 0u);
}

// A deep tree is walked within a handful of descriptors: the walk holds none per level, so that
// neither it nor the process's other work runs out of them.
TEST_F(FolderWalkTest, ADeepTreeIsWalkedWithFewDescriptors) {
    constexpr int kDepth = 96;
    std::string deepest = root + "/deep";
    // root/deep plus 95 "/d" levels puts the deepest folder at depth 95, which is kDepth - 1.
    for (int level = 1; level < kDepth; ++level) deepest += "/d";
    std::filesystem::create_directories(deepest);
    size_t open = 0;
    // Counts the descriptors open now, so the limit can be set relative to them.
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Allows only 24 descriptors above the current count, far fewer than the 96 levels, so holding
    // one listing per level would fail.
    lowered.rlim_cur = open + kDepth / 4;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (const bool byKind : {false, true}) {
        SCOPED_TRACE(byKind ? "by kind" : "by look");
        int deepestSeen = -1;
        const auto visit = [&](const FolderEntry& entry) {
            deepestSeen = std::max(deepestSeen, entry.depth);
            return WalkStep::kContinue;
        };
        EXPECT_EQ(byKind ? WalkFolderByKind(root, true, visit) : WalkFolder(root, true, visit), 0);
        EXPECT_EQ(deepestSeen, kDepth - 1);
    }
    // Restores the original limit for the tests that follow.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

}  // namespace
}  // namespace Quor::Common
