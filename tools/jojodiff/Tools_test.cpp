// jdiff and jpatch end to end, called in-process through RunJDiff/RunJPatch (the programs' mains
// only forward to them); ProgramsExitWithTheirCodes runs the built programs themselves.
#include "tools/jojodiff/Tools.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"
#include "tools/jojodiff/ExitCodes.h"
#include "tools/jojodiff/FaultGuard.h"
#include "tools/jojodiff/MappedInput.h"
#include "tools/jojodiff/PatchHeader.h"
#include "tools/jojodiff/ReplacementFile.h"

// Handed to posix_spawn, so the spawned programs get this process's environment.
extern char** environ;

namespace JojoDiff {
namespace {

using QuorTest::Exists;
using QuorTest::ProgramBytes;
using QuorTest::RandomBytes;
using QuorTest::ReadFile;
using QuorTest::TempDir;
using QuorTest::WriteFile;

// A new version: scattered byte edits, one inserted block and one removed block.
std::string Edited(const std::string& original, uint64_t seed) {
    // Byte edits come from a linear congruential generator started at seed + 77, one edit per 500
    // bytes: a 1 MiB input gets 1048576 / 500 = 2097. An input over 4096 bytes also gains 1000
    // program bytes at a third of its size, then loses 700 bytes at two thirds of the new size,
    // ending 300 bytes longer. An input under 500 bytes is returned unchanged.
    std::string s = original;
    uint64_t x = seed + 77;
    for (size_t i = 0; i < s.size() / 500; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // The shift binds before the |, so the XOR value is (x >> 40) | 1, which is odd and never
        // zero. Each edit therefore changes its byte, though a later edit at the same place may
        // undo it.
        s[(x >> 16) % s.size()] ^= static_cast<char>(x >> 40 | 1);
    }
    if (s.size() > 4096) {
        s.insert(s.size() / 3, ProgramBytes(1000, seed + 1));
        s.erase(2 * s.size() / 3, 700);
    }
    return s;
}

// Calls the tool in-process with argc 4, the program name followed by the three paths, as a
// command line would give them.
int Diff(const std::string& a, const std::string& b, const std::string& p) {
    const char* argv[] = {"jdiff", a.c_str(), b.c_str(), p.c_str()};
    return RunJDiff(4, argv);
}
int Patch(const std::string& a, const std::string& p, const std::string& out) {
    const char* argv[] = {"jpatch", a.c_str(), p.c_str(), out.c_str()};
    return RunJPatch(4, argv);
}

// Returns the sorted names in folder without "." and "..". A folder that cannot be opened gives an
// empty list. Tests compare the list with the files they wrote to show that no temporary or
// partial output was left.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// argv[0] is used as the program's path, since posix_spawn does not search PATH. The pointers
// refer into args, which stays alive until the call returns. Returns -1 when the spawn fails.
pid_t StartProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Waits for the program, retrying on EINTR, and returns its exit code. A program ended by a signal
// gives -1.
int RunProgram(const std::vector<std::string>& args) {
    const pid_t pid = StartProgram(args);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each pair is diffed with its expected exit code, then patched and compared. Identical inputs
// still yield a patch that rebuilds them. The final listing shows that only the four named files
// exist.
TEST(JojoDiffTools, RoundTripsRebuildTheNewFileByteForByte) {
    const std::string medium = ProgramBytes(1 << 20, 1);
    const struct {
        const char* name;
        std::string original, updated;
        int diffExit;
    } cases[] = {
        {"both empty", "", "", kJDiffIdentical},
        {"from empty", "", "fresh content", kJDiffDifferent},
        {"to empty", "old content", "", kJDiffDifferent},
        {"tiny", "a", "b", kJDiffDifferent},
        {"identical", medium, medium, kJDiffIdentical},
        {"same size, one byte", medium, std::string(medium).replace(500000, 1, "#"), kJDiffDifferent},
        {"edited", medium, Edited(medium, 2), kJDiffDifferent},
        {"unrelated", ProgramBytes(70000, 3), ProgramBytes(90000, 4), kJDiffDifferent},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir / "old", c.original);
        WriteFile(dir / "new", c.updated);
        EXPECT_EQ(Diff(dir / "old", dir / "new", dir / "patch"), c.diffExit) << c.name;
        EXPECT_EQ(Patch(dir / "old", dir / "patch", dir / "out"), kJPatchApplied) << c.name;
        EXPECT_TRUE(ReadFile(dir / "out") == c.updated) << c.name;
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"new", "old", "out", "patch"})) << c.name;
    }
}

