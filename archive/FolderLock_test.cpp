// The writer's lock of an archive folder: a second writer waits on the process clock, gets the
// lock once the first lets go, and gives up as busy at the end of its wait; another user of the
// machine can never hold it.
#include "archive/FolderLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/ManualClock.h"
#include "tests/kit/OtherUserChild.h"
#include "tests/kit/TempDir.h"

namespace Quor::FileSystem::Impl {
namespace {

using namespace std::chrono_literals;

TEST(FolderLockTest, ASecondWriterWaitsOnTheProcessClock) {
    QuorTest::TempDir folder{"folderlock"};
    for (const bool holderLetsGo : {true, false}) {
        Platform::ManualClock clock;
        FolderLock holder;
        ASSERT_EQ(holder.Acquire(folder.path(), 0ms), FolderLock::Result::kLocked);
        FolderLock waiter;
        FolderLock::Result result = FolderLock::Result::kFailed;
        std::thread second([&] { result = waiter.Acquire(folder.path(), 30s); });
        clock.AwaitWaiters(1);
        if (holderLetsGo) {
            holder.Release();
            clock.AdvanceMilliseconds(20);
        } else {
            clock.AdvanceMilliseconds(29000);
            clock.AwaitWaiters(1);  // still polling one second before the end
            clock.AdvanceMilliseconds(1000);
        }
        second.join();
        EXPECT_EQ(result, holderLetsGo ? FolderLock::Result::kLocked : FolderLock::Result::kBusy) << holderLetsGo;
        EXPECT_EQ(waiter.IsHeld(), holderLetsGo);
    }
}

// Another user who can read the archive folder cannot open the lock file, so cannot hold the lock
// against our writers: a new lock file is ours alone, and so is one an older writer left readable
// by everyone, from its first use on. A lock file that is not ours is refused.
TEST(FolderLockTest, AnotherUserCannotHoldTheLock) {
    if (!QuorTest::RunsAsRoot()) GTEST_SKIP() << "needs root to play another user";
    const struct {
        const char* what;
        mode_t mode;  // of a lock file there before: 0 none
        bool others;  // it is another user's
    } cases[] = {
        {"made by the writer", 0, false},
        {"left readable by everyone", 0644, false},
        {"another user's", 0600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QuorTest::TempDir folder{"folderlock"};
        ASSERT_EQ(0, ::chmod(folder.path().c_str(), 0755));
        const std::string path = folder / FolderLock::kFileName;
        if (c.mode) {
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, c.mode);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(0, ::fchmod(fd, c.mode));
            if (c.others) {
                ASSERT_EQ(0, ::fchown(fd, QuorTest::kNobodyUid, QuorTest::kNobodyGid));
            }
            ::close(fd);
        }
        {
            FolderLock first;
            EXPECT_EQ(c.others ? FolderLock::Result::kFailed : FolderLock::Result::kLocked,
                      first.Acquire(folder.path(), std::chrono::milliseconds(0)));
        }
        if (c.others) continue;
        struct stat status {};
        ASSERT_EQ(0, ::lstat(path.c_str(), &status));
        EXPECT_EQ(0600u, status.st_mode & 07777);
        // The other user tries, and holds what it got until the end of the case.
        QuorTest::OtherUserChild other([&path](int done) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            const char* said = fd < 0 ? "refused" : ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "locked" : "busy";
            (void)!::write(done, said, std::char_traits<char>::length(said));
            ::close(done);
        });
        EXPECT_EQ("refused", other.Await());
        FolderLock second;
        EXPECT_EQ(FolderLock::Result::kLocked, second.Acquire(folder.path(), std::chrono::milliseconds(0)));
    }
}

}  // namespace
}  // namespace Quor::FileSystem::Impl
