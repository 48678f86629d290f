// The bound on a loop's repeated lines: the first lines of each statement as they are, then one
// line with the count; afresh for every loop, with the loops inside it; the bytes of each kind
// bounded on their own and those of all kinds together bounded; shared by a loop's workers;
// nothing changed outside a loop or above the level.
#include "common/LogRepeats.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/testing/LogCapture.h"

namespace {

using namespace Quor::Log;
using QuorTest::LogCapture;

constexpr const char* kTag = "void Loop()";
constexpr const char* kOtherTag = "void Other()";

std::string Dropped(size_t count, const char* format) {
    return std::to_string(count) + " more lines of this kind were not logged: " + format;
}

// Logs `count` lines "entry <i> refused" under tag.
void Refuse(size_t count, const char* tag = kTag) {
    for (size_t i = 0; i < count; ++i) QUOR_LOG_TAG(ERROR, tag, "entry %zu refused", i);
}

TEST(BoundedRepeatsTest, EachKindLogsItsFirstLinesThenItsCount) {
    const struct {
        const char* what;
        size_t refused, skipped;  // lines of two kinds, interleaved
    } cases[] = {
        {"a few of each", 3, 5},
        {"exactly the bound", kRepeatsLogged, kRepeatsLogged},
        {"one kind past the bound", kRepeatsLogged + 1, 7},
        {"both far past it", 100000, 3 * kRepeatsLogged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log(DEBUG);
        {
            const BoundedRepeats bound;
            for (size_t i = 0; i < std::max(c.refused, c.skipped); ++i) {
                if (i < c.refused) QUOR_LOG_TAG(ERROR, kTag, "entry %zu refused", i);
                if (i < c.skipped) QUOR_LOG_TAG(DEBUG, kOtherTag, "entry %zu skipped", i);
            }
        }
        const size_t refusedLogged = std::min(c.refused, kRepeatsLogged);
        const size_t skippedLogged = std::min(c.skipped, kRepeatsLogged);
        std::vector<std::string> expected;
        for (size_t i = 0; i < std::max(refusedLogged, skippedLogged); ++i) {
            if (i < refusedLogged)
                expected.push_back(std::string(kTag) + ": entry " + std::to_string(i) + " refused");
            if (i < skippedLogged)
                expected.push_back(std::string(kOtherTag) + ": entry " + std::to_string(i) + " skipped");
        }
        if (c.refused > refusedLogged)
            expected.push_back(std::string(kTag) + ": " +
                               Dropped(c.refused - refusedLogged, "entry %zu refused"));
        if (c.skipped > skippedLogged)
            expected.push_back(std::string(kOtherTag) + ": " +
                               Dropped(c.skipped - skippedLogged, "entry %zu skipped"));
        EXPECT_EQ(expected, log.Entries());
        // The count goes out at the kind's level.
        if (c.refused > refusedLogged) {
            EXPECT_TRUE(log.HasError(Dropped(c.refused - refusedLogged, "entry %zu refused")));
        }
    }
}

TEST(BoundedRepeatsTest, ANewLoopStartsAfreshAndALoopInsideOneIsPartOfIt) {
    LogCapture log(DEBUG);
    Refuse(3 * kRepeatsLogged);  // no loop: nothing is left out
    EXPECT_EQ(3 * kRepeatsLogged, log.Entries().size());
    log.Clear();
    for (int loop = 0; loop < 2; ++loop) {
        const BoundedRepeats bound;
        Refuse(kRepeatsLogged + 5);
    }
    EXPECT_EQ(2 * (kRepeatsLogged + 1), log.Entries().size());
    EXPECT_EQ(2u, log.Count(Dropped(5, "entry %zu refused")));
    log.Clear();
    {
        const BoundedRepeats outer;
        for (int element = 0; element < 3; ++element) {
            const BoundedRepeats inner;
            Refuse(kRepeatsLogged);
        }
        EXPECT_FALSE(log.Contains("not logged"))
            << "a nested loop logged its count before the enclosing one ended";
    }
    EXPECT_EQ(kRepeatsLogged + 1, log.Entries().size());
    EXPECT_TRUE(log.HasError(Dropped(2 * kRepeatsLogged, "entry %zu refused")));
}

// The bytes as the log file takes them: the line, its level, its time and its end.
size_t WrittenBytes(const std::string& entry) {
    return entry.size() + 25;
}

// The entries ("tag: text") that begin with start and hold part.
size_t Entries(const LogCapture& log, const std::string& start, const std::string& part = "") {
    size_t count = 0;
    for (const std::string& entry : log.Entries())
        if (entry.starts_with(start) && entry.find(part) != std::string::npos) ++count;
    return count;
}

// A kind of long lines spends its own bytes only: the lines of every other kind met with it, before
// or after, ERROR lines included, keep their first lines and their count line.
TEST(BoundedRepeatsTest, NoKindsVolumeSilencesAnother) {
    const std::string name(3000, 'n');  // lines of about 3 KiB
    const size_t chatty = 2 * kRepeatsLogged;
    for (const bool chattyFirst : {true, false}) {
        SCOPED_TRACE(chattyFirst ? "the chatty kind first" : "the chatty kind last");
        LogCapture log(DEBUG);
        {
            const BoundedRepeats bound;
            const auto talk = [&] {
                for (size_t i = 0; i < chatty; ++i) QUOR_LOG_TAG(WARNING, kOtherTag, "name %s", name.c_str());
            };
            if (chattyFirst) talk();
            Refuse(kRepeatsLogged + 3);
            if (!chattyFirst) talk();
        }
        EXPECT_EQ(kRepeatsLogged, Entries(log, std::string(kTag) + ": entry ")) << "the ERROR kind's lines";
        EXPECT_TRUE(log.HasError(Dropped(3, "entry %zu refused")));
        const size_t chattyLogged = Entries(log, std::string(kOtherTag) + ": name ");
        EXPECT_GE(chattyLogged, 1u);
        EXPECT_LE(chattyLogged * WrittenBytes(std::string(kOtherTag) + ": name " + name),
                  kRepeatedBytesLogged + WrittenBytes(std::string(kOtherTag) + ": name " + name));
        EXPECT_TRUE(log.Has(Dropped(chatty - chattyLogged, "name %s")));
    }
}

// However many kinds a loop meets, what it logs stays bounded: the lines after each kind's first
// stay within kAllRepeatedBytesLogged in all, which only that many kinds' full bytes reach; every
// kind logs its first line and its count.
TEST(BoundedRepeatsTest, TheLinesOfAllKindsTogetherStayBounded) {
    const std::string name(3000, 'n');
    const size_t full = kAllRepeatedBytesLogged / kRepeatedBytesLogged;  // kinds that reach the sum
    for (const size_t kinds : {full - 1, 2 * full}) {
        SCOPED_TRACE(std::to_string(kinds) + " kinds");
        LogCapture log(DEBUG);
        std::vector<std::string> tags;  // statements of their own, one tag each
        for (size_t i = 0; i < kinds; ++i) tags.push_back("void Kind" + std::to_string(i) + "()");
        {
            const BoundedRepeats bound;
            for (size_t line = 0; line < kRepeatsLogged; ++line)
                for (const std::string& tag : tags)
                    QUOR_LOG_TAG(WARNING, tag.c_str(), "name %s", name.c_str());
            Refuse(kRepeatsLogged + 3);  // short lines of a kind met last
        }
        size_t bytes = 0;
        for (const std::string& entry : log.Entries()) bytes += WrittenBytes(entry);
        const size_t line = WrittenBytes(tags.back() + ": name " + name);
        EXPECT_LE(bytes, kAllRepeatedBytesLogged + (kinds + 1) * 2 * line);
        for (const std::string& tag : tags) {
            const size_t logged = Entries(log, tag + ": name ");
            EXPECT_LE(1u, logged) << tag;
            EXPECT_LE(logged * line, kRepeatedBytesLogged + line) << tag;
            EXPECT_TRUE(log.Has(Dropped(kRepeatsLogged - logged, "name %s"))) << tag;
        }
        const size_t refused = Entries(log, std::string(kTag) + ": entry ");
        if (kinds < full) {
            EXPECT_EQ(kRepeatsLogged, refused) << "fewer kinds than reach the sum";
        } else {
            EXPECT_LE(1u, refused);
        }
        EXPECT_TRUE(log.HasError(Dropped(kRepeatsLogged + 3 - refused, "entry %zu refused")));
    }
}

TEST(BoundedRepeatsTest, LinesAboveTheLevelAreNeitherLoggedNorCounted) {
    LogCapture log(DEBUG);
    const BoundedRepeats bound;
    for (size_t i = 0; i < 3 * kRepeatsLogged; ++i) QUOR_LOG_TAG(VERBOSE, kTag, "entry %zu refused", i);
    SetLogLevel(VERBOSE);
    Refuse(kRepeatsLogged);
    EXPECT_EQ(kRepeatsLogged, log.Entries().size());
    EXPECT_FALSE(log.Contains("not logged"));
}

TEST(BoundedRepeatsTest, WorkersOfOneLoopShareItsBound) {
    LogCapture log(DEBUG);
    constexpr size_t kWorkers = 4;
    {
        const BoundedRepeats bound;
        std::vector<std::thread> workers;
        for (size_t i = 0; i < kWorkers; ++i)
            workers.emplace_back([share = BoundedRepeats::Current()] {
                const BoundedRepeats joined(share);
                Refuse(kRepeatsLogged);
            });
        for (std::thread& worker : workers) worker.join();
        EXPECT_FALSE(log.Contains("not logged")) << "a worker logged the loop's count";
    }
    EXPECT_EQ(kRepeatsLogged + 1, log.Entries().size());
    EXPECT_TRUE(log.HasError(Dropped((kWorkers - 1) * kRepeatsLogged, "entry %zu refused")));
    log.Clear();
    // A worker given no share bounds its own lines.
    std::thread alone([] {
        const BoundedRepeats own(BoundedRepeats::Current());
        Refuse(kRepeatsLogged + 2);
    });
    alone.join();
    EXPECT_TRUE(log.HasError(Dropped(2, "entry %zu refused")));
    EXPECT_EQ(nullptr, BoundedRepeats::Current());
}

}  // namespace
