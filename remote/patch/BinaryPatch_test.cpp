/*
 * Tests BinaryPatch::Create and Apply in two ways. BinaryPatchTools installs real jdiff and jpatch
 * tools, round-trips files of many sizes and checks the logged lines of a run. BinaryPatchStubs
 * installs, per case, a stub that exits with a chosen code, and checks how each exit code maps to
 * an HRESULT, a result and a message. Each fixture gets a fresh tree and a LogRecorder that
 * collects the log lines checked after each call.
 */
#include "remote/patch/BinaryPatch.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "remote/patch/PatchTestSupport.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"

namespace Quor::Common {
namespace {

using PatchTest::InstallStub;
using PatchTest::InstallTool;
using PatchTest::LogRecorder;
using QuorTest::Exists;
using QuorTest::ProgramBytes;
using QuorTest::ReadFile;
using QuorTest::WriteFile;

// A tree whose system folder holds our own jdiff and jpatch; the working folder is its system
// folder, so the root is the tree.
class BinaryPatchTools : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTool(QUOR_JDIFF_PATH, tree.system(), "jdiff");
        InstallTool(QUOR_JPATCH_PATH, tree.system(), "jpatch");
    }
    // Create then Apply; the rebuilt file must equal updated.
    void RoundTrip(const std::string& original, const std::string& updated, BinaryPatch::CREATE_RESULT expected) {
        WriteFile(tree.root() + "old", original);
        WriteFile(tree.root() + "new", updated);
        // Starts result at the opposite of expected (expected NO_DIFFERENCES gives
        // DIFFERENCES_FOUND), so the check below passes only if Create stored the outcome itself
        // rather than leaving the variable as it was.
        BinaryPatch::CREATE_RESULT result = expected == BinaryPatch::CREATE_RESULT_NO_DIFFERENCES
                                                ? BinaryPatch::CREATE_RESULT_DIFFERENCES_FOUND
                                                : BinaryPatch::CREATE_RESULT_NO_DIFFERENCES;
        ASSERT_EQ(BinaryPatch::Create(tree.root() + "old", tree.root() + "new", tree.root() + "patch", result), S_OK);
        EXPECT_EQ(result, expected);
        ASSERT_EQ(BinaryPatch::Apply(tree.root() + "old", tree.root() + "patch", tree.root() + "out"), S_OK);
        EXPECT_TRUE(ReadFile(tree.root() + "out") == updated) << "the rebuilt file differs";
    }
    QuorTest::QuorTree tree;
    LogRecorder log;
};

TEST_F(BinaryPatchTools, RoundTripsEmptyIdenticalAndTinyFiles) {
    // The same 300000 bytes serve as both the identical pair and the base of the edited copy.
    const std::string medium = ProgramBytes(300000, 1);
    RoundTrip("", "", BinaryPatch::CREATE_RESULT_NO_DIFFERENCES);
    RoundTrip("", "x", BinaryPatch::CREATE_RESULT_DIFFERENCES_FOUND);
    RoundTrip("x", "", BinaryPatch::CREATE_RESULT_DIFFERENCES_FOUND);
    RoundTrip("a", "b", BinaryPatch::CREATE_RESULT_DIFFERENCES_FOUND);
    RoundTrip(medium, medium, BinaryPatch::CREATE_RESULT_NO_DIFFERENCES);
    std::string edited = medium;
    // One flipped byte at offset 1000 plus 14 bytes inserted at 200000, so the patch must carry
    // both an in-place change and a shift.
    edited[1000] ^= 0x55;
    edited.insert(200000, "inserted block");
    RoundTrip(medium, edited, BinaryPatch::CREATE_RESULT_DIFFERENCES_FOUND);

    // jdiff's exit code 1 (no differences) counts as success: each outcome logs a per-exit line
    // and a summary line.
    EXPECT_TRUE(log.Has("  DEBUG|Succeeded (exit code 1): Patch created successfully with no differences found."));
    EXPECT_TRUE(log.Has("  DEBUG|Patch created successfully with no differences found"));
    EXPECT_TRUE(log.Has("  DEBUG|Succeeded (exit code 0): Patch created successfully with differences found."));
    EXPECT_TRUE(log.Has("  DEBUG|Patch created successfully with differences found"));
    EXPECT_TRUE(log.Has("  DEBUG|Succeeded (exit code 0): Patch applied successfully."));
    EXPECT_TRUE(log.Has("  DEBUG|Patch application completed successfully."));
}