TEST(JojoDiffTools, EditedFileGivesASmallPatch) {
    TempDir dir;
    // 4 << 20 is 4194304 bytes, so Edited makes 4194304 / 500 = 8388 byte edits, inserts 1000
    // bytes and removes 700.
    const std::string original = ProgramBytes(4 << 20, 5);
    WriteFile(dir / "old", original);
    WriteFile(dir / "new", Edited(original, 6));
    ASSERT_EQ(Diff(dir / "old", dir / "new", dir / "patch"), kJDiffDifferent);
    // About 8400 edited bytes in 4 MiB: the patch holds them, not the file.
    EXPECT_LT(ReadFile(dir / "patch").size(), 64u * 1024);
}

// Incompressible pairs as compressed game data looks: a patch can be no smaller than the bytes the
// new file adds, so "at most 1.10x those bytes plus 4 KiB" is at least as strict as 1.10x the patch
// of xdelta3 -9 plus 4 KiB (past 32 MiB the format's own floor, about 16 bytes for each 128 KiB of
// the result, takes the place of the 4 KiB). Sizes from 4 to 8 MiB, where the match table alone
// lost the original, and 64 MiB, where it lost blocks moved far: the blocks reversed reach from the
// new file's end back to the original's start. Every patch must rebuild the new file exactly.
TEST(JojoDiffTools, AnIncompressiblePairGivesAPatchAsSmallAsItsChangeAtEverySize) {
    // Cuts s from its end in 256 KiB blocks and appends them in that order, keeping each block's
    // bytes in order. For 8074035 bytes, the result starts with the last 262144 bytes and ends
    // with the first 8074035 - 30 * 262144 = 209715.
    const auto reversedBlocks = [](const std::string& s) {
        constexpr size_t kBlock = 256 << 10;
        std::string out;
        for (size_t end = s.size(); end > 0;) {
            const size_t begin = end > kBlock ? end - kBlock : 0;
            out.append(s, begin, end - begin);
            end = begin;
        }
        return out;
    };
    enum Edit { kSame, kFewBytesAndAppended, kInsertedAndAppended, kReversedBlocks };
    const char* const editNames[] = {"the same file", "18 bytes changed, 64 KiB appended",
                                     "4 KiB inserted, 64 KiB appended", "256 KiB blocks reversed"};
    const struct {
        size_t size;
        Edit edit;
    } cases[] = {
        {6u << 20, kSame},
        {4613734, kFewBytesAndAppended},
        {5138022, kInsertedAndAppended},
        {5767168, kReversedBlocks},
        {6291456, kFewBytesAndAppended},
        {7012352, kInsertedAndAppended},
        {7012352, kSame},
        {8074035, kReversedBlocks},
        {8074035, kFewBytesAndAppended},
        {64u << 20, kReversedBlocks},
    };
    // Each random draw pre-increments seed, so every case and every inserted or appended block
    // gets bytes of its own, even when two cases share a size and an edit.
    uint64_t seed = 100;
    for (const auto& c : cases) {
        const std::string original = RandomBytes(c.size, ++seed);
        std::string updated = original;
        // added counts the bytes the new file holds that the original does not. It stays 0 for the
        // same file and for reversed blocks, where only the floor bounds the patch.
        size_t added = 0;
        switch (c.edit) {
            case kSame: break;
            case kFewBytesAndAppended:
                // Replaces 18 bytes in the middle with the 18 letters of the text, so the size
                // stays the same. With the 64 KiB appended, added is 18 + 65536 = 65554.
                updated.replace(c.size / 2, 18, "level 7 redesigned");
                updated += RandomBytes(64 << 10, ++seed);
                added = 18 + (64 << 10);
                break;
            case kInsertedAndAppended:
                updated.insert(c.size / 3, RandomBytes(4096, ++seed));
                updated += RandomBytes(64 << 10, ++seed);
                added = 4096 + (64 << 10);
                break;
            case kReversedBlocks: updated = reversedBlocks(original); break;
        }
        const std::string name = std::to_string(c.size) + " bytes, " + editNames[c.edit];
        TempDir dir;
        WriteFile(dir / "old", original);
        WriteFile(dir / "new", updated);
        ASSERT_EQ(Diff(dir / "old", dir / "new", dir / "patch"), c.edit == kSame ? kJDiffIdentical : kJDiffDifferent)
            << name;
        // The floor is 16 bytes for each whole 128 KiB of the result, and at least 4096. 64 MiB
        // gives 512 * 16 = 8192, while 8074035 bytes gives only 61 * 16 = 976, so 4096 applies.
        // With added = 65554, the patch must stay under 65554 * 11 / 10 + 4096 = 72109 + 4096 =
        // 76205 bytes.
        const size_t floor = std::max<size_t>(4096, (updated.size() >> 17) * 16);
        EXPECT_LT(ReadFile(dir / "patch").size(), added * 11 / 10 + floor) << name;
        ASSERT_EQ(Patch(dir / "old", dir / "patch", dir / "out"), kJPatchApplied) << name;
        EXPECT_TRUE(ReadFile(dir / "out") == updated) << name;
    }
}

