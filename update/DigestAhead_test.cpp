// Digests computed ahead of an ordered walk: the same digests as the MD5 helper's, items the walk
// passes over or takes before any worker had them answered "not hashed", nothing but regular
// files read, and nothing started once the job is cancelled.
#include "update/DigestAhead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/UsableProcessors.h"
#include "common/testing/LogCapture.h"
#include "remote/MD5Helper.h"
#include "tests/kit/ObservedState.h"
#include "tests/kit/TempDir.h"

namespace Quor::User {
namespace {

class DigestAheadTest : public ::testing::Test {
protected:
    // Files f0 .. f(n-1) of different sizes below largest, and their paths.
    std::vector<std::string> MakeFiles(size_t count, size_t largest = 300000) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < count; ++i) {
            paths.push_back(folder.path() + "/f" + std::to_string(i));
            QuorTest::WriteFile(paths.back(),
                                std::string(i * 4099 % largest, static_cast<char>('a' + i % 26)));
        }
        return paths;
    }
    QuorTest::TempDir folder{"quordigest"};
};

TEST_F(DigestAheadTest, DigestsMatchTheHelpersAndUnhashableItemsAreLeftToTheWalk) {
    const std::vector<std::string> files = MakeFiles(200);
    std::vector<DigestAhead::Item> items(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        items[i].path = files[i];
        // Every fourth item is a byte range of its file, as a copy stored in an archive pair.
        const uint32_t size = static_cast<uint32_t>(std::filesystem::file_size(files[i]));
        if (i % 4 == 2) items[i] = {files[i], true, size / 3, size / 2};
    }
    items[3].path.clear();                       // the walk checks it itself
    items[5].path = folder.path() + "/missing";  // cannot be opened
    items[7].path = folder.path() + "/pipe";     // never opened for reading
    ASSERT_EQ(0, ::mkfifo(items[7].path.c_str(), 0644));
    items[9].path = folder.path();  // a folder
    items[10] = {files[10], true, 1,
                 static_cast<uint32_t>(std::filesystem::file_size(files[10]))};  // past the end
    const std::vector<DigestAhead::Item> expected = items;
    DigestAhead ahead(items, nullptr);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 50 == 11) continue;  // the walk passes over some items
        MD5::DIGEST digest = {};
        const bool hashed = ahead.Take(i, digest);
        if (i == 3 || i == 5 || i == 7 || i == 9 || i == 10) {
            EXPECT_FALSE(hashed) << i;
            continue;
        }
        if (!hashed) continue;  // taken before a worker had it: the walk would hash it itself
        MD5::DIGEST want = {};
        const DigestAhead::Item& item = expected[i];
        ASSERT_EQ(S_OK, item.range ? Common::MD5Helper::ComputeMD5(item.path, item.offset, item.length, want)
                                   : Common::MD5Helper::ComputeMD5(item.path, want));
        EXPECT_TRUE(std::equal(digest, digest + 16, want)) << i;
    }
    MD5::DIGEST digest;
    EXPECT_FALSE(ahead.Take(expected.size(), digest));
}

TEST_F(DigestAheadTest, NothingIsHashedOnceTheJobIsCancelledOrWithoutWorkers) {
    const std::vector<std::string> paths = MakeFiles(40);
    for (const auto& [cancelled, most] : {std::pair<signed char, unsigned>{1, DigestAhead::kMostWorkers}, {0, 0}}) {
        signed char cancel = cancelled;
        DigestAhead ahead(paths, &cancel, most);
        for (size_t i = 0; i < paths.size(); ++i) {
            MD5::DIGEST digest;
            EXPECT_FALSE(ahead.Take(i, digest)) << i << " " << most;
        }
    }
}

TEST_F(DigestAheadTest, AWalkThatEndsEarlyLeavesTheItemsBeyondTheWindowUnread) {
    const std::vector<std::string> paths = MakeFiles(2000, 8000);
    const unsigned processors = Common::UsableProcessors();
    const unsigned workers = processors < 2 ? 0 : std::min(processors - 1, DigestAhead::kMostWorkers);
    const std::vector<pid_t> known = QuorTest::ThreadIds();
    DigestAhead ahead(paths, nullptr);
    // Every worker waits once it is a window ahead of the walk, which has not moved yet.
    ASSERT_TRUE(QuorTest::AwaitNewThreadsInConditionWait(known, workers)) << workers << " workers";
    MD5::DIGEST digest;
    if (workers > 0) {
        EXPECT_TRUE(ahead.Take(1, digest)) << "an item inside the window is hashed";
    }
    EXPECT_FALSE(ahead.Take(paths.size() - 1, digest)) << "the last item was hashed far ahead of the walk";
}

// A worker changes nothing and logs nothing: a copy of the tree that a link leads to, at its place
// or on the way, is left to the walk, which meets the link as it would without workers.
TEST_F(DigestAheadTest, ACopyALinkLeadsToIsLeftAsItIsToTheWalk) {
    const unsigned processors = Common::UsableProcessors();
    const unsigned workers = processors < 2 ? 0 : std::min(processors - 1, DigestAhead::kMostWorkers);
    if (workers == 0) GTEST_SKIP() << "no workers on one processor";
    QuorTest::QuorTree tree;
    const std::string copies = tree.projects() + "/p/managedfiles/1.0.0.1";
    QuorTest::WriteFile(copies + "/plain.bin", "plain bytes");
    QuorTest::WriteFile(folder.path() + "/outside/f.bin", "outside bytes");
    ASSERT_EQ(0, ::symlink((folder.path() + "/outside/f.bin").c_str(), (copies + "/link.bin").c_str()));
    ASSERT_EQ(0, ::symlink((folder.path() + "/outside").c_str(), (copies + "/linked").c_str()));
    std::vector<std::string> paths = {copies + "/link.bin", copies + "/linked/f.bin", copies + "/plain.bin"};
    // More items than the workers run ahead: they end up waiting, the first items done.
    for (const std::string& path : MakeFiles(DigestAhead::kMostWorkers * 64 + 8, 100)) paths.push_back(path);
    QuorTest::LogCapture log(Log::WARNING);
    const std::vector<pid_t> known = QuorTest::ThreadIds();
    DigestAhead ahead(paths, nullptr);
    ASSERT_TRUE(QuorTest::AwaitNewThreadsInConditionWait(known, workers)) << workers << " workers";
    EXPECT_EQ("", log.All());
    EXPECT_TRUE(std::filesystem::is_symlink(copies + "/link.bin"));
    EXPECT_TRUE(std::filesystem::is_symlink(copies + "/linked"));
    MD5::DIGEST digest;
    EXPECT_FALSE(ahead.Take(0, digest));
    EXPECT_FALSE(ahead.Take(1, digest));
    EXPECT_TRUE(ahead.Take(2, digest)) << "a copy no link leads to is hashed ahead";
}

}  // namespace
}  // namespace Quor::User