TEST_F(BinaryPatchTools, RoundTripsAHundredMebibyteFile) {
    // 100 << 20 is 104857600 bytes.
    std::string original = ProgramBytes(100u << 20, 2);
    std::string updated = original;
    // Flips one byte in every MiB, starting at offset 12345, which gives 100 changed bytes.
    for (size_t at = 12345; at < updated.size(); at += 1 << 20) updated[at] ^= 0x21;
    // Inserts 100000 bytes at 50 MiB, then erases 64000 bytes at 80 MiB, an offset taken after the
    // insertion.
    updated.insert(50u << 20, ProgramBytes(100000, 3));
    updated.erase(80u << 20, 64000);
    RoundTrip(original, updated, BinaryPatch::CREATE_RESULT_DIFFERENCES_FOUND);
}

TEST_F(BinaryPatchTools, LogsEachStepOfARun) {
    WriteFile(tree.root() + "old", "old");
    WriteFile(tree.root() + "new", "new");
    BinaryPatch::CREATE_RESULT result;
    ASSERT_EQ(BinaryPatch::Create(tree.root() + "old", tree.root() + "new", tree.root() + "patch", result), S_OK);
    // Clearing after Create makes lines[0] the first line Apply logs, so the indices below are
    // exact.
    log.Clear();
    ASSERT_EQ(BinaryPatch::Apply(tree.root() + "old", tree.root() + "patch", tree.root() + "out"), S_OK);
    const std::string tool = tree.root() + "system/jpatch";
    const auto lines = log.Lines();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "  DEBUG|Applying patch-file (\"" + tree.root() + "patch\") to original-file (\"" + tree.root() +
                            "old\") to create patched-file (\"" + tree.root() + "out\").");
    EXPECT_EQ(lines[1], "  DEBUG|originalFileName='" + tree.root() + "old', patchFileName='" + tree.root() +
                            "patch', patchedFileName='" + tree.root() + "out'");
    EXPECT_EQ(lines[2], "VERBOSE|Spawning '" + tool + "'.");
    // The process ID differs on every run, so only the prefix is compared: rfind(prefix, 0) == 0
    // means the line starts with it.
    EXPECT_EQ(lines[3].rfind("VERBOSE|Spawned '" + tool + "' (process ID=", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "VERBOSE|Waiting for 'jpatch' to finish (no timeout).");
    EXPECT_EQ(lines[5], "VERBOSE|'jpatch' exited with code '0'.");
    EXPECT_EQ(lines[6], "  DEBUG|Succeeded (exit code 0): Patch applied successfully.");
    EXPECT_EQ(lines[7], "  DEBUG|Patch application completed successfully.");
}

// jpatch refuses a patch made against another original: Apply fails and writes nothing.
TEST_F(BinaryPatchTools, PatchForAnotherOriginalIsRefused) {
    WriteFile(tree.root() + "old", ProgramBytes(5000, 4));
    WriteFile(tree.root() + "new", ProgramBytes(5000, 5));
    WriteFile(tree.root() + "other", ProgramBytes(5000, 6));
    BinaryPatch::CREATE_RESULT result;
    ASSERT_EQ(BinaryPatch::Create(tree.root() + "old", tree.root() + "new", tree.root() + "patch", result), S_OK);
    // For jpatch, exit code 7 means "Error reading file", the same message the JPatch table below
    // lists for code 7.
    EXPECT_EQ(BinaryPatch::Apply(tree.root() + "other", tree.root() + "patch", tree.root() + "out"), E_FAIL);
    EXPECT_FALSE(Exists(tree.root() + "out"));
    EXPECT_TRUE(log.Has("  ERROR|Failed (exit code 7): Error reading file."));
    EXPECT_TRUE(log.Has("  ERROR|Error applying patch"));
}

class BinaryPatchStubs : public ::testing::Test {
protected:
    QuorTest::QuorTree tree;
    LogRecorder log;
};