// The first patch replaces an existing out that holds "previous". The second names the original
// itself as the result, which is still being read while the result is made, and old must
// afterwards hold the new bytes.
TEST(JojoDiffTools, PatchesInPlaceAndReplacesAnExistingDestination) {
    TempDir dir;
    const std::string original = ProgramBytes(200000, 7), updated = Edited(original, 8);
    WriteFile(dir / "old", original);
    WriteFile(dir / "new", updated);
    WriteFile(dir / "out", "previous");
    ASSERT_EQ(Diff(dir / "old", dir / "new", dir / "patch"), kJDiffDifferent);
    ASSERT_EQ(Patch(dir / "old", dir / "patch", dir / "out"), kJPatchApplied);
    EXPECT_TRUE(ReadFile(dir / "out") == updated);
    ASSERT_EQ(Patch(dir / "old", dir / "patch", dir / "old"), kJPatchApplied);
    EXPECT_TRUE(ReadFile(dir / "old") == updated);
}

class JPatchRefusal : public ::testing::Test {
protected:
    // Sets up a valid patch between 300000 bytes and their edit, plus an out holding "keep me"
    // that every refusal must leave as it is.
    void SetUp() override {
        original = ProgramBytes(300000, 9);
        updated = Edited(original, 10);
        WriteFile(dir / "old", original);
        WriteFile(dir / "new", updated);
        ASSERT_EQ(Diff(dir / "old", dir / "new", dir / "patch"), kJDiffDifferent);
        patch = ReadFile(dir / "patch");
        WriteFile(dir / "out", "keep me");
    }
    // Applies bytes as a patch; the destination must keep its old content and no temporary file
    // may remain.
    int ApplyExpectingNoOutput(const std::string& patchBytes, const std::string& originalPath) {
        WriteFile(dir / "bad", patchBytes);
        const int code = Patch(originalPath, dir / "bad", dir / "out");
        EXPECT_EQ(ReadFile(dir / "out"), "keep me");
        // The listing includes "other", so every test must write that file before calling.
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"bad", "new", "old", "other", "out", "patch"}));
        return code;
    }
    TempDir dir;
    std::string original, updated, patch;
};

TEST_F(JPatchRefusal, AnotherOriginal) {
    std::string other = original;
    // Flipping one bit at 123456 keeps the size, so only the content can tell this original from
    // the real one. Appending one byte changes the size instead.
    other[123456] ^= 1;  // same size, one bit different
    WriteFile(dir / "other", other);
    EXPECT_EQ(ApplyExpectingNoOutput(patch, dir / "other"), kJPatchReadFailed);
    WriteFile(dir / "other", original + "x");
    EXPECT_EQ(ApplyExpectingNoOutput(patch, dir / "other"), kJPatchReadFailed);
    WriteFile(dir / "other", updated);  // the new file is not the original either
    EXPECT_EQ(ApplyExpectingNoOutput(patch, dir / "other"), kJPatchReadFailed);
}

