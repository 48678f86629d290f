// Digests computed ahead of an ordered walk: the same digests as the MD5 helper's, items the walk
// passes over or takes before any worker had them answered "not hashed" (also when taken again),
// nothing but regular files read, no file read far past its listed size, nothing started once the
// job is cancelled and an item in hand given up, and no descriptor left once the object goes.
#include "install/DigestAhead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "common/UsableProcessors.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"
#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "install/testing/FilesAtRest.h"
#include "remote/MD5Helper.h"
#include "tests/kit/ObservedState.h"
#include "tests/kit/RunOrFailWhenBlocked.h"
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

// Whole-file items of the files at paths, each listed with the size it has now.
std::vector<DigestAhead::Item> Whole(const std::vector<std::string>& paths) {
    std::vector<DigestAhead::Item> items;
    for (const std::string& path : paths) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        items.push_back({path, false, 0, error ? 0 : static_cast<uint32_t>(size)});
    }
    return items;
}

// The helper's digest of what item reads, or none when it cannot be hashed.
std::optional<std::array<unsigned char, 16>> HelpersDigest(const DigestAhead::Item& item) {
    MD5::DIGEST digest = {};
    const HRESULT hr = item.range
                           ? Common::MD5Helper::ComputeMD5Quietly(item.path, item.offset, item.length, digest)
                           : Common::MD5Helper::ComputeMD5Quietly(item.path, digest);
    if (FAILED(hr)) return std::nullopt;
    std::array<unsigned char, 16> result;
    std::copy(digest, digest + 16, result.begin());
    return result;
}

