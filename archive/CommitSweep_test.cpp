// The archive's change of a pair (files added, replaced and deleted, then flushed and committed)
// with the Nth file-system call failed, for N = 1, 2, ... until the change goes through untouched.
// After each failed run, a fresh manager (which recovers an unfinished commit on open) must see
// the old pair or the new one, whole; a run that left the old pair must have reported a failure;
// and running the same change again must then complete it. The same holds for a change that moves
// paths from one pair to another, also when the writer is killed at the call instead.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "archive/IArchiveMain.h"
#include "archive/PairLimit.h"
#include "archive/testing/ArchiveTesting.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "tests/kit/TempDir.h"

namespace Quor::FileSystem::Impl {
namespace {

using ArchiveTesting::Content;
using ArchiveTesting::LogRecorder;
using ArchiveTesting::ReadStretch;
using QuorTest::FaultInjectingFileSystem;
using QuorTest::FileCall;
using QuorTest::PathMatch;
using QuorTest::TempDir;
using QuorTest::WriteFile;

using Files = std::map<std::string, std::string>;

// The files the manager of folder finds, with the bytes a reader gets; a path that more than one
// pair lists reads "<stored in N pairs>".
Files SeenBy(const std::shared_ptr<IManager>& manager, const std::string& folder) {
    if (!manager) return {{"<manager>", "cannot open the archive folder"}};
    Files seen;
    std::vector<std::string> contents;
    manager->GetContents(contents);
    for (const std::string& path : contents) {
        const auto listed = std::count(contents.begin(), contents.end(), path);
        if (listed > 1) {
            seen[path] = "<stored in " + std::to_string(listed) + " pairs>";
            continue;
        }
        std::string name;
        uint32_t offset = 0, size = 0;
        if (!manager->Find(path, name, offset, size)) {
            seen[path] = "<listed but not found>";
            continue;
        }
        seen[path] = size == 0 ? std::string() : ReadStretch(folder + "/" + name, offset, size);
    }
    return seen;
}

// Each file's name and size, and whether its bytes are those of the old state or of the new.
std::string DescribeFiles(const Files& files, const Files& old, const Files& now) {
    std::string text;
    for (const auto& [path, bytes] : files) {
        const auto was = old.find(path), is = now.find(path);
        text += path + " (" + (bytes.starts_with("<") ? bytes : std::to_string(bytes.size()) + " bytes") +
                (was != old.end() && was->second == bytes ? ", old" : "") +
                (is != now.end() && is->second == bytes ? ", new" : "") + ") ";
    }
    return text.empty() ? "(empty)" : text;
}

// The calls of a change stop at any of them; a sweep this long means the change never ends.
constexpr unsigned kMostCalls = 5000;

class CommitSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::canonical(dir.path()).string();
        folder = root + "/arch";
        std::filesystem::create_directories(folder);
        {
            auto manager = Open();
            ASSERT_TRUE(manager);
            for (const auto& [path, bytes] : kOld) ASSERT_TRUE(Add(*manager, path, bytes, "old"));
            ASSERT_TRUE(manager->WriteArchiveFiles(false, nullptr));
        }
        ASSERT_TRUE(Shows(kOld)) << Describe(Seen());
        // The sources of the change, written before any call is failed.
        for (const auto& [path, bytes] : kNew) WriteFile(SourceOf(path, "new"), bytes);
    }

    std::shared_ptr<IManager> Open() {
        std::shared_ptr<IManager> manager;
        return Instance().CreateManager(manager, folder, "") ? manager : nullptr;
    }
    std::string SourceOf(const std::string& path, const std::string& generation) const {
        return root + "/src/" + generation + "/" + path;
    }
    bool Add(IManager& manager, const std::string& path, const std::string& bytes,
             const std::string& generation) {
        const std::string source = SourceOf(path, generation);
        WriteFile(source, bytes);
        return manager.Add(path, &source, nullptr);
    }