TEST_F(JPatchRefusal, TruncatedPatch) {
    WriteFile(dir / "other", "");
    // Cut points run from nothing, through the header, to one byte short of the whole patch. A
    // complete patch with one zero byte appended must be refused too.
    for (size_t size : {size_t{0}, size_t{3}, size_t{47}, kPatchHeaderSize, kPatchHeaderSize + 4,
                        patch.size() / 2, patch.size() - 1})
        EXPECT_EQ(ApplyExpectingNoOutput(patch.substr(0, size), dir / "old"), kJPatchReadFailed) << size;
    EXPECT_EQ(ApplyExpectingNoOutput(patch + '\0', dir / "old"), kJPatchReadFailed) << "trailing byte";
}

TEST_F(JPatchRefusal, FlippedBitAnywhere) {
    WriteFile(dir / "other", "");
    // Flips fall at about 97 positions spread over the patch. A 9700-byte patch gives a step of
    // 101, with flips at 0, 101 and on to 9696, and the bit chosen is the position modulo 8. Any
    // code other than applied passes.
    const size_t step = patch.size() / 97 + 1;
    for (size_t at = 0; at < patch.size(); at += step) {
        std::string damaged = patch;
        damaged[at] ^= static_cast<char>(1 << (at % 8));
        EXPECT_NE(ApplyExpectingNoOutput(damaged, dir / "old"), kJPatchApplied) << "byte " << at;
    }
}

// Each wrong command line and each unusable path gives its own exit code; a folder given as the
// original or as the output is unusable. The closing listings show that no failed run left a file
// beside or inside the folder.
TEST(JojoDiffTools, ReportsEachFailureWithItsExitCode) {
    TempDir dir;
    WriteFile(dir / "old", "old");
    WriteFile(dir / "new", "new");
    QuorTest::MakeDirs(dir / "folder");
    ASSERT_EQ(Diff(dir / "old", dir / "new", dir / "patch"), kJDiffDifferent);

    const char* three[] = {"jdiff", "a", "b"};
    // Three arguments, and an empty name among four, are both wrong command lines.
    EXPECT_EQ(RunJDiff(3, three), kJDiffBadArguments);
    const char* emptyName[] = {"jdiff", "a", "", "c"};
    EXPECT_EQ(RunJDiff(4, emptyName), kJDiffBadArguments);
    EXPECT_EQ(Diff(dir / "missing", dir / "new", dir / "p"), kJDiffOriginalUnreadable);
    EXPECT_EQ(Diff(dir / "folder", dir / "new", dir / "p"), kJDiffOriginalUnreadable);
    EXPECT_EQ(Diff(dir / "old", dir / "missing", dir / "p"), kJDiffNewUnreadable);
    EXPECT_EQ(Diff(dir / "old", dir / "new", dir / "nofolder/p"), kJDiffOutputFailed);
    EXPECT_EQ(Diff(dir / "old", dir / "new", dir / "folder"), kJDiffOutputFailed);

    const char* two[] = {"jpatch", "a"};
    EXPECT_EQ(RunJPatch(2, two), kJPatchBadArguments);
    EXPECT_EQ(Patch(dir / "missing", dir / "patch", dir / "out"), kJPatchOriginalUnopenable);
    EXPECT_EQ(Patch(dir / "old", dir / "missing", dir / "out"), kJPatchPatchUnopenable);
    EXPECT_EQ(Patch(dir / "old", dir / "patch", dir / "nofolder/out"), kJPatchOutputUnopenable);
    EXPECT_EQ(Patch(dir / "old", dir / "patch", dir / "folder"), kJPatchOutputUnopenable);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"folder", "new", "old", "patch"}));
    EXPECT_TRUE(Entries(dir / "folder").empty());
}