TEST_F(DigestAheadTest, DigestsMatchTheHelpersAndUnhashableItemsAreLeftToTheWalk) {
    const std::vector<std::string> files = MakeFiles(200);
    std::vector<DigestAhead::Item> items(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const uint32_t size = static_cast<uint32_t>(std::filesystem::file_size(files[i]));
        items[i] = {files[i], false, 0, size};
        // Every fourth item is a byte range of its file, as a copy stored in an archive pair.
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

// The walk may take an item again, or one below an item it took: an item a worker hashed answers
// its digest again, and one that nobody had in hand when the walk passed it answers "not hashed"
// at once, with workers and without.
TEST_F(DigestAheadTest, AnItemTakenAgainOrAfterAHigherOneAnswersAtOnce) {
    const std::vector<DigestAhead::Item> items = Whole(MakeFiles(700, 20000));
    const std::vector<std::vector<size_t>> orders = {{3, 3}, {650, 7, 650, 7}, {0, 1, 1, 699, 698, 0, 699}};
    for (const unsigned most : {0u, DigestAhead::kMostWorkers}) {
        for (const std::vector<size_t>& order : orders) {
            SCOPED_TRACE(::testing::Message() << "most " << most << ", order from " << order[0]);
            DigestAhead ahead(items, nullptr, most);
            std::vector<std::pair<size_t, std::optional<std::array<unsigned char, 16>>>> taken;
            QuorTest::RunOrFailWhenBlocked("a take", [&] {
                for (const size_t item : order) {
                    MD5::DIGEST digest = {};
                    std::optional<std::array<unsigned char, 16>>& answer =
                        taken.emplace_back(item, std::nullopt).second;
                    if (ahead.Take(item, digest)) std::copy(digest, digest + 16, answer.emplace().begin());
                }
            });
            std::map<size_t, std::optional<std::array<unsigned char, 16>>> first;
            for (const auto& [item, answer] : taken) {
                const auto at = first.emplace(item, answer).first;
                EXPECT_EQ(at->second, answer) << "item " << item << " answered otherwise when taken again";
                if (answer) {
                    EXPECT_EQ(HelpersDigest(items[item]), answer) << item;
                }
                if (most == 0) {
                    EXPECT_FALSE(answer) << item << " hashed without workers";
                }
            }
        }
    }
}

// Counts the opens of one file, from any thread.
class OpensOf final : public QuorTest::ForwardingFileSystemCalls {
public:
    explicit OpensOf(std::string path) : m_Path(std::move(path)) {}
    int Open(const char* path, int flags, mode_t mode) override {
        if (m_Path == path) ++opens;
        return Inner().Open(path, flags, mode);
    }
    std::atomic<size_t> opens{0};

private:
    std::string m_Path;
};

// The copies an archive pair stores are ranges of one file: a worker (and the walk, which hashes while
// it waits) reads the ranges of the file it read last through the descriptor it opened, and every
// digest is the helper's.
TEST_F(DigestAheadTest, RangesOfOneFileAreReadThroughOneDescriptorPerWorker) {
    const unsigned workers = std::min<unsigned>(DigestAhead::kMostWorkers, Common::UsableProcessors() - 1);
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    const std::vector<std::string> files = MakeFiles(3, 400000);
    std::vector<DigestAhead::Item> items;
    for (uint32_t i = 0; i < 300; ++i) items.push_back({files[1], true, i * 1000, 700 + i});
    items.push_back({files[2], true, 5, 100});
    items.push_back({files[1], true, 0, 10});
    OpensOf count(files[1]);
    std::vector<std::optional<std::array<unsigned char, 16>>> taken(items.size());
    {
        Vorn::ScopedOsContext os({.files = &count});
        DigestAhead ahead(items, nullptr);
        // Once a worker opened the file it has a range in hand, which the walk waits for.
        for (int wait = 0; wait < 6000 && count.opens.load() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (size_t i = 0; i < items.size(); ++i) {
            MD5::DIGEST digest = {};
            if (ahead.Take(i, digest)) std::copy(digest, digest + 16, taken[i].emplace().begin());
        }
    }
    // Each worker and the walk opened it once, and once more after the other file.
    EXPECT_LE(count.opens.load(), 2 * (workers + 1));
    size_t hashed = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!taken[i]) continue;
        ++hashed;
        MD5::DIGEST want = {};
        ASSERT_EQ(S_OK, Common::MD5Helper::ComputeMD5Quietly(items[i].path, items[i].offset, items[i].length,
                                                             want));
        EXPECT_TRUE(std::equal(want, want + 16, taken[i]->begin())) << i;
    }
    EXPECT_GT(hashed, 0u);
}

// Holds the open of one file, by whichever thread, until released; counts the opens of the others.
class HeldOpen final : public QuorTest::ForwardingFileSystemCalls {
public:
    explicit HeldOpen(std::string held) : m_Held(std::move(held)) {}
    int Open(const char* path, int flags, mode_t mode) override {
        if (m_Held == path) {
            std::unique_lock<std::mutex> lock(m_Mutex);
            holding = true;
            m_Changed.wait(lock, [this] { return m_Released; });
        } else {
            ++otherOpens;
        }
        return Inner().Open(path, flags, mode);
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Released = true;
        m_Changed.notify_all();
    }
    std::atomic<bool> holding{false};
    std::atomic<size_t> otherOpens{0};

private:
    const std::string m_Held;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Released = false;
};

// A walk whose item a worker has in hand hashes the items after it rather than sleep, so that its
// processor hashes too: with the one worker held in the open of the first file, the walk waiting
// for that file hashes every other one, and each digest is the helper's.
TEST_F(DigestAheadTest, AWalkWaitingForAWorkerHashesTheItemsAfterItsOwn) {
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    const std::vector<std::string> paths = MakeFiles(10);
    HeldOpen held(paths[0]);
    Vorn::ScopedOsContext os({.files = &held});
    DigestAhead ahead(Whole(paths), nullptr, 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!held.holding && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held.holding) << "the worker never opened the first file";
    std::vector<std::optional<std::array<unsigned char, 16>>> taken(paths.size());
    std::thread walk([&] {
        for (size_t i = 0; i < paths.size(); ++i) {
            MD5::DIGEST digest = {};
            if (ahead.Take(i, digest)) std::copy(digest, digest + 16, taken[i].emplace().begin());
        }
    });
    while (held.otherOpens.load() < paths.size() - 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const size_t opened = held.otherOpens.load();
    held.Release();
    walk.join();
    EXPECT_EQ(paths.size() - 1, opened) << "files opened while the walk waited for the first";
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(taken[i]) << i;
        MD5::DIGEST want = {};
        ASSERT_EQ(S_OK, Common::MD5Helper::ComputeMD5Quietly(paths[i], want));
        EXPECT_TRUE(std::equal(want, want + 16, taken[i]->begin())) << i;
    }
}

TEST_F(DigestAheadTest, NothingIsHashedOnceTheJobIsCancelledOrWithoutWorkers) {
    const std::vector<std::string> paths = MakeFiles(40);
    for (const auto& [cancelled, most] : {std::pair<signed char, unsigned>{1, DigestAhead::kMostWorkers}, {0, 0}}) {
        signed char cancel = cancelled;
        DigestAhead ahead(Whole(paths), &cancel, most);
        for (size_t i = 0; i < paths.size(); ++i) {
            MD5::DIGEST digest;
            EXPECT_FALSE(ahead.Take(i, digest)) << i << " " << most;
        }
    }
}

// Counts, by any thread, the opens of each file and the reads of a descriptor open on it.
class TouchedFiles final : public QuorTest::ForwardingFileSystemCalls {
public:
    int Open(const char* path, int flags, mode_t mode) override {
        Note(path, &Touches::opens);
        return Inner().Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* data, size_t size) override {
        Note(QuorTest::PathOfDescriptor(fd), &Touches::reads);
        return Inner().Read(fd, data, size);
    }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        Note(QuorTest::PathOfDescriptor(fd), &Touches::reads);
        return Inner().PRead(fd, data, size, offset);
    }
    struct Touches {
        size_t opens = 0;
        size_t reads = 0;
    };
    Touches Of(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto at = m_Touches.find(path);
        return at == m_Touches.end() ? Touches{} : at->second;
    }

private:
    void Note(const std::string& path, size_t Touches::*count) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++(m_Touches[path].*count);
    }
    std::mutex m_Mutex;
    std::map<std::string, Touches> m_Touches;
};