    // The change from kOld to kAfter: "a" deleted, "b" replaced, "c" added, then the flush. False
    // when any part of it reported a failure (the rest is not tried, as a caller would stop).
    bool Change() {
        auto manager = Open();
        if (!manager || !manager->Delete("a", nullptr) || !manager->Delete("b", nullptr)) return false;
        for (const auto& [path, bytes] : kNew) {
            const std::string source = SourceOf(path, "new");
            if (!manager->Add(path, &source, nullptr)) return false;
        }
        return manager->WriteArchiveFiles(false, nullptr);
    }

    // The files a fresh manager finds, with the bytes a reader gets.
    Files Seen() { return SeenBy(Open(), folder); }

    bool Shows(const Files& expected) { return Seen() == expected; }
    std::string Describe(const Files& files) const { return DescribeFiles(files, kOld, kAfter); }
    const Files kOld{{"a", Content(1, 300)}, {"b", Content(2, 5000)}, {"d/e", Content(3, 70)}};
    const Files kNew{{"b", Content(4, 4000)}, {"c", Content(5, 9000)}};
    const Files kAfter{{"b", Content(4, 4000)}, {"c", Content(5, 9000)}, {"d/e", Content(3, 70)}};

    TempDir dir;
    std::string root, folder;
};

TEST_F(CommitSweepTest, EachFailedCallLeavesTheOldPairOrTheNewAndIsReported) {
    LogRecorder quiet;  // the failures log at ERROR, and so do the readers of a pair left aside
    unsigned n = 1;
    for (; n <= kMostCalls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " failed");
        FaultInjectingFileSystem faults;
        const size_t rule = faults.Fail(FileCall::Any, PathMatch::Below(root), EIO, n);
        bool changed = false;
        {
            Vorn::ScopedOsContext os({.files = &faults});
            changed = Change();
        }
        if (faults.Failed(rule) == 0) {
            // The change made fewer than n calls: it ran untouched.
            ASSERT_TRUE(changed);
            EXPECT_TRUE(Shows(kAfter)) << Describe(Seen());
            break;
        }
        const Files seen = Seen();
        ASSERT_TRUE(seen == kOld || seen == kAfter)
            << "damaged pair: " << Describe(seen) << "; failed call: " << faults.LastFailure();
        if (seen == kOld) {
            EXPECT_FALSE(changed) << "the old pair stands but the change reported success";
            // The same change, run again without a fault, completes it.
            ASSERT_TRUE(Change()) << "the change cannot be made again";
        }
        ASSERT_TRUE(Shows(kAfter)) << Describe(Seen());
        // Back to the old pair for the next call.
        {
            auto manager = Open();
            ASSERT_TRUE(manager);
            ASSERT_TRUE(manager->Delete("b", nullptr));
            ASSERT_TRUE(manager->Delete("c", nullptr));
            for (const auto& [path, bytes] : kOld) {
                if (path == "d/e") continue;
                ASSERT_TRUE(Add(*manager, path, bytes, "old"));
            }
            ASSERT_TRUE(manager->WriteArchiveFiles(false, nullptr));
        }
        ASSERT_TRUE(Shows(kOld)) << Describe(Seen());
    }
    EXPECT_LE(n, kMostCalls) << "the change still met its failed call after " << kMostCalls << " calls";
    EXPECT_GT(n, 20u) << "the sweep failed too few calls to cover the commit";
    std::printf("the change was swept over %u calls\n", n - 1);
}

// A replace whose new bytes do not fit the pair that stores the path moves the path to another
// pair: one pair drops it and another takes it, in one change. Whatever call of its write fails,
// and wherever the writer is killed instead (from its open on), a fresh manager (another process,
// or the next start) finds every path in one pair only, and all of them with the old bytes or all
// with the new: never both pairs holding a path, never a path in none. A write that failed and is
// asked again in the same manager makes the change whole.
class MoveSweepTest : public ::testing::Test {
protected:
    static constexpr uint64_t kLimit = 100;  // bytes of one pair while the change runs