// A patch whose header claims a size its frame cannot give is refused before the output is even
// created (so nothing is reserved): with an uncreatable destination the answer is still "damaged".
TEST_F(JPatchRefusal, SizeClaimsAreCheckedBeforeAnySpaceIsReserved) {
    PatchHeader header;
    // The valid patch's header is decoded so that only its resultSize changes before it is encoded
    // again.
    ASSERT_EQ(DecodePatchHeader(reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), header), HeaderStatus::Ok);
    const auto withHeader = [](PatchHeader h, const std::string& frame) {
        const auto bytes = EncodePatchHeader(h);
        return std::string(bytes.begin(), bytes.end()) + frame;
    };
    // 4ull << 30 is 4294967296 bytes.
    header.resultSize = 4ull << 30;
    // A frame of one RLE block of 1000 bytes, stating a content size of 4 GiB.
    std::string forgedFrame = {'\x28', '\xb5', '\x2f', '\xfd', '\xc0', 0, 0, 0, 0, 1, 0, 0, 0};
    const uint32_t rleBlock = 1u | (1u << 1) | (1000u << 3);
    // The block value goes in as its three low bytes, least significant first, followed by 'A'.
    forgedFrame += {static_cast<char>(rleBlock), static_cast<char>(rleBlock >> 8), static_cast<char>(rleBlock >> 16), 'A'};
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"header claims 4 GiB, frame states the true size", withHeader(header, patch.substr(kPatchHeaderSize))},
        {"header and frame claim 4 GiB, blocks give 1000 bytes", withHeader(header, forgedFrame)},
    };
    WriteFile(dir / "other", "");
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyExpectingNoOutput(c.bytes, dir / "old"), kJPatchReadFailed) << c.name;
        // An output in a folder that does not exist would otherwise give kJPatchOutputUnopenable.
        // Getting kJPatchReadFailed shows the size was refused before the output was created.
        EXPECT_EQ(Patch(dir / "old", dir / "bad", dir / "nofolder/out"), kJPatchReadFailed) << c.name;
    }
}

// The optional fourth argument bounds the result: a patch whose result is larger fails as damaged
// before anything is written; a bound that is no plain decimal number is a wrong command line.
TEST_F(JPatchRefusal, TheOptionalBoundRefusesALargerResult) {
    WriteFile(dir / "other", "");
    // exact is the new file's size in decimal. Appending "0" gives a bound ten times larger, which
    // is still accepted, while one byte less or 0 refuses the patch. An empty bound, letters, a
    // sign, or 20 nines (past the 18446744073709551615 a 64-bit count holds) are wrong command
    // lines.
    const std::string exact = std::to_string(updated.size());
    const std::string below = std::to_string(updated.size() - 1);
    const struct {
        std::string bound;
        int code;
    } cases[] = {
        {exact, kJPatchApplied}, {exact + "0", kJPatchApplied}, {below, kJPatchReadFailed}, {"0", kJPatchReadFailed},
        {"", kJPatchBadArguments}, {"12a", kJPatchBadArguments}, {"-1", kJPatchBadArguments},
        {"99999999999999999999", kJPatchBadArguments},
    };
    for (const auto& c : cases) {
        // out is rewritten each round because an accepted bound replaces it with the new bytes.
        WriteFile(dir / "out", "keep me");
        const std::string oldPath = dir / "old", patchPath = dir / "patch", outPath = dir / "out";
        const char* argv[] = {"jpatch", oldPath.c_str(), patchPath.c_str(), outPath.c_str(), c.bound.c_str()};
        EXPECT_EQ(RunJPatch(5, argv), c.code) << "bound \"" << c.bound << "\"";
        EXPECT_EQ(ReadFile(dir / "out"), c.code == kJPatchApplied ? updated : "keep me") << "bound \"" << c.bound << "\"";
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"new", "old", "other", "out", "patch"}));
    }
}

TEST(JojoDiffTools, ReservingMoreThanTheDiskHoldsFailsWithoutReserving) {
    TempDir dir;
    ReplacementFile file;
    ASSERT_TRUE(file.Create(dir / "out"));
    uint8_t* mapping = nullptr;
    errno = 0;
    // 1 << 60 bytes is more than the file system has free, so MapForWriting's free-space check
    // fails with ENOSPC before posix_fallocate is called. The temporary file therefore still has
    // size 0 and no blocks.
    EXPECT_FALSE(file.MapForWriting(1ull << 60, mapping));
    EXPECT_EQ(errno, ENOSPC);
    struct stat st;
    ASSERT_EQ(stat(file.temporaryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_blocks, 0);
}

// The huge pages (kB) backing the mapping that holds `address`, from /proc/self/smaps.
long AnonHugeKiB(const void* address) {
    // A mapping's first smaps line starts "from-to", the only kind of line where two hex numbers
    // convert. inside records whether address falls in that range, and the first AnonHugePages
    // line inside it is returned; -1 means no mapping holds address.
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2) inside = at >= from && at < to;
        long kib = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kib) == 1) return kib;
    }
    return -1;
}

