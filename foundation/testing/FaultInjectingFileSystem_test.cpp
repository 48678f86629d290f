/*
 * Tests the fault-injecting file-system calls through the OS context seam. Each test builds a
 * FaultInjectingFileSystem and adds a rule with Fail, giving the kind of call, a path match, an
 * errno, and which matching call to fail (or kEvery). It installs the system with a
 * ScopedOsContext and then makes calls through Vorn::Os().files. The checks cover four things: a
 * failed call returns the rule's error without reaching the system; Matched and Failed count per
 * rule; a path is matched whether it is given directly, below a folder descriptor, or as an open
 * descriptor; and ScopedOsContext swaps only the seams it names, restoring the earlier ones when
 * it ends.
 */
#include "foundation/testing/FaultInjectingFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/OsContext.h"
#include "platform/Clock.h"

namespace {

using QuorTest::FaultInjectingFileSystem;
using QuorTest::FileCall;
using QuorTest::PathMatch;

class FaultInjectingFileSystemTest : public ::testing::Test {
protected:
    // mkdtemp fills the XXXXXX in place. realpath then resolves any symbolic link in the folder's
    // path, so that paths built from m_folder compare equal to the resolved path a descriptor
    // points at, which Exactly and Below rules rely on.
    void SetUp() override {
        char pattern[] = "/tmp/faultfsXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        char resolved[PATH_MAX];
        ASSERT_NE(::realpath(pattern, resolved), nullptr);
        m_folder = resolved;
    }
    // Removes the folder with everything a test left in it. The path is quoted for the shell, and
    // the command's result is ignored.
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    // Uses lstat, so a symbolic link counts as existing even when its target does not.
    static bool Exists(const std::string& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }
    // Creates an empty file, or truncates an existing one. An ASSERT in this void helper returns
    // only from the helper, not from the test.
    static void Touch(const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }

    // Runs call on a descriptor of path (a folder, open for reading; else a file made with a byte
    // in it, open for reading and writing), keeping the errno the call left.
    static bool OnDescriptor(const std::string& path, const std::function<bool(int)>& call) {
        struct stat status {};
        const bool folder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        // A folder can only be opened read-only. A file is created if missing, so a case can run
        // on a path that does not yet exist.
        const int fd = folder ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY) : ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0) return false;
        // The byte lets a one-byte read succeed. The result is dropped; the ! keeps an
        // unused-result warning quiet.
        if (!folder) (void)!::pwrite(fd, "x", 1, 0);
        const bool ok = call(fd);
        // errno is saved before close, which may change it, so the caller sees the errno that call
        // left.
        const int error = errno;
        ::close(fd);
        errno = error;
        return ok;
    }

    // Resolved path of this test's own temporary folder, set in SetUp.
    std::string m_folder;
};