    struct Case {
        const char* what;
        std::vector<Files> pairs;  // the old state, pair by pair (the first one full when written)
        Files replaced;            // stored paths and their new bytes: each is deleted, then added
    };

    void SetUp() override {
        root = std::filesystem::canonical(dir.path()).string();
        folder = root + "/arch";
    }

    std::shared_ptr<IManager> Open() {
        std::shared_ptr<IManager> manager;
        return Instance().CreateManager(manager, folder, "") ? manager : nullptr;
    }
    std::string SourceOf(const std::string& path, const std::string& generation) const {
        return root + "/src/" + generation + "/" + path;
    }

    // Writes the old state of c afresh, each of its pairs its own pair, and the new sources.
    void Reset(const Case& c) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const Files& first = c.pairs.front();
        SetMaxPairDataSizeForTesting(std::accumulate(first.begin(), first.end(), uint64_t{0},
                                                     [](uint64_t sum, const auto& file) { return sum + file.second.size(); }));
        old.clear();
        for (const Files& pair : c.pairs) {
            auto manager = Open();
            ASSERT_TRUE(manager);
            for (const auto& [path, bytes] : pair) {
                WriteFile(SourceOf(path, "old"), bytes);
                const std::string source = SourceOf(path, "old");
                ASSERT_TRUE(manager->Add(path, &source, nullptr)) << path;
                old[path] = bytes;
            }
            ASSERT_TRUE(manager->WriteArchiveFiles(false, nullptr));
        }
        SetMaxPairDataSizeForTesting(kLimit);
        after = old;
        for (const auto& [path, bytes] : c.replaced) {
            WriteFile(SourceOf(path, "new"), bytes);
            after[path] = bytes;
        }
        size_t indexes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            indexes += entry.path().extension() == ".zef";
        ASSERT_EQ(indexes, c.pairs.size());
        ASSERT_EQ(Seen(), old);
    }

    // Queues the change: every replaced path deleted, then added with its new bytes.
    bool Queue(IManager& manager, const Case& c) const {
        for (const auto& [path, bytes] : c.replaced)
            if (!manager.Delete(path, nullptr)) return false;
        for (const auto& [path, bytes] : c.replaced) {
            const std::string source = SourceOf(path, "new");
            if (!manager.Add(path, &source, nullptr)) return false;
        }
        return true;
    }

    // The files a fresh manager finds with the bytes a reader gets.
    Files Seen() { return SeenBy(Open(), folder); }
    std::string Describe(const Files& files) const { return DescribeFiles(files, old, after); }

    // One run of the change's write per call it makes, that call failed; `again` writes a change
    // that failed once more in the same manager (else the manager ends and a fresh one looks).
    void SweepFailures(const Case& c, bool again);
    // One run of the whole change (open, queue, write) per call it makes, in a child that is
    // killed at that call.
    void SweepKills(const Case& c);

    const std::vector<Case> cases{
        {"into the other pair", {{{"a", Content(1, 60)}, {"k", Content(2, 40)}}, {{"m", Content(3, 30)}}},
         {{"a", Content(4, 50)}}},
        {"into a new pair", {{{"a", Content(1, 60)}, {"k", Content(2, 40)}}, {{"m", Content(3, 60)}}},
         {{"a", Content(4, 50)}}},
        // "a" leaves the first pair; "b" may take its room there, leaving the second pair.
        {"two paths, each to the other's pair", {{{"a", Content(1, 60)}, {"k", Content(2, 20)}}, {{"b", Content(3, 15)}}},
         {{"a", Content(4, 25)}, {"b", Content(5, 18)}}},
    };

    TempDir dir;
    std::string root, folder;
    Files old, after;
};

