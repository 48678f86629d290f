// The commit of two pairs as one: whatever call of it fails, and wherever it is killed instead,
// recovering the folder's journals (in either order, as a load lists them) leaves both pairs old
// or both new, with no journal and no build behind; and journals that do not read as a whole
// journal of ours change nothing.
#include "archive/PairCommit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/Crc32.h"
#include "archive/FolderEntries.h"
#include "archive/testing/ArchiveTesting.h"
#include "foundation/ByteOrder.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "tests/kit/TempDir.h"

namespace Quor::FileSystem::Impl::PairCommit {
namespace {

using ArchiveTesting::LogRecorder;
using QuorTest::Exists;
using QuorTest::FaultInjectingFileSystem;
using QuorTest::FileCall;
using QuorTest::PathMatch;
using QuorTest::ReadFile;
using QuorTest::TempDir;
using QuorTest::WriteFile;

constexpr unsigned kMostCalls = 1000;

class PairCommitTest : public ::testing::Test {
protected:
    void SetUp() override { folder = std::filesystem::canonical(dir.path()).string() + "/arch"; }

    // Pairs A and B as they are, and a build of each beside them.
    void Reset() {
        std::filesystem::remove_all(folder);
        for (const char* pair : {"A", "B"}) {
            WriteFile(Path(pair) + ".zef", std::string(pair) + " old index");
            WriteFile(Path(pair) + ".zef.dat", std::string(pair) + " old data");
            WriteFile(Build(pair), std::string(pair) + " new index");
            WriteFile(Build(pair) + ".dat", std::string(pair) + " new data");
        }
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    std::string Build(const std::string& pair) const { return Path("TMP" + pair + pair + pair + "000"); }
    std::vector<Member> Members() const { return {{"A.zef", Build("A")}, {"B.zef", Build("B")}}; }

    // "old" or "new" when index and data of the pair are both of that generation.
    std::string StateOf(const std::string& pair) const {
        for (const char* generation : {"old", "new"})
            if (ReadFile(Path(pair) + ".zef") == pair + " " + generation + " index" &&
                ReadFile(Path(pair) + ".zef.dat") == pair + " " + generation + " data")
                return generation;
        return "mixed";
    }

    // What a load does: every journal of the folder recovered (the later pair's first, or the
    // first pair's first), then the leftovers removed.
    void RecoverAsALoad(bool laterFirst) {
        std::vector<std::string> journals;
        for (const std::string& name : FolderEntries(folder))
            if (name.ends_with(".zef.commit")) journals.push_back(name.substr(0, name.size() - 7));
        if (laterFirst) std::reverse(journals.begin(), journals.end());
        for (const std::string& pair : journals) EXPECT_NE(Recover(folder, pair), RecoverResult::kFailed) << pair;
        RemoveLeftovers(folder);
    }

    // Both pairs of one generation, nothing else left; returns it.
    std::string Whole(const std::string& at) {
        const std::string a = StateOf("A"), b = StateOf("B");
        EXPECT_EQ(a, b) << at;
        for (const std::string& name : FolderEntries(folder))
            EXPECT_TRUE(name == "A.zef" || name == "A.zef.dat" || name == "B.zef" || name == "B.zef.dat")
                << at << " left " << name;
        return a == b ? a : "mixed";
    }

    TempDir dir;
    std::string folder;
};

void KillSelf() { raise(SIGKILL); }

TEST_F(PairCommitTest, TwoPairsAreReplacedTogetherOrNotAtAll) {
    LogRecorder quiet;
    for (const bool kill : {false, true}) {
        for (const bool laterFirst : {false, true}) {
            unsigned n = 1;
            unsigned rolledForward = 0, rolledBack = 0;
            for (; n <= kMostCalls; ++n) {
                const std::string at = std::string(kill ? "killed" : "failed") + " at call " + std::to_string(n) +
                                       (laterFirst ? ", the later pair's journal recovered first" : "");
                Reset();
                FaultInjectingFileSystem faults;
                faults.Fail(FileCall::Any, PathMatch::Below(folder), EIO, n);
                CommitResult result = CommitResult::kCommitted;
                bool reached = false;
                if (kill) {
                    const pid_t pid = fork();
                    ASSERT_GE(pid, 0);
                    if (pid == 0) {
                        faults.OnFailure(KillSelf);
                        Vorn::ScopedOsContext os({.files = &faults});
                        _exit(Commit(folder, Members()) == CommitResult::kCommitted ? 0 : 1);
                    }
                    int status = 0;
                    ASSERT_EQ(waitpid(pid, &status, 0), pid);
                    reached = WIFSIGNALED(status);
                    if (!reached) result = WEXITSTATUS(status) == 0 ? CommitResult::kCommitted : CommitResult::kNotStarted;
                } else {
                    Vorn::ScopedOsContext os({.files = &faults});
                    result = Commit(folder, Members());
                    reached = faults.Failed(0) != 0;
                }
                if (!reached) {
                    // The commit made fewer than n calls: it ran untouched.
                    EXPECT_EQ(result, CommitResult::kCommitted) << at;
                    EXPECT_EQ(Whole(at), "new");
                    break;
                }
                RecoverAsALoad(laterFirst);
                const std::string state = Whole(at);
                if (state == "old") {
                    ++rolledBack;
                    // A commit that reported success is in place (a killed one reported nothing).
                    if (!kill) {
                        EXPECT_NE(result, CommitResult::kCommitted) << at;
                    }
                }
                rolledForward += state == "new";
            }
            EXPECT_LT(n, kMostCalls);
            // Points both before the commit and after it.
            EXPECT_GT(rolledBack, 0u);
            EXPECT_GT(rolledForward, 0u);
        }
    }
}

// A group journal as the format says: every pair with its build, then the CRC.
std::string GroupJournal(const std::vector<std::pair<std::string, std::string>>& pairs, uint32_t count) {
    std::vector<uint8_t> bytes;
    Vorn::Bytes::ByteWriter writer(bytes);
    writer.U32(0x324A4151);
    writer.U32(count);
    for (const auto& [index, build] : pairs) {
        writer.U32(static_cast<uint32_t>(index.size()));
        writer.Raw(index.data(), index.size());
        writer.U32(static_cast<uint32_t>(build.size()));
        writer.Raw(build.data(), build.size());
    }
    writer.U32(Crc32(0, bytes.data(), bytes.size()));
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(PairCommitTest, ALaterPairsJournalFollowsTheFirstPairsJournal) {
    LogRecorder quiet;
    const std::string group = GroupJournal({{"A.zef", "TMPAAA000"}, {"B.zef", "TMPBBB000"}}, 2);
    const std::string other = GroupJournal({{"A.zef", "TMPAAA000"}, {"C.zef", "TMPBBB000"}}, 2);
    std::string damaged = group;
    damaged[damaged.size() - 1] ^= 1;
    const struct {
        const char* what;
        std::string later;  // "B.zef.commit"
        std::string first;  // "A.zef.commit" ("": none)
        RecoverResult result;
        std::string a, b;  // the pairs afterwards
    } cases[] = {
        {"the first pair's journal names the group", group, group, RecoverResult::kRolledForward, "new", "new"},
        {"no journal of the first pair: never committed", group, "", RecoverResult::kRolledBack, "old", "old"},
        {"the first pair's journal names another group", group, other, RecoverResult::kFailed, "old", "old"},
        {"a group without this pair", other, "", RecoverResult::kNotOurs, "old", "old"},
        {"a damaged journal", damaged, group, RecoverResult::kNotOurs, "old", "old"},
        {"one pair counted", GroupJournal({{"A.zef", "TMPAAA000"}, {"B.zef", "TMPBBB000"}}, 1), group,
         RecoverResult::kNotOurs, "old", "old"},
        {"more pairs counted than held", GroupJournal({{"A.zef", "TMPAAA000"}, {"B.zef", "TMPBBB000"}}, 3), group,
         RecoverResult::kNotOurs, "old", "old"},
        {"a pair twice", GroupJournal({{"B.zef", "TMPAAA000"}, {"B.zef", "TMPBBB000"}}, 2), "",
         RecoverResult::kNotOurs, "old", "old"},
        {"a name outside the folder", GroupJournal({{"../A.zef", "TMPAAA000"}, {"B.zef", "TMPBBB000"}}, 2), "",
         RecoverResult::kNotOurs, "old", "old"},
        {"a name that is no index", GroupJournal({{"archive.lock", "TMPAAA000"}, {"B.zef", "TMPBBB000"}}, 2), "",
         RecoverResult::kNotOurs, "old", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        WriteFile(Path("B.zef.commit"), c.later);
        if (!c.first.empty()) WriteFile(Path("A.zef.commit"), c.first);
        EXPECT_EQ(Recover(folder, "B.zef"), c.result);
        EXPECT_EQ(StateOf("A"), c.a);
        EXPECT_EQ(StateOf("B"), c.b);
        // Finished or taken back: no journal of the group stays, nor a build it named. Otherwise
        // the journal stays, and so does its build.
        const bool settled = c.result == RecoverResult::kRolledForward || c.result == RecoverResult::kRolledBack;
        EXPECT_EQ(Exists(Path("B.zef.commit")), !settled);
        EXPECT_EQ(Exists(Build("B")), !settled);
        if (c.result == RecoverResult::kRolledForward) {
            EXPECT_FALSE(Exists(Path("A.zef.commit")));
        }
    }
}

}  // namespace
}  // namespace Quor::FileSystem::Impl::PairCommit