// While the walk stands at its first items the workers hash the window ahead of it and wait there:
// every item inside the window is opened and read, none beyond it, and a walk that ends there
// leaves the items beyond the window unread.
TEST_F(DigestAheadTest, AWalkThatEndsEarlyLeavesTheItemsBeyondTheWindowUnread) {
    const std::vector<std::string> paths =
        MakeFiles(2 * DigestAhead::kMostWorkers * DigestAhead::kItemsAheadPerWorker, 8000);
    const unsigned processors = Common::UsableProcessors();
    const unsigned workers = processors < 2 ? 0 : std::min(processors - 1, DigestAhead::kMostWorkers);
    const size_t window = workers * DigestAhead::kItemsAheadPerWorker;
    TouchedFiles touched;
    Vorn::ScopedOsContext os({.files = &touched});
    // The items from `first` on that were opened or read; the items below `end` not opened once and read.
    const auto touchedFrom = [&](const size_t first) {
        std::vector<size_t> beyond;
        for (size_t i = first; i < paths.size(); ++i) {
            const TouchedFiles::Touches touches = touched.Of(paths[i]);
            if (touches.opens != 0 || touches.reads != 0) beyond.push_back(i);
        }
        return beyond;
    };
    const auto untouchedBelow = [&](const size_t end) {
        std::vector<size_t> inside;
        for (size_t i = 0; i < end; ++i) {
            const TouchedFiles::Touches touches = touched.Of(paths[i]);
            if (touches.opens != 1 || touches.reads == 0) inside.push_back(i);
        }
        return inside;
    };
    const std::vector<pid_t> known = QuorTest::ThreadIds();
    {
        DigestAhead ahead(Whole(paths), nullptr);
        // A worker waits once every item inside the window is claimed, after it hashed its own: with
        // every worker waiting, the walk has not moved and each item inside the window is hashed.
        ASSERT_TRUE(QuorTest::AwaitNewThreadsInConditionWait(known, workers)) << workers << " workers";
        EXPECT_EQ(std::vector<size_t>{}, untouchedBelow(window))
            << "items inside the window of " << window << " not opened once and read";
        EXPECT_EQ(std::vector<size_t>{}, touchedFrom(window))
            << "items beyond the window of " << window << " opened or read";
        MD5::DIGEST digest;
        if (workers > 0) {
            EXPECT_TRUE(ahead.Take(1, digest)) << "an item inside the window is hashed";
        }
    }
    // However the window moved with the walk's item 1, nothing beyond it was read after the end.
    EXPECT_EQ(std::vector<size_t>{}, touchedFrom(1 + window))
        << "items beyond the window of " << window << " opened or read once the walk ended at item 1";
}