void MoveSweepTest::SweepFailures(const Case& c, bool again) {
    unsigned n = 1, wrong = 0;
    std::string first;
    for (; n <= kMostCalls; ++n) {
        const std::string at = std::string(c.what) + (again ? ", written again" : "") + ": call " + std::to_string(n);
        SCOPED_TRACE(at + " failed");
        Reset(c);
        if (HasFatalFailure()) return;
        // Queued without a fault: the calls swept are those of the write (and of the end of its
        // manager).
        std::shared_ptr<IManager> manager = Open();
        ASSERT_TRUE(manager);
        ASSERT_TRUE(Queue(*manager, c));
        FaultInjectingFileSystem faults;
        const size_t rule = faults.Fail(FileCall::Any, PathMatch::Below(root), EIO, n);
        bool written = false;
        {
            Vorn::ScopedOsContext os({.files = &faults});
            written = manager->WriteArchiveFiles(false, nullptr);
            if (!again) manager.reset();
        }
        if (faults.Failed(rule) == 0) {
            ASSERT_TRUE(written);
            manager.reset();
            EXPECT_EQ(Seen(), after) << Describe(Seen());
            break;
        }
        bool whole = true;
        if (again) {
            // The change stays queued: written again, it is made whole.
            if (!written) {
                EXPECT_TRUE(manager->WriteArchiveFiles(false, nullptr)) << "failed call: " << faults.LastFailure();
            }
            manager.reset();
            whole = Seen() == after;
        } else {
            const Files seen = Seen();
            whole = seen == old || seen == after;
            if (seen == old) {
                EXPECT_FALSE(written) << "the old state stands but the change reported success";
            }
        }
        if (!whole && wrong++ == 0)
            first = at + " (" + faults.LastFailure() + ") left " + Describe(Seen());
    }
    EXPECT_EQ(wrong, 0u) << wrong << " of " << n - 1 << " failed calls left neither the old state nor the new; first: "
                         << first;
    EXPECT_LE(n, kMostCalls) << "the change still met its failed call after " << kMostCalls << " calls";
    EXPECT_GT(n, 20u) << "the sweep failed too few calls to cover the commit";
}

void KillSelf() { raise(SIGKILL); }

void MoveSweepTest::SweepKills(const Case& c) {
    unsigned n = 1, wrong = 0;
    std::string first;
    for (; n <= kMostCalls; ++n) {
        const std::string at = std::string(c.what) + ": killed at call " + std::to_string(n);
        SCOPED_TRACE(at);
        Reset(c);
        if (HasFatalFailure()) return;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            FaultInjectingFileSystem faults;
            faults.OnFailure(KillSelf);
            faults.Fail(FileCall::Any, PathMatch::Below(root), EIO, n);
            bool written = false;
            {
                Vorn::ScopedOsContext os({.files = &faults});
                auto manager = Open();
                written = manager && Queue(*manager, c) && manager->WriteArchiveFiles(false, nullptr);
            }
            _exit(written ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (!WIFSIGNALED(status)) {
            // The change made fewer than n calls: it ran untouched.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(Seen(), after) << Describe(Seen());
            break;
        }
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
        const Files seen = Seen();
        if (seen != old && seen != after && wrong++ == 0) first = at + " left " + Describe(seen);
    }
    EXPECT_EQ(wrong, 0u) << wrong << " of " << n - 1 << " kills left neither the old state nor the new; first: " << first;
    EXPECT_LE(n, kMostCalls) << "the change still met its kill after " << kMostCalls << " calls";
    EXPECT_GT(n, 20u) << "the sweep killed too few calls to cover the commit";
}

TEST_F(MoveSweepTest, EachFailedCallLeavesEveryPathInOnePairOldOrNew) {
    LogRecorder quiet;
    for (const Case& c : cases) {
        SweepFailures(c, false);
        SweepFailures(c, true);
    }
}

TEST_F(MoveSweepTest, EachKillLeavesEveryPathInOnePairOldOrNew) {
    LogRecorder quiet;
    for (const Case& c : cases) SweepKills(c);
}

}  // namespace
}  // namespace Quor::FileSystem::Impl