TEST_F(FaultInjectingFileSystemTest, FailsOnlyTheNthMatchingCallAndCountsThem) {
    FaultInjectingFileSystem faults;
    // The rule fails only the second rename with a path ending in /b, using EXDEV. rule is the
    // handle the counters take.
    const size_t rule = faults.Fail(FileCall::Rename, PathMatch::EndingWith("/b"), EXDEV, 2);
    // Until os goes out of scope, calls through Vorn::Os().files reach faults. Seams it does not
    // name keep their values.
    Vorn::ScopedOsContext os({.files = &faults});
    Touch(Path("a"));
    Touch(Path("c"));
    // An unmatched rename passes and is not counted.
    EXPECT_EQ(Vorn::Os().files.Rename(Path("c").c_str(), Path("d").c_str()), 0);
    // First match, through the destination: it passes.
    EXPECT_EQ(Vorn::Os().files.Rename(Path("a").c_str(), Path("b").c_str()), 0);
    errno = 0;
    // Second match, this time through the source: it fails, so a rename is matched by either of
    // its paths.
    EXPECT_EQ(Vorn::Os().files.Rename(Path("b").c_str(), Path("a").c_str()), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_TRUE(Exists(Path("b"))) << "a failed call must not reach the system";
    // Third match passes again: from the Nth on, the rule does not fail every call, only the Nth.
    EXPECT_EQ(Vorn::Os().files.Rename(Path("b").c_str(), Path("e").c_str()), 0);
    // Counts 3 for a→b, b→a and b→e. The c→d rename has no path ending in /b and is not counted.
    EXPECT_EQ(faults.Matched(rule), 3u);
    EXPECT_EQ(faults.Failed(rule), 1u);
    EXPECT_TRUE(Exists(Path("d")));
    EXPECT_TRUE(Exists(Path("e")));
}

// Each kind of call, matched by the path it touches (given directly, below a folder descriptor,
// or as an open descriptor), fails with the rule's errno; the same call on another path passes.
TEST_F(FaultInjectingFileSystemTest, EachKindOfCallFailsOnItsPathAndPassesElsewhere) {
    struct Case {
        const char* name;
        FileCall call;
        // Makes the call on `path` below `folder`; returns true when it succeeded.
        std::function<bool(const std::string& folder, const std::string& path)> run;
    };
    // Fetches the calls at each use, so a case reaches whichever ScopedOsContext is active when it
    // runs.
    auto files = []() -> Quor::Platform::IFileSystemCalls& { return Vorn::Os().files; };
    // Each run returns true on success and leaves the errno of the call under test, restoring it
    // after any close. Setup calls go straight to the system, not through files(), so the rule
    // sees only the call under test; otherwise Matched would exceed 1.
    const std::vector<Case> cases = {
        {"open for write", FileCall::OpenForWrite,
         [&](const std::string&, const std::string& path) {
             const int fd = files().Open(path.c_str(), O_WRONLY | O_CREAT, 0644);
             if (fd >= 0) ::close(fd);
             return fd >= 0;
         }},
        {"openat for write", FileCall::OpenForWrite,
         [&](const std::string& folder, const std::string& path) {
             const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
             // The name relative to the folder: path with the folder and its slash removed.
             const int fd = files().OpenAt(dir, path.substr(folder.size() + 1).c_str(), O_RDWR | O_CREAT, 0644);
             const int error = errno;
             if (fd >= 0) ::close(fd);
             ::close(dir);
             errno = error;
             return fd >= 0;
         }},
        {"fopen for write", FileCall::OpenForWrite,
         [&](const std::string&, const std::string& path) {
             FILE* stream = files().FOpen(path.c_str(), "wb");
             if (stream) std::fclose(stream);
             return stream != nullptr;
         }},
        {"write", FileCall::Write,
         [&](const std::string&, const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
             const bool ok = files().Write(fd, "x", 1) == 1;
             const int error = errno;
             ::close(fd);
             errno = error;
             return ok;
         }},
        {"pwrite", FileCall::Write,
         [&](const std::string&, const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
             const bool ok = files().PWrite(fd, "x", 1, 4) == 1;
             const int error = errno;
             ::close(fd);
             errno = error;
             return ok;
         }},
        {"fwrite", FileCall::Write,
         [&](const std::string&, const std::string& path) {
             FILE* stream = std::fopen(path.c_str(), "wb");
             const bool ok = files().FWrite("xy", 1, 2, stream) == 2;
             const int error = errno;
             std::fclose(stream);
             errno = error;
             return ok;
         }},
        {"fsync", FileCall::Sync,
         [&](const std::string&, const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
             const bool ok = files().Fsync(fd) == 0;
             const int error = errno;
             ::close(fd);
             errno = error;
             return ok;
         }},
        {"fdatasync", FileCall::Sync,
         [&](const std::string&, const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
             const bool ok = files().Fdatasync(fd) == 0;
             const int error = errno;
             ::close(fd);
             errno = error;
             return ok;
         }},
        {"fsync of a folder", FileCall::Sync,
         [&](const std::string&, const std::string& path) {
             ::mkdir(path.c_str(), 0755);
             // A sync of a folder descriptor is matched by the folder's own path.
             const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
             const bool ok = files().Fsync(fd) == 0;
             const int error = errno;
             ::close(fd);
             errno = error;
             return ok;
         }},
        {"mkdir", FileCall::Mkdir,
         [&](const std::string&, const std::string& path) { return files().Mkdir(path.c_str(), 0755) == 0; }},
        {"mkdirat", FileCall::Mkdir,
         [&](const std::string& folder, const std::string& path) {
             const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
             const bool ok = files().MkdirAt(dir, path.substr(folder.size() + 1).c_str(), 0755) == 0;
             const int error = errno;
             ::close(dir);
             errno = error;
             return ok;
         }},
        {"renameat", FileCall::Rename,
         [&](const std::string& folder, const std::string& path) {
             const std::string from = path + ".from";
             ::close(::open(from.c_str(), O_WRONLY | O_CREAT, 0644));
             const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
             // The source is named relative to dir and the destination by a full path with
             // AT_FDCWD. The rule matches only the destination, since the source's name ends in
             // .from.
             const bool ok = files().RenameAt(dir, from.substr(folder.size() + 1).c_str(), AT_FDCWD,
                                              path.c_str(), 0) == 0;
             const int error = errno;
             ::close(dir);
             errno = error;
             return ok;
         }},
        {"unlink", FileCall::Unlink,
         [&](const std::string&, const std::string& path) {
             ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
             return files().Unlink(path.c_str()) == 0;
         }},
        {"unlinkat of a folder", FileCall::Unlink,
         [&](const std::string& folder, const std::string& path) {
             ::mkdir(path.c_str(), 0755);
             const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
             // AT_REMOVEDIR makes unlinkat remove a folder rather than a file.
             const bool ok = files().UnlinkAt(dir, path.substr(folder.size() + 1).c_str(), AT_REMOVEDIR) == 0;
             const int error = errno;
             ::close(dir);
             errno = error;
             return ok;
         }},
        {"open for reading", FileCall::OpenForRead,
         [&](const std::string&, const std::string& path) {
             ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
             const int fd = files().Open(path.c_str(), O_RDONLY, 0);
             if (fd >= 0) ::close(fd);
             return fd >= 0;
         }},
        {"fdopen for reading", FileCall::OpenForRead,
         [&](const std::string&, const std::string& path) {
             return OnDescriptor(path, [&](int fd) {
                 // A dup is handed over because fclose closes the descriptor the stream holds,
                 // while OnDescriptor closes fd itself.
                 FILE* stream = files().FdOpen(::dup(fd), "rb");
                 if (stream) std::fclose(stream);
                 return stream != nullptr;
             });
         }},
        {"opendir", FileCall::OpenForRead,
         [&](const std::string&, const std::string& path) {
             ::mkdir(path.c_str(), 0755);
             DIR* dir = files().OpenDir(path.c_str());
             if (dir) ::closedir(dir);
             return dir != nullptr;
         }},
        {"read", FileCall::Read,
         [&](const std::string&, const std::string& path) {
             return OnDescriptor(path, [&](int fd) { char c; return files().Read(fd, &c, 1) == 1; });
         }},
        {"pread", FileCall::Read,
         [&](const std::string&, const std::string& path) {
             return OnDescriptor(path, [&](int fd) { char c; return files().PRead(fd, &c, 1, 0) == 1; });
         }},
        {"fread", FileCall::Read,
         [&](const std::string&, const std::string& path) {
             return OnDescriptor(path, [&](int fd) {
                 // Same dup reasoning: the stream owns its copy and fclose releases it on every
                 // return.
                 const std::unique_ptr<FILE, int (*)(FILE*)> stream(::fdopen(::dup(fd), "rb"), std::fclose);
                 char c;
                 return files().FRead(&c, 1, 1, stream.get()) == 1;
             });
         }},
        {"readdir", FileCall::Read,
         [&](const std::string&, const std::string& path) {
             ::mkdir(path.c_str(), 0755);
             return OnDescriptor(path, [&](int fd) {
                 const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(::dup(fd)), ::closedir);
                 // A new folder still lists . and .., so the first read returns an entry when the
                 // call passes.
                 return files().ReadDir(dir.get()) != nullptr;
             });
         }},
        {"readlink", FileCall::Read,
         [&](const std::string&, const std::string& path) {
             (void)!::symlink("elsewhere", path.c_str());
             char target[16];
             // The link text fits in target, so readlink returns its length, which is above zero.
             return files().ReadLink(path.c_str(), target, sizeof target) > 0;
         }},
        {"ftruncate", FileCall::Truncate,
         [&](const std::string&, const std::string& path) {
             return OnDescriptor(path, [&](int fd) { return files().FTruncate(fd, 0) == 0; });
         }},
        {"posix_fallocate", FileCall::Truncate,
         [&](const std::string&, const std::string& path) {
             return OnDescriptor(path, [&](int fd) { return files().Allocate(fd, 0, 16) == 0; });
         }},
        {"stat", FileCall::Stat,
         [&](const std::string&, const std::string& path) {
             ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
             struct stat status {};
             return files().Stat(path.c_str(), &status) == 0;
         }},
        {"lstat", FileCall::Stat,
         [&](const std::string&, const std::string& path) {
             ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
             struct stat status {};
             return files().LStat(path.c_str(), &status) == 0;
         }},
        {"fstat", FileCall::Stat,
         [&](const std::string&, const std::string& path) {
             return OnDescriptor(path, [&](int fd) {
                 struct stat status {};
                 return files().FStat(fd, &status) == 0;
             });
         }},
        {"fstatat", FileCall::Stat,
         [&](const std::string& folder, const std::string& path) {
             ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
             return OnDescriptor(folder, [&](int dir) {
                 struct stat status {};
                 const std::string name = path.substr(folder.size() + 1);
                 // AT_SYMLINK_NOFOLLOW does not affect this regular file; the match is on the
                 // folder's path joined with name.
                 return files().FStatAt(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
             });
         }},
        {"access", FileCall::Stat,
         [&](const std::string&, const std::string& path) {
             ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
             return files().Access(path.c_str(), F_OK) == 0;
         }},
        {"symlink", FileCall::Link,
         [&](const std::string&, const std::string& path) {
             return files().Symlink("elsewhere", path.c_str()) == 0;
         }},
        {"chmod", FileCall::Metadata,
         [&](const std::string&, const std::string& path) {
             ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
             return files().Chmod(path.c_str(), 0600) == 0;
         }},
        {"fchmod", FileCall::Metadata,
         [&](const std::string&, const std::string& path) {
             return OnDescriptor(path, [&](int fd) { return files().FChmod(fd, 0600) == 0; });
         }},
        {"copy_file_range onto the path", FileCall::Write,
         [&](const std::string&, const std::string& path) {
             // The source has a byte of its own: OnDescriptor writes one.
             return OnDescriptor(path + ".from", [&](int source) {
                 // With a null destination offset, the copy writes at fd's current position, which
                 // pwrite left at 0. So a passing call copies exactly one byte, and the match
                 // falls on the destination path.
                 return OnDescriptor(path, [&](int fd) {
                     off_t offset = 0;
                     return files().CopyFileRange(source, &offset, fd, nullptr, 1, 0) == 1;
                 });
             });
         }},
        {"rmdir", FileCall::Unlink,
         [&](const std::string&, const std::string& path) {
             ::mkdir(path.c_str(), 0755);
             return files().Rmdir(path.c_str()) == 0;
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Each case gets its own names, so files left by earlier cases cannot change later ones.
        const std::string target = Path("target" + std::to_string(i));
        const std::string other = Path("other" + std::to_string(i));
        // A new system for each case, so each rule's counts start at zero.
        FaultInjectingFileSystem faults;
        const size_t rule = faults.Fail(c.call, PathMatch::Exactly(target), ENOSPC, FaultInjectingFileSystem::kEvery);
        Vorn::ScopedOsContext os({.files = &faults});
        // The unmatched call runs first and must not be counted: Matched is exactly 1 after the
        // faulted call.
        EXPECT_TRUE(c.run(m_folder, other)) << c.name << " on another path: " << std::strerror(errno);
        errno = 0;
        EXPECT_FALSE(c.run(m_folder, target)) << c.name << " on the faulted path";
        EXPECT_EQ(errno, ENOSPC) << c.name;
        EXPECT_EQ(faults.Matched(rule), 1u) << c.name;
        EXPECT_EQ(faults.Failed(rule), 1u) << c.name;
    }
}

TEST(PathMatch, ExactlyEndingWithAndBelow) {
    // From these cases: EndingWith compares the text's end, so /b matches /a/b but not /a/bb, and
    // a text longer than the path never matches. Below requires a slash right after the folder and
    // excludes the folder itself.
    const struct {
        PathMatch match;
        const char* path;
        bool matches;
    } cases[] = {
        {PathMatch::Exactly("/a/b"), "/a/b", true},
        {PathMatch::Exactly("/a/b"), "/a/b/c", false},
        {PathMatch::EndingWith("/b"), "/a/b", true},
        {PathMatch::EndingWith("/b"), "/a/bb", false},
        {PathMatch::EndingWith("/a/b"), "/b", false},
        {PathMatch::Below("/a"), "/a/b", true},
        {PathMatch::Below("/a"), "/a/b/c", true},
        {PathMatch::Below("/a"), "/a", false},
        {PathMatch::Below("/a"), "/ab/c", false},
    };
    // text is the rule's own string, printed to name a failing case.
    for (const auto& c : cases) EXPECT_EQ(c.match.Matches(c.path), c.matches) << c.match.text << " against " << c.path;
}

TEST_F(FaultInjectingFileSystemTest, AnOpenForReadingIsNoOpenForWrite) {
    Touch(Path("file"));
    FaultInjectingFileSystem faults;
    const size_t rule = faults.Fail(FileCall::OpenForWrite, PathMatch::EndingWith("file"), EROFS, FaultInjectingFileSystem::kEvery);
    Vorn::ScopedOsContext os({.files = &faults});
    // An O_RDONLY open counts as a read, so the write rule neither fails nor counts it.
    const int fd = Vorn::Os().files.Open(Path("file").c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    FILE* stream = Vorn::Os().files.FOpen(Path("file").c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    if (stream) std::fclose(stream);
    // r+b opens for update, which counts as writing. So this call fails with EROFS and is the
    // rule's only match, as Matched shows.
    EXPECT_EQ(Vorn::Os().files.FOpen(Path("file").c_str(), "r+b"), nullptr);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(faults.Matched(rule), 1u);
}

TEST_F(FaultInjectingFileSystemTest, CountsEveryCallFromManyThreads) {
    FaultInjectingFileSystem faults;
    const size_t rule = faults.Fail(FileCall::Write, PathMatch::EndingWith("/shared"), EIO, 50);
    Vorn::ScopedOsContext os({.files = &faults});
    const int fd = ::open(Path("shared").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 4 threads × 25 writes = 100 matching writes, so the 50th falls in the middle of the
    // concurrent run.
    constexpr int kThreads = 4, kWrites = 25;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // All threads write through one rule. Whichever thread makes the fiftieth matching
            // write gets the failure, so the sum over threads must be exactly 1.
            for (int i = 0; i < kWrites; ++i)
                if (Vorn::Os().files.Write(fd, "x", 1) != 1) ++failures[t];
        });
    for (std::thread& thread : threads) thread.join();
    ::close(fd);
    int failed = 0;
    for (int f : failures) failed += f;
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(faults.Matched(rule), static_cast<unsigned>(kThreads * kWrites));
    EXPECT_EQ(faults.Failed(rule), 1u);
    struct stat status {};
    ASSERT_EQ(::stat(Path("shared").c_str(), &status), 0);
    // 100 − 1 = 99 bytes: each passing write adds one byte at the shared offset, and the failed
    // one never reached the file.
    EXPECT_EQ(status.st_size, kThreads * kWrites - 1);
}

// A clock that never moves (the manual clock installs itself, which this test must not have).
class StillClock final : public Quor::Platform::IClock {
public:
    uint64_t NowNanoseconds() override { return 0; }
    void Sleep(uint64_t) override {}
    // Every wait times out at once, since time never advances.
    int WaitUntil(pthread_cond_t&, pthread_mutex_t&, uint64_t) override { return ETIMEDOUT; }
};

TEST(ScopedOsContextTest, ReplacesOnlyTheNamedSeamsAndRestoresWhatWasBefore) {
    FaultInjectingFileSystem outerFiles, innerFiles;
    StillClock clock;
    {
        Vorn::ScopedOsContext outer({.files = &outerFiles});
        EXPECT_EQ(&Vorn::Os().files, &outerFiles);
        // A seam the context does not name keeps what was there before, here the real clock.
        EXPECT_EQ(&Vorn::Os().clock, &Quor::Platform::RealClock());
        {
            Vorn::ScopedOsContext inner({.files = &innerFiles, .clock = &clock});
            EXPECT_EQ(&Vorn::Os().files, &innerFiles);
            EXPECT_EQ(&Vorn::Os().clock, &clock);
            // Quor::Platform::Clock() follows the clock of the active context.
            EXPECT_EQ(&Quor::Platform::Clock(), &clock);
            // Neither context names processStarts, so it stays the real one.
            EXPECT_EQ(&Vorn::Os().processStarts, &Quor::Platform::RealProcessStarts());
        }
        // Leaving inner restores outer's files, not the real ones, and the clock outer had.
        EXPECT_EQ(&Vorn::Os().files, &outerFiles);
        EXPECT_EQ(&Vorn::Os().clock, &Quor::Platform::RealClock());
    }
    // Once outer ends, the real calls are back.
    EXPECT_EQ(&Vorn::Os().files, &Quor::Platform::RealFileSystemCalls());
}

// A rule of any kind counts every call below its folder, whatever the kind, and fails the Nth:
// the sweep of an operation over its calls rests on that. A temporary file is matched by its
// template.
TEST_F(FaultInjectingFileSystemTest, ARuleOfAnyKindCountsEveryCallAndFailsTheNth) {
    FaultInjectingFileSystem faults;
    // FileCall::Any with Below(m_folder) counts each kind of call inside the folder and fails only
    // the third.
    const size_t rule = faults.Fail(FileCall::Any, PathMatch::Below(m_folder), EIO, 3);
    Vorn::ScopedOsContext os({.files = &faults});
    std::string name = Path("tmpXXXXXX");
    // Call 1. MkTemp writes the chosen name into the template, and later calls on fd are matched
    // under that name.
    const int fd = Vorn::Os().files.MkTemp(name.data(), O_CLOEXEC);  // 1
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Vorn::Os().files.Write(fd, "ab", 2), 2);  // 2
    struct stat status {};
    errno = 0;
    EXPECT_EQ(Vorn::Os().files.FStat(fd, &status), -1);  // 3: failed
    EXPECT_EQ(errno, EIO);
    // The failure is reported by kind and path. The path is the name MkTemp wrote, even though
    // FStat was given only a descriptor.
    EXPECT_EQ(faults.LastFailure(), "stat " + name);
    EXPECT_EQ(Vorn::Os().files.FStat(fd, &status), 0);  // 4
    ::close(fd);
    // /proc lies outside the folder, so the rule does not count this mkdir, which fails without
    // any help from the rule.
    EXPECT_EQ(Vorn::Os().files.Mkdir("/proc/no-such-folder-here", 0755), -1);  // elsewhere: not counted
    // 4 = MkTemp, Write and both FStat calls.
    EXPECT_EQ(faults.Matched(rule), 4u);
    EXPECT_EQ(faults.Failed(rule), 1u);
}

}  // namespace