// A result smaller than a huge page is written into ordinary pages (a huge page would be cleared
// whole for a few KiB); one of a huge page or more into huge pages where the system gives them.
TEST(JojoDiffTools, OnlyAResultOfAHugePageOrMoreIsBufferedInHugePages) {
    const std::string enabled = ReadFile("/sys/kernel/mm/transparent_hugepage/enabled");
    if (enabled.find("[always]") == std::string::npos && enabled.find("[madvise]") == std::string::npos)
        GTEST_SKIP() << "no transparent huge pages here";
    // 50 KiB and 1 MiB lie below a huge page (2 MiB) and 4 MiB lies above. Only the smaller two
    // have an expected count, since huge pages for the larger one depend on the system.
    for (const uint64_t size : {uint64_t{50} << 10, uint64_t{1} << 20, uint64_t{4} << 20}) {
        SCOPED_TRACE(size);
        TempDir dir;
        ReplacementFile file;
        ASSERT_TRUE(file.Create(dir / "out"));
        uint8_t* mapping = nullptr;
        ASSERT_TRUE(file.MapForWriting(size, mapping));
        ASSERT_NE(mapping, nullptr);
        // Writes one byte per 4 KiB page, the page's index, so every page is faulted in before
        // smaps is read.
        for (uint64_t i = 0; i < size; i += 4096) mapping[i] = static_cast<uint8_t>(i >> 12);
        const long huge = AnonHugeKiB(mapping);
        ASSERT_GE(huge, 0) << "the mapping is not in /proc/self/smaps";
        // Below kHugePage, MapForWriting maps exactly the result's size without aligning it to a
        // huge page. A region of 50 KiB or 1 MiB cannot hold a whole aligned 2 MiB page, so the
        // count must be 0.
        if (size < (2u << 20)) {
            EXPECT_EQ(huge, 0);
        }
        // Commit(false) writes any buffer into the file without fdatasync, and the renamed result
        // must hold exactly size bytes.
        ASSERT_TRUE(file.Commit(false));
        EXPECT_EQ(ReadFile(dir / "out").size(), size);
    }
}

// FIFOs and devices are refused at once, with a message: nothing waits for a writer.
TEST(JojoDiffTools, SpecialFilesAreRefusedWithAMessage) {
    TempDir dir;
    WriteFile(dir / "old", "old");
    WriteFile(dir / "new", "new");
    ASSERT_EQ(Diff(dir / "old", dir / "new", dir / "patch"), kJDiffDifferent);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"FIFO patch", {"jpatch", dir / "old", dir / "fifo", dir / "out"}, kJPatchPatchUnopenable},
        {"/dev/zero patch", {"jpatch", dir / "old", "/dev/zero", dir / "out"}, kJPatchPatchUnopenable},
        {"FIFO original", {"jpatch", dir / "fifo", dir / "patch", dir / "out"}, kJPatchOriginalUnopenable},
        {"FIFO original", {"jdiff", dir / "fifo", dir / "new", dir / "p"}, kJDiffOriginalUnreadable},
        {"FIFO new file", {"jdiff", dir / "old", dir / "fifo", dir / "p"}, kJDiffNewUnreadable},
        {"/dev/zero new file", {"jdiff", dir / "old", "/dev/zero", dir / "p"}, kJDiffNewUnreadable},
    };
    for (const auto& c : cases) {
        const char* argv[] = {c.args[0].c_str(), c.args[1].c_str(), c.args[2].c_str(), c.args[3].c_str()};
        ::testing::internal::CaptureStderr();
        // Dispatches by program name, with standard error captured around the call so its message
        // can be searched.
        const int code = c.args[0] == "jdiff" ? RunJDiff(4, argv) : RunJPatch(4, argv);
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NE(message.find("not a regular file"), std::string::npos) << c.name << ": " << message;
    }
    // No run created out or p, so no refusal left output behind.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"fifo", "new", "old", "patch"}));
}