// Every status of a file below `folder` as it would be an hour later with nothing written (a file
// at rest), whether taken by path or of a descriptor; notes that a worker looked at the file
// opened from `last` (so every item up to it is in a worker's hands).
class AgedStatuses final : public InstallTesting::FilesAtRest {
public:
    AgedStatuses(const std::string& folder, std::string last) : FilesAtRest(folder), m_Last(std::move(last)) {}
    int FStat(int fd, struct stat* status) override {
        const int result = FilesAtRest::FStat(fd, status);
        if (QuorTest::PathOfDescriptor(fd) == m_Last) m_LastSeen = true;
        return result;
    }
    std::atomic<bool> m_LastSeen{false};

private:
    const std::string m_Last;
};

// The status of the file at path as a walk that opened it to read it sees it: fstat of its
// descriptor, through the system calls in force.
struct stat ReadStatus(const std::string& path) {
    struct stat status {};
    const Vorn::UniqueFd file(Vorn::Os().files.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    EXPECT_TRUE(file.IsValid()) << path;
    if (file.IsValid()) {
        EXPECT_EQ(0, Vorn::Os().files.FStat(file.Get(), &status)) << path;
    }
    return status;
}

// Rewrites path in place with other bytes of the same size and puts its access and modification
// times back, as a copy that keeps times does, until its change time shows the write (a write in
// the same tick of the file system's clock leaves it as it was).
void RewriteKeepingTimes(const std::string& path) {
    struct stat before {};
    ASSERT_EQ(0, ::lstat(path.c_str(), &before));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (struct stat now = before;
         now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the change time of " << path << " never moved";
        QuorTest::WriteFile(path, std::string(static_cast<size_t>(before.st_size), 'z'));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
        ASSERT_EQ(0, ::lstat(path.c_str(), &now));
        ASSERT_EQ(now.st_size, before.st_size);
        ASSERT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// A file is known by its status only while it stays the file hashed, and only when it was at rest
// before it was hashed (a write in the same tick of the file system's clock as the one before it
// need not move its times): a file changed just before is not read ahead. A write that keeps the
// size and puts the modification time back still moves the change time.
TEST_F(DigestAheadTest, OnlyAFileAtRestAndUnchangedSinceItWasHashedIsKnownByItsStatus) {
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    QuorTest::TempDir rest{"quordigestrest"};
    std::vector<std::string> paths;
    for (const char* name : {"kept", "rewritten", "replaced", "restamped"}) {
        paths.push_back(rest.path() + "/" + name);
        QuorTest::WriteFile(paths.back(), std::string(5000, 'x'));
    }
    paths.push_back(folder.path() + "/fresh");  // written just now: not at rest
    QuorTest::WriteFile(paths.back(), std::string(5000, 'x'));
    AgedStatuses aged(rest.path(), paths.back());
    Vorn::ScopedOsContext os({.files = &aged});
    DigestAhead ahead(Whole(paths), nullptr, DigestAhead::kMostWorkers, true);
    // Workers take the items in order: once one looks at the last, each is hashed or being hashed,
    // and the walk waits for those in hand.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!aged.m_LastSeen) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "no worker came to the last item";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    MD5::DIGEST digest;
    for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(ahead.Take(i, digest)) << i;
    EXPECT_FALSE(ahead.Take(4, digest)) << "changed in the second before it was opened: left to the walk";
    QuorTest::WriteFile(paths[1], std::string(5001, 'y'));  // its times may stay within a tick: its size moves
    QuorTest::WriteFile(paths[2] + ".new", std::string(5000, 'x'));
    std::filesystem::rename(paths[2] + ".new", paths[2]);
    RewriteKeepingTimes(paths[3]);
    EXPECT_TRUE(ahead.Unchanged(0, ReadStatus(paths[0])));
    EXPECT_FALSE(ahead.Unchanged(1, ReadStatus(paths[1]))) << "written since it was hashed";
    EXPECT_FALSE(ahead.Unchanged(2, ReadStatus(paths[2]))) << "another file put in its place";
    EXPECT_FALSE(ahead.Unchanged(3, ReadStatus(paths[3])))
        << "written since it was hashed, its size and modification time kept";
    EXPECT_FALSE(ahead.Unchanged(4, ReadStatus(paths[4]))) << "not hashed";
}

// Runs an action once, on the open of the first path that ends with `name` (by any thread), right
// before the open reaches the system, and another right after it.
class AroundTheOpen final : public QuorTest::ForwardingFileSystemCalls {
public:
    AroundTheOpen(Quor::Platform::IFileSystemCalls& inner, std::string name, std::function<void()> before,
                  std::function<void()> after)
        : ForwardingFileSystemCalls(inner),
          m_Name(std::move(name)),
          m_Before(std::move(before)),
          m_After(std::move(after)) {}
    int Open(const char* path, int flags, mode_t mode) override {
        return Around(path, [&] { return Inner().Open(path, flags, mode); });
    }
    int OpenBelow(int folder, const char* path, int flags, mode_t mode) override {
        return Around(path, [&] { return Inner().OpenBelow(folder, path, flags, mode); });
    }
    std::atomic<bool> m_Done{false};

private:
    template <typename OpenCall>
    int Around(const std::string& path, OpenCall&& open) {
        const bool matches = path.size() >= m_Name.size() &&
                             path.compare(path.size() - m_Name.size(), m_Name.size(), m_Name) == 0;
        if (!matches || m_Started.exchange(true)) return open();
        m_Before();
        const int fd = open();
        const int error = errno;
        m_After();
        m_Done = true;
        errno = error;
        return fd;
    }
    const std::string m_Name;
    const std::function<void()> m_Before, m_After;
    std::atomic<bool> m_Started{false};
};

// A folder on the way to a file renamed away while the file is opened, another folder in its place,
// and back again after the open: the path leads to the file it led to before, but the bytes hashed
// are the other file's. The digest names what was read, and the file at the path is not taken for it.
TEST_F(DigestAheadTest, AFileOpenedInPlaceOfTheOneAtItsPathIsNotTakenForIt) {
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    QuorTest::TempDir rest{"quordigestswap"};
    const std::string shown = rest.path() + "/d", away = rest.path() + "/away",
                      other = rest.path() + "/other";
    const std::string path = shown + "/f";
    QuorTest::WriteFile(path, std::string(5000, 'a'));
    QuorTest::WriteFile(other + "/f", std::string(5000, 'b'));
    AgedStatuses aged(rest.path(), "");
    AroundTheOpen swap(
        aged, "d/f",
        [&] {
            std::filesystem::rename(shown, away);
            std::filesystem::rename(other, shown);
        },
        [&] {
            std::filesystem::rename(shown, other);
            std::filesystem::rename(away, shown);
        });
    Vorn::ScopedOsContext os({.files = &swap});
    DigestAhead ahead(Whole({path}), nullptr, DigestAhead::kMostWorkers, true);
    // Once a worker opened the file it has the item in hand, which the walk waits for.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!swap.m_Done) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "no worker opened the file";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    MD5::DIGEST digest = {};
    ASSERT_TRUE(ahead.Take(0, digest));
    MD5::DIGEST read = {};
    ASSERT_EQ(S_OK, Common::MD5Helper::ComputeMD5(other + "/f", read));
    EXPECT_TRUE(std::equal(digest, digest + 16, read)) << "the digest is of the bytes read";
    EXPECT_EQ(std::string(5000, 'a'), QuorTest::ReadFile(path));
    EXPECT_FALSE(ahead.Unchanged(0, ReadStatus(path))) << "the file at the path is not the one hashed";
    EXPECT_TRUE(ahead.Unchanged(0, ReadStatus(other + "/f"))) << "the file read is the one hashed";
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
    for (const std::string& path :
         MakeFiles(DigestAhead::kMostWorkers * DigestAhead::kItemsAheadPerWorker + 8, 100))
        paths.push_back(path);
    QuorTest::LogCapture log(Log::WARNING);
    const std::vector<pid_t> known = QuorTest::ThreadIds();
    DigestAhead ahead(Whole(paths), nullptr);
    ASSERT_TRUE(QuorTest::AwaitNewThreadsInConditionWait(known, workers)) << workers << " workers";
    EXPECT_EQ("", log.All());
    EXPECT_TRUE(std::filesystem::is_symlink(copies + "/link.bin"));
    EXPECT_TRUE(std::filesystem::is_symlink(copies + "/linked"));
    MD5::DIGEST digest;
    EXPECT_FALSE(ahead.Take(0, digest));
    EXPECT_FALSE(ahead.Take(1, digest));
    EXPECT_TRUE(ahead.Take(2, digest)) << "a copy no link leads to is hashed ahead";
}

// Counts the bytes read from one file, by any thread, and notes its opens; with `hold`, holds the
// first read of it until released.
class ReadsOf final : public QuorTest::ForwardingFileSystemCalls {
public:
    ReadsOf(std::string path, bool hold) : m_Path(std::move(path)), m_Hold(hold) {}
    int Open(const char* path, int flags, mode_t mode) override {
        if (m_Path == path) opened = true;
        return Inner().Open(path, flags, mode);
    }
    int OpenBelow(int folder, const char* path, int flags, mode_t mode) override {
        if (m_Path == path) opened = true;
        return Inner().OpenBelow(folder, path, flags, mode);
    }
    ssize_t Read(int fd, void* data, size_t size) override {
        const bool counted = Hold(fd);
        return Count(counted, Inner().Read(fd, data, size));
    }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        const bool counted = Hold(fd);
        return Count(counted, Inner().PRead(fd, data, size, offset));
    }
    // Waits until a read of the file is held; false when none came.
    bool AwaitHolding() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_Holding; });
    }
    bool AwaitOpened() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!opened && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return opened;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Released = true;
        m_Changed.notify_all();
    }
    std::atomic<bool> opened{false};
    std::atomic<uint64_t> bytes{0};

