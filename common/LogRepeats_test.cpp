// The bound on a loop's repeated lines: the first lines of each statement as they are, then one
// line with the count; afresh for every loop, with the loops inside it; the bytes of all kinds
// together bounded; shared by a loop's workers; nothing changed outside a loop or above the level.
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

TEST(BoundedRepeatsTest, TheLinesOfAllKindsTogetherStayWithinTheByteBound) {
    LogCapture log(DEBUG);
    const std::string name(3000, 'n');  // lines of about 3 KiB
    // Statements of as many kinds as twice the bytes need, each below its own bound.
    std::vector<std::string> tags;
    for (size_t i = 0; i < 2 * kRepeatedBytesLogged / (3000 * kRepeatsLogged) + 2; ++i)
        tags.push_back("void Kind" + std::to_string(i) + "()");
    {
        const BoundedRepeats bound;
        for (size_t line = 0; line < kRepeatsLogged; ++line)
            for (const std::string& tag : tags) QUOR_LOG_TAG(WARNING, tag.c_str(), "name %s", name.c_str());
        // A kind first met once the bytes are spent still logs its first line, and only that.
        for (size_t line = 0; line < 3; ++line)
            QUOR_LOG_TAG(ERROR, kTag, "entry %zu refused: %s", line, name.c_str());
    }
    size_t bytes = 0, counts = 0;
    for (const std::string& entry : log.Entries()) {
        if (entry.find("more lines of this kind were not logged") != std::string::npos)
            ++counts;
        else
            bytes += entry.size() + 25;  // as written: the level, the time and the line end
    }
    EXPECT_LE(bytes, kRepeatedBytesLogged + tags.size() * 3100);
    EXPECT_GT(bytes, kRepeatedBytesLogged - 4096);
    EXPECT_EQ(tags.size() + 1, counts) << "a kind's lines left out were not counted";
    EXPECT_TRUE(log.HasError("entry 0 refused: " + name));
    EXPECT_TRUE(log.HasError(Dropped(2, "entry %zu refused: %s")));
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