// Codes 0 and 1 succeed, 2 to 7 each have their own message, and 8 and 255 fall into the unknown
// case. jdiff's code 7 means something other than jpatch's code 7.
TEST_F(BinaryPatchStubs, JDiffExitCodesGiveTheirResults) {
    const struct {
        int exit;
        HRESULT hr;
        const char* line;
    } cases[] = {
        {0, S_OK, "  DEBUG|Succeeded (exit code 0): Patch created successfully with differences found."},
        {1, S_OK, "  DEBUG|Succeeded (exit code 1): Patch created successfully with no differences found."},
        {2, E_FAIL, "  ERROR|Failed (exit code 2): Invalid arguments."},
        {3, E_FAIL, "  ERROR|Failed (exit code 3): Failed to open original file."},
        {4, E_FAIL, "  ERROR|Failed (exit code 4): Failed to open new file."},
        {5, E_FAIL, "  ERROR|Failed (exit code 5): Failed to open output file."},
        {6, E_FAIL, "  ERROR|Failed (exit code 6): Error seeking file."},
        {7, E_FAIL, "  ERROR|Failed (exit code 7): Out of memory."},
        {8, E_FAIL, "  ERROR|Failed (exit code 8): Unknown exit code."},
        {255, E_FAIL, "  ERROR|Failed (exit code 255): Unknown exit code."},
    };
    for (const auto& c : cases) {
        InstallStub(tree.system(), "jdiff", c.exit);
        log.Clear();
        // Seeded with DIFFERENCES_FOUND so that, for exit 1, the check below proves Create
        // overwrote it.
        BinaryPatch::CREATE_RESULT result = BinaryPatch::CREATE_RESULT_DIFFERENCES_FOUND;
        // The paths name no files; only the stub's exit code is compared against the expected
        // HRESULT and line.
        EXPECT_EQ(BinaryPatch::Create("a", "b", "c", result), c.hr) << c.exit;
        EXPECT_TRUE(log.Has(c.line)) << c.exit;
        if (c.exit == 1) {
            EXPECT_EQ(result, BinaryPatch::CREATE_RESULT_NO_DIFFERENCES);
        }
        // Every failing code also logs the generic creation error after its specific line.
        if (FAILED(c.hr)) {
            EXPECT_TRUE(log.Has("  ERROR|Error creating patch")) << c.exit;
        }
    }
}

TEST_F(BinaryPatchStubs, JPatchExitCodesGiveTheirResults) {
    // Indexed by exit code: 9 and 10 both map to the unknown message, and every nonzero code is a
    // failure.
    const char* messages[] = {"Patch applied successfully.",  "Invalid arguments.",        "Failed to open original file.",
                              "Failed to open patch file.",   "Failed to open output file.", "Error seeking file.",
                              "64-bit numbers not supported.", "Error reading file.",       "Error writing file.",
                              "Unknown exit code.",           "Unknown exit code."};
    for (int code = 0; code <= 10; ++code) {
        InstallStub(tree.system(), "jpatch", code);
        log.Clear();
        const HRESULT hr = BinaryPatch::Apply("a", "b", "c");
        // Only the else branch concatenates the code, so code 0 gets the DEBUG "Succeeded" prefix
        // and all others the ERROR "Failed" prefix.
        const std::string expected = code == 0 ? "  DEBUG|Succeeded (exit code 0): " : "  ERROR|Failed (exit code " +
                                                                                          std::to_string(code) + "): ";
        EXPECT_TRUE(log.Has(expected + messages[code])) << code;
        EXPECT_EQ(hr, code == 0 ? S_OK : E_FAIL) << code;
        if (code) {
            EXPECT_TRUE(log.Has("  ERROR|Error applying patch")) << code;
        }
    }
}

// This fixture installs no tool here, so jpatch is absent from the system folder and spawning it
// fails.
TEST_F(BinaryPatchStubs, MissingToolFailsToSpawn) {
    EXPECT_EQ(BinaryPatch::Apply("a", "b", "c"), E_FAIL);
    const std::string spawn = "  ERROR|Failed to spawn '" + tree.root() + "system/jpatch'.  Ensure that the file exists.";
    const int spawnLine = log.IndexOf(spawn);
    EXPECT_GE(spawnLine, 0);
    // Both generic errors must come after the spawn failure in the log, not merely appear
    // somewhere in it.
    EXPECT_GT(log.IndexOf("  ERROR|Unknown error"), spawnLine);
    EXPECT_GT(log.IndexOf("  ERROR|Error applying patch"), spawnLine);

    // jdiff is absent too, so Create fails at the same step and names its own tool path.
    BinaryPatch::CREATE_RESULT result;
    EXPECT_EQ(BinaryPatch::Create("a", "b", "c", result), E_FAIL);
    EXPECT_TRUE(log.Has("  ERROR|Failed to spawn '" + tree.root() + "system/jdiff'.  Ensure that the file exists."));
}

}  // namespace
}  // namespace Quor::Common