private:
    bool Hold(int fd) {
        if (QuorTest::PathOfDescriptor(fd) != m_Path) return false;
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Hold && !m_Holding) {
            m_Holding = true;
            m_Changed.notify_all();
            m_Changed.wait(lock, [this] { return m_Released; });
        }
        return true;
    }
    ssize_t Count(bool counted, ssize_t got) {
        if (counted && got > 0) bytes += static_cast<uint64_t>(got);
        return got;
    }
    const std::string m_Path;
    const bool m_Hold;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Holding = false;
    bool m_Released = false;
};

// A large file a worker is hashing is given up between two blocks once the job is cancelled or the
// object is being destroyed: the walk waiting for it learns at once that it was not hashed, and the
// destructor does not wait for the rest of the file to be read.
TEST_F(DigestAheadTest, ACancelOrTheObjectsEndStopsTheHashingOfALargeFileBetweenBlocks) {
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    constexpr uint32_t kLarge = 256u << 20;
    constexpr uint64_t kFewBlocks = 4u << 20;
    const std::string large = folder.path() + "/large";
    QuorTest::WriteFile(large, "");
    std::filesystem::resize_file(large, kLarge);  // sparse: read as zeros
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "the object destroyed" : "the job cancelled");
        ReadsOf reads(large, true);
        signed char cancel = 0;
        {
            Vorn::ScopedOsContext os({.files = &reads});
            auto ahead = std::make_unique<DigestAhead>(
                std::vector<DigestAhead::Item>{{large, false, 0, kLarge}}, &cancel, 1);
            if (!reads.AwaitHolding()) {
                reads.Release();
                FAIL() << "no worker read the file";
            }
            if (destroyed) {
                const std::vector<pid_t> known = QuorTest::ThreadIds();
                std::thread end([&ahead] { ahead.reset(); });
                // It waits for the worker once it told it to stop.
                EXPECT_TRUE(QuorTest::AwaitNewThreadsInConditionWait(known, 1));
                reads.Release();
                end.join();
            } else {
                __atomic_store_n(&cancel, static_cast<signed char>(1), __ATOMIC_RELEASE);
                reads.Release();
                bool hashed = true;
                QuorTest::RunOrFailWhenBlocked("the take of the large file", [&] {
                    MD5::DIGEST digest;
                    hashed = ahead->Take(0, digest);
                });
                EXPECT_FALSE(hashed);
            }
        }
        EXPECT_LE(reads.bytes.load(), kFewBlocks) << "bytes read of a file of " << kLarge;
    }
}