// Every failure prints one line naming the program, what failed and the file; success prints nothing.
TEST(JojoDiffTools, FailuresAreExplainedOnStandardError) {
    TempDir dir;
    WriteFile(dir / "old", "old content");
    WriteFile(dir / "new", "new content");
    ASSERT_EQ(Diff(dir / "old", dir / "new", dir / "patch"), kJDiffDifferent);
    const std::string patch = ReadFile(dir / "patch");
    WriteFile(dir / "truncated", patch.substr(0, patch.size() - 1));
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"jdiff", dir / "missing", dir / "new", dir / "p"}, kJDiffOriginalUnreadable,
         "jdiff: cannot read the original " + dir / "missing" + ": No such file or directory\n"},
        {{"jdiff", dir / "old", dir / "new", dir / "nofolder/p"}, kJDiffOutputFailed,
         "jdiff: cannot create the patch " + dir / "nofolder/p" + ": No such file or directory\n"},
        {{"jpatch", dir / "old", dir / "missing", dir / "out"}, kJPatchPatchUnopenable,
         "jpatch: cannot open the patch " + dir / "missing" + ": No such file or directory\n"},
        {{"jpatch", dir / "new", dir / "patch", dir / "out"}, kJPatchReadFailed,
         "jpatch: the patch was not made from " + dir / "new" + "\n"},
        {{"jpatch", dir / "old", dir / "truncated", dir / "out"}, kJPatchReadFailed,
         "jpatch: the patch is damaged or truncated: " + dir / "truncated" + "\n"},
        {{"jpatch", dir / "old", dir / "patch", dir / "old"}, kJPatchApplied, ""},
        {{"jpatch", "a"}, kJPatchBadArguments, "jpatch: usage: jpatch original patch patched [maximum result bytes]\n"},
    };
    // Each case pairs a command line with its exact exit code and its whole standard error text,
    // one line ending in a newline; for ENOENT that line ends in "No such file or directory".
    // Patching with new as the original names that file, a patch one byte short is called damaged
    // or truncated, and success writes nothing.
    for (const auto& c : cases) {
        std::vector<const char*> argv;
        for (const auto& a : c.args) argv.push_back(a.c_str());
        ::testing::internal::CaptureStderr();
        // argc comes from the case's own arguments, so the usage case runs with 2.
        const int argc = static_cast<int>(argv.size());
        const int code = c.args[0] == "jdiff" ? RunJDiff(argc, argv.data()) : RunJPatch(argc, argv.data());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.args[2];
        EXPECT_EQ(code, c.code) << c.args[2];
    }
}

// SIGTERM, SIGINT and SIGHUP remove the registered temporary output and still end the program by
// that signal.
TEST(JojoDiffToolsDeathTest, TerminationSignalsRemoveTheTemporaryOutput) {
    // EXPECT_EXIT runs the block in a child, which installs FaultGuard, registers the file for
    // cleanup and raises the signal. The child must die by that same signal, and reaching
    // _exit(100) means it did not. The parent then checks that the file is gone.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        WriteFile(dir / "partial", "temporary output");
        EXPECT_EXIT(
            {
                FaultGuard::Install(kJPatchReadFailed);
                FaultGuard::SetCleanupPath((dir / "partial").c_str());
                raise(signal);
                _exit(100);
            },
            ::testing::KilledBySignal(signal), "")
            << strsignal(signal);
        EXPECT_FALSE(Exists(dir / "partial")) << strsignal(signal);
    }
}

// The real program, stopped by SIGTERM once its temporary output exists, leaves only its inputs.
TEST(JojoDiffTools, TerminatedJPatchLeavesNoTemporaryFile) {
    TempDir dir;
    // 64 MiB inputs make jpatch run long enough for its temporary output to be seen before it
    // finishes.
    std::string original = ProgramBytes(64u << 20, 15);
    WriteFile(dir / "old", original);
    WriteFile(dir / "new", Edited(original, 16));
    // original is emptied once written, since the test needs only its files.
    original.clear();
    ASSERT_EQ(RunProgram({QUOR_JDIFF_PATH, dir / "old", dir / "new", dir / "patch"}), kJDiffDifferent);
    const pid_t pid = StartProgram({QUOR_JPATCH_PATH, dir / "old", dir / "patch", dir / "out"});
    ASSERT_GT(pid, 0);
    // Wait for the temporary output to appear (or for the program to end first).
    int status = 0;
    bool ended = false;
    // old, new and patch are the three entries, so a fourth is jpatch's output under its temporary
    // or final name. The loop polls with WNOHANG so that a program finishing first is noticed.
    while (Entries(dir.path()).size() == 3) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        kill(pid, SIGTERM);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // If SIGTERM killed it, only the inputs may remain. If it finished first, the renamed out must
    // be there with no temporary beside it.
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"new", "old", "patch"}));
    } else {  // it finished before the signal came: then the result is whole
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"new", "old", "out", "patch"}));
    }
}

// The built programs, run as processes, must exit with the same codes the in-process calls return,
// and a refused patch must not create out2.
TEST(JojoDiffTools, ProgramsExitWithTheirCodes) {
    TempDir dir;
    WriteFile(dir / "old", ProgramBytes(5000, 11));
    WriteFile(dir / "new", ProgramBytes(5000, 12));
    EXPECT_EQ(RunProgram({QUOR_JDIFF_PATH, dir / "old", dir / "new", dir / "patch"}), kJDiffDifferent);
    EXPECT_EQ(RunProgram({QUOR_JDIFF_PATH, dir / "old", dir / "old", dir / "same"}), kJDiffIdentical);
    EXPECT_EQ(RunProgram({QUOR_JDIFF_PATH, dir / "old"}), kJDiffBadArguments);
    EXPECT_EQ(RunProgram({QUOR_JPATCH_PATH, dir / "old", dir / "patch", dir / "out"}), kJPatchApplied);
    EXPECT_EQ(ReadFile(dir / "out"), ReadFile(dir / "new"));
    EXPECT_EQ(RunProgram({QUOR_JPATCH_PATH, dir / "new", dir / "patch", dir / "out2"}), kJPatchReadFailed);
    EXPECT_FALSE(Exists(dir / "out2"));
    EXPECT_EQ(RunProgram({QUOR_JPATCH_PATH}), kJPatchBadArguments);
}

TEST(JojoDiffTools, HundredMebibyteFilesRoundTrip) {
    TempDir dir;
    std::string original = ProgramBytes(100u << 20, 13);
    WriteFile(dir / "old", original);
    std::string updated = Edited(original, 14);
    // original is released once written, before the programs run, so the test holds one 100 MiB
    // string instead of two.
    original.clear();
    original.shrink_to_fit();
    WriteFile(dir / "new", updated);
    EXPECT_EQ(RunProgram({QUOR_JDIFF_PATH, dir / "old", dir / "new", dir / "patch"}), kJDiffDifferent);
    EXPECT_EQ(RunProgram({QUOR_JPATCH_PATH, dir / "old", dir / "patch", dir / "out"}), kJPatchApplied);
    EXPECT_TRUE(ReadFile(dir / "out") == updated);
}

// A mapped input that shrinks under the program ends it with the code registered for that input,
// and the registered temporary output is removed.
TEST(JojoDiffToolsDeathTest, ShrunkMappedFileEndsTheProgramCleanly) {
    TempDir dir;
    WriteFile(dir / "input", std::string(1 << 16, 'x'));
    WriteFile(dir / "partial", "temporary output");
    // In the child, FaultGuard is installed with kJPatchWriteFailed and the input's mapping is
    // watched with kJPatchReadFailed. After the file is truncated to 0, reading byte 40000 of the
    // old 65536 touches a page past the file's end, which raises SIGBUS. The child must then exit
    // with the watched input's code, and the partial file must be gone. Exits 100 to 102 mark a
    // failed setup step or a read that did not fault.
    EXPECT_EXIT(
        {
            FaultGuard::Install(kJPatchWriteFailed);
            MappedInput input;
            if (input.Open((dir / "input").c_str()) != MappedInput::Status::Ok) _exit(100);
            FaultGuard::Watch(input.data(), input.size(), kJPatchReadFailed);
            FaultGuard::SetCleanupPath((dir / "partial").c_str());
            if (truncate((dir / "input").c_str(), 0) != 0) _exit(101);
            volatile uint8_t sink = input.data()[40000];
            (void)sink;
            _exit(102);
        },
        ::testing::ExitedWithCode(kJPatchReadFailed), "");
    EXPECT_FALSE(Exists(dir / "partial"));
}

}  // namespace
}  // namespace JojoDiff