// A whole file is read no further than one byte past the size it is listed with: a file that holds
// more (one that grows while it is read) answers "not hashed" and is left to the walk; one that holds
// its size or less is hashed as the helper hashes it.
TEST_F(DigestAheadTest, AWholeFileIsReadNoFurtherThanOneBytePastItsListedSize) {
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    constexpr uint32_t kBlock = 256u << 10;  // a read of the hashing
    struct Case {
        uint64_t holds;
        uint32_t listed;
        bool hashed;
    };
    const Case cases[] = {
        {1000, 1000, true},
        {1000, 2000, true},
        {0, 0, true},
        {2 * kBlock, 2 * kBlock, true},
        {2 * kBlock + 1, 2 * kBlock, false},
        {1001, 1000, false},
        {64u << 20, 1000, false},
        {64u << 20, 3 * kBlock - 1, false},
    };
    const std::string path = folder.path() + "/listed";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.holds << " bytes listed as " << c.listed);
        QuorTest::WriteFile(path, std::string(c.holds < 4096 ? c.holds : 0, 'q'));
        std::filesystem::resize_file(path, c.holds);
        ReadsOf reads(path, false);
        std::optional<std::array<unsigned char, 16>> taken;
        {
            Vorn::ScopedOsContext os({.files = &reads});
            DigestAhead ahead(std::vector<DigestAhead::Item>{{path, false, 0, c.listed}}, nullptr, 1);
            // Once the worker opened it, the walk waits for its answer.
            ASSERT_TRUE(reads.AwaitOpened()) << "no worker opened the file";
            MD5::DIGEST digest = {};
            if (ahead.Take(0, digest)) std::copy(digest, digest + 16, taken.emplace().begin());
        }
        EXPECT_LE(reads.bytes.load(), uint64_t{c.listed} + 1);
        EXPECT_EQ(c.hashed, taken.has_value());
        if (taken) {
            EXPECT_EQ(HelpersDigest({path, false, 0, c.listed}), taken);
        }
    }
}

// Holds the opens of some files, by any thread, each until released; counts the opens of the others.
class HeldOpens final : public QuorTest::ForwardingFileSystemCalls {
public:
    explicit HeldOpens(std::set<std::string> held) : m_Held(std::move(held)) {}
    int Open(const char* path, int flags, mode_t mode) override {
        Hold(path);
        return Inner().Open(path, flags, mode);
    }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        ++preads;
        return Inner().PRead(fd, data, size, offset);
    }
    bool AwaitHolding(const std::string& path) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Holding.count(path) != 0; });
    }
    void Release(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Released.insert(path);
        m_Changed.notify_all();
    }
    std::atomic<size_t> preads{0};

private:
    void Hold(const std::string& path) {
        if (!m_Held.count(path)) return;
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Holding.insert(path);
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return m_Released.count(path) != 0; });
    }
    const std::set<std::string> m_Held;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::set<std::string> m_Holding, m_Released;
};

// How many descriptors of this process are open on path.
size_t DescriptorsOn(const std::string& path) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
    }
    return count;
}

// The descriptor the walk keeps for the ranges it hashed while it waited is closed as soon as the
// object goes, before it waits for a worker still in the middle of an item (which may outlive it).
TEST_F(DigestAheadTest, TheWalksDescriptorIsClosedBeforeTheObjectWaitsForItsWorkers) {
    if (Common::UsableProcessors() < 2) GTEST_SKIP() << "no hashing ahead on one processor";
    const std::string first = folder.path() + "/first", ranges = folder.path() + "/ranges",
                      last = folder.path() + "/last";
    QuorTest::WriteFile(first, std::string(5000, 'f'));  // held while the walk hashes the ranges
    QuorTest::WriteFile(ranges, std::string(100000, 'r'));
    QuorTest::WriteFile(last, std::string(5000, 'l'));  // held while the object goes
    // One worker runs 64 items ahead: the first, the ranges the walk hashes while it waits for
    // it, and the last, which the worker takes once the walk moved on.
    std::vector<DigestAhead::Item> items = Whole({first});
    for (uint32_t i = 1; i < 64; ++i) items.push_back({ranges, true, i * 1000, 500});
    items.push_back(Whole({last})[0]);
    HeldOpens held({first, last});
    Vorn::ScopedOsContext os({.files = &held});
    auto ahead = std::make_unique<DigestAhead>(items, nullptr, 1);
    if (!held.AwaitHolding(first)) {
        held.Release(first);
        held.Release(last);
        FAIL() << "the worker never opened the first file";
    }
    std::thread walk([&] {
        MD5::DIGEST digest;
        EXPECT_TRUE(ahead->Take(0, digest));
        EXPECT_TRUE(ahead->Take(20, digest)) << "a range the walk hashed";  // moves the window on
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held.preads.load() < 63 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(63u, held.preads.load()) << "ranges the walk hashed while it waited, one read each";
    held.Release(first);
    walk.join();
    EXPECT_TRUE(held.AwaitHolding(last)) << "the worker never came to the last file";
    EXPECT_EQ(1u, DescriptorsOn(ranges)) << "the walk keeps the file of its ranges";
    const std::vector<pid_t> known = QuorTest::ThreadIds();
    std::thread destroy([&ahead] { ahead.reset(); });
    EXPECT_TRUE(QuorTest::AwaitNewThreadsInConditionWait(known, 1))
        << "the object never waited for its worker";
    EXPECT_EQ(0u, DescriptorsOn(ranges)) << "the walk's descriptor outlives the object";
    held.Release(last);
    destroy.join();
}

}  // namespace
}  // namespace Quor::User
