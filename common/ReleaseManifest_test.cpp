/*
 * Checks ReleaseManifest end to end: the exact bytes Save writes, a save that loads back
 * unchanged, loads of crafted, truncated or oversized images that fail with their logged message,
 * loads that keep entries by their flags, cancellation, and the orders that SortEntries and the
 * entry predicates give. The fixture writes each image into one file of a temporary directory and
 * loads it into its own manifest, or reads back what Save wrote. ManifestImage builds an image
 * from tables set field by field, and LogCapture holds the errors a call logs so that a case can
 * look for its message. Most load cases start from a small valid image and change one field.
 */
#include "common/ReleaseManifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "common/testing/LogCapture.h"
#include "common/testing/ManifestImage.h"
#include "foundation/CStd/CStdStrings.h"
#include "tests/kit/TempDir.h"

using Quor::Common::ReleaseManifest;
using QuorTest::LogCapture;
using QuorTest::ManifestImage;

namespace {

// Every byte of the hash takes one value, so a single byte names a record's hash in the expected
// images and in the comparisons.
struct Md5 {
    unsigned char bytes[16];
    explicit Md5(unsigned char fill) { std::memset(bytes, fill, sizeof bytes); }
};

// Writes v least significant byte first, four bytes in all. For example, 0x10002 becomes 02 00 01
// 00, the order in which the expected images hold every word.
void Append32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One file record in the order Save writes it: name index, version, the 16 hash bytes, flags, size
// and compressed size, 4 + 4 + 16 + 4 + 4 + 4 = 36 bytes.
void AppendFileRecord(std::string& out, uint32_t name, uint32_t version, unsigned char md5, uint32_t flags,
                      uint32_t size, uint32_t compressedSize) {
    Append32(out, name);
    Append32(out, version);
    out += std::string(16, static_cast<char>(md5));
    Append32(out, flags);
    Append32(out, size);
    Append32(out, compressedSize);
}

// Each test gets a fresh directory and an empty manifest to load into.
class ReleaseManifestTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) { return dir / name; }
    // Every image goes to the same path, so each call replaces the file the previous call wrote.
    std::string Write(const std::string& bytes) {
        const std::string path = PathOf("releasemanifest");
        QuorTest::WriteFile(path, bytes);
        return path;
    }
    // Loads into the fixture's manifest. Load clears its entries first, so a second load holds
    // only the entries of the second image.
    HRESULT LoadBytes(const std::string& bytes, const signed char* cancel = nullptr) {
        return manifest.Load(Write(bytes), cancel);
    }
    // The save is checked with EXPECT, so a failed save still returns whatever the file holds, and
    // the comparison that follows shows the difference.
    std::string SaveBytes(ReleaseManifest& m) {
        const std::string path = PathOf("saved");
        EXPECT_EQ(m.Save(path), S_OK);
        return QuorTest::ReadFile(path);
    }

    QuorTest::TempDir dir;
    ReleaseManifest manifest;
};

// a/x, a/z, b/y in one manifest of project "game", release 1.0.0.2.
ReleaseManifest ThreeFiles() {
    // Add keeps the entries sorted, so the three arrive in name order. The hash bytes 0x11, 0x22
    // and 0x33 and the sizes tell the records apart in the saved image.
    ReleaseManifest m;
    m.m_ProjectName = "game";
    m.m_ReleaseVersion = 0x01000002;
    EXPECT_EQ(m.Add("a/x", 0x01000001, Md5(0x11).bytes, 0x01, 100, 50), S_OK);
    EXPECT_EQ(m.Add("a/z", 0x01000002, Md5(0x22).bytes, 0x06, 200, 80), S_OK);
    EXPECT_EQ(m.Add("b/y", 0x01000000, Md5(0x33).bytes, 0x00, 3, 3), S_OK);
    return m;
}

}  // namespace

TEST_F(ReleaseManifestTest, SaveWritesTheNumberedImageByteForByte) {
    ReleaseManifest m = ThreeFiles();
    // The four magic bytes, then the format version word.
    std::string expected = "RLSM";
    Append32(expected, 0x10002);
    // The tree's names take strings 0 to 5 while the tree is numbered, so the project name, which
    // is added after, is string 6.
    Append32(expected, 6);           // project name: string 6
    Append32(expected, 0x01000002);  // release version
    // One root and the two folders a and b. Numbering gives a record 2 and b record 1 and pops b
    // first, so b's name is string 1 and its file y is string 2; then a is string 3, with x and z
    // at 4 and 5. Both leaf records point their first subdirectory at 3, the size of the table at
    // that moment.
    Append32(expected, 3);           // directories
    // root: name "", subdirectories 1..2, no files
    for (uint32_t v : {0u, 1u, 2u, 0u, 0u}) Append32(expected, v);
    // record 1 is b (the last child takes the first index): no subdirectories, file 0
    for (uint32_t v : {1u, 3u, 0u, 0u, 1u}) Append32(expected, v);
    // record 2 is a: no subdirectories, files 1..2
    for (uint32_t v : {3u, 3u, 0u, 1u, 2u}) Append32(expected, v);
    // Files come in the order their folders were numbered: b's y first, then a's x and z.
    Append32(expected, 3);                                           // files
    AppendFileRecord(expected, 2, 0x01000000, 0x33, 0x00, 3, 3);     // y
    AppendFileRecord(expected, 4, 0x01000001, 0x11, 0x01, 100, 50);  // x
    AppendFileRecord(expected, 5, 0x01000002, 0x22, 0x06, 200, 80);  // z
    Append32(expected, 7);                                           // strings: "", b, y, a, x, z, game
    Append32(expected, 16);                                          // their bytes with the zeros
    // The length is given because the literal holds zero bytes, where a constructor from a plain
    // char pointer would stop; 1 + 2 + 2 + 2 + 2 + 2 + 5 = 16.
    expected += std::string("\0b\0y\0a\0x\0z\0game\0", 16);

    EXPECT_EQ(SaveBytes(m), expected);
}

TEST_F(ReleaseManifestTest, EmptyManifestSavesRootAndProjectName) {
    ReleaseManifest m;
    m.m_ProjectName = "p";
    std::string expected = "RLSM";
    // The words are: format version, project name string 1, the release version a new manifest
    // holds, one directory, the root record (name 0, first subdirectory 1, none, first file 0,
    // none), zero files, and two strings of three bytes. The empty file table writes no bytes, but
    // its count is still written.
    for (uint32_t v : {0x10002u, 1u, 0xFFFFFFFFu, 1u, 0u, 1u, 0u, 0u, 0u, 0u, 2u, 3u}) Append32(expected, v);
    expected += std::string("\0p\0", 3);
    EXPECT_EQ(SaveBytes(m), expected);

    ReleaseManifest unnamed;  // an empty project name is the root's string 0
    std::string bytes = SaveBytes(unnamed);
    // Header 8, project info 8, directory count 4, root record 20, file count 4, string header 8,
    // and one zero byte for the single empty string: 53 bytes.
    ASSERT_EQ(bytes.size(), 8u + 8 + 4 + 20 + 4 + 8 + 1);
    // Bytes 8 to 11 hold the project name index, which is 0.
    EXPECT_EQ(bytes.substr(8, 4), std::string(4, '\0'));
    // Offset 44 = 8 + 8 + 4 + 20 + 4 is the string header: count 1, size 1, then the zero byte of
    // the empty string.
    EXPECT_EQ(bytes.substr(44, 9), std::string("\1\0\0\0\1\0\0\0\0", 9));
}

// A save and then a load must give back every field. Names come back with slashes and with each
// folder spelled as it was first written, so the check finds each original entry by its name
// compared without case.
TEST_F(ReleaseManifestTest, SaveThenLoadKeepsEveryEntryAndField) {
    ReleaseManifest m;
    m.m_ProjectName = "kiv_game";
    m.m_ReleaseVersion = 0x00000105;
    m.AddUnsorted("top.txt", 7, Md5(0xA1).bytes, 0x00, 1, 1);
    m.AddUnsorted("DATA\\tex\\a.dds", 8, Md5(0xA2).bytes, 0x12, 4096, 1000);  // backslashes are separators
    // The largest size and a compressed size with the top bit set check that both 32-bit fields
    // come back whole.
    m.AddUnsorted("data/g", 9, Md5(0xA3).bytes, 0x22, 0xFFFFFFFF, 0x80000000);
    // "DATA" and "data" name one folder, since Save compares directory names without case.
    m.AddUnsorted("DATA/f", 10, Md5(0xA4).bytes, 0x01, 0, 0);
    m.AddUnsorted("deep/a/b/c/d/e.bin", 11, Md5(0xA5).bytes, 0x08, 5, 5);
    // Save writes each folder under the first spelling it meets in entry order. After this sort
    // "DATA/f" comes before "data/g", so the folder is written as "DATA".
    ASSERT_EQ(m.SortEntries(nullptr), S_OK);

    const std::string bytes = SaveBytes(m);
    ASSERT_EQ(LoadBytes(bytes), S_OK);
    EXPECT_EQ(manifest.m_ProjectName, "kiv_game");
    EXPECT_EQ(manifest.m_ReleaseVersion, 0x00000105u);

    // DATA and data are one directory spelled as first seen; backslashes read back as "/".
    const std::vector<std::string> names = {"DATA/f", "DATA/g", "DATA/tex/a.dds", "deep/a/b/c/d/e.bin",
                                            "top.txt"};
    ASSERT_EQ(manifest.m_Entries.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const ReleaseManifest::ENTRY& e = manifest.m_Entries[i];
        EXPECT_EQ(e.name, names[i]);
        // The loaded name has slashes and the folder's first spelling, so the saved name is
        // compared with its backslashes turned into slashes and without case.
        auto same = [&](const ReleaseManifest::ENTRY& o) {
            std::string n = o.name;
            std::replace(n.begin(), n.end(), '\\', '/');
            return strcasecmp(n.c_str(), e.name.c_str()) == 0;
        };
        auto original = std::find_if(m.m_Entries.begin(), m.m_Entries.end(), same);
        ASSERT_NE(original, m.m_Entries.end()) << e.name;
        EXPECT_EQ(e.version, original->version) << e.name;
        EXPECT_EQ(0, std::memcmp(e.md5, original->md5, 16)) << e.name;
        EXPECT_EQ(e.flags, original->flags) << e.name;
        EXPECT_EQ(e.size, original->size) << e.name;
        EXPECT_EQ(e.compressedSize, original->compressedSize) << e.name;
    }
}

TEST_F(ReleaseManifestTest, Version10001RecordsLoadLikeVersion10002) {
    ManifestImage image;
    image.projectName = 5;
    image.releaseVersion = 0x01000002;
    // The root has no name, subdirectory 1 and file 0 ("readme"); record 1 is "bin", with no
    // subdirectories and file 1 ("tool"). No record lists string 2, and the load must pass over
    // it.
    image.directories = {{0, 1, 1, 0, 1}, {3, 2, 0, 1, 1}};
    image.files = {{1, 0x01000001, 0x11, 0x01, 100, 50}, {4, 0x01000002, 0x22, 0x06, 200, 80}};
    image.strings = {"", "readme", "unused", "bin", "tool", "game"};
    ASSERT_EQ(LoadBytes(image.Bytes()), S_OK) << "version 0x10002";
    const std::vector<ReleaseManifest::ENTRY> current = manifest.m_Entries;

    // Only the format version word changes; the tables stay the same.
    image.formatVersion = 0x10001;
    ReleaseManifest old;
    // A second manifest is used so that the two loads can be compared entry by entry.
    ASSERT_EQ(old.Load(Write(image.Bytes()), nullptr), S_OK) << "version 0x10001";
    ASSERT_EQ(old.m_Entries.size(), 2u);
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(old.m_ProjectName, "game");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(old.m_Entries[i].name, current[i].name);
        EXPECT_EQ(old.m_Entries[i].version, current[i].version);
        EXPECT_EQ(0, std::memcmp(old.m_Entries[i].md5, current[i].md5, 16));
        EXPECT_EQ(old.m_Entries[i].flags, current[i].flags);
        EXPECT_EQ(old.m_Entries[i].size, current[i].size);
        EXPECT_EQ(old.m_Entries[i].compressedSize, current[i].compressedSize);
    }
    // Sorted without case, "bin/tool" comes before "readme".
    EXPECT_EQ(old.m_Entries[0].name, "bin/tool");
    EXPECT_EQ(old.m_Entries[1].name, "readme");
}

// Each case changes one thing of a small valid image; the load must fail with the message shown.
TEST_F(ReleaseManifestTest, InconsistentFilesFailWithTheirMessage) {
    auto valid = [] {
        ManifestImage image;
        // A valid image with the entries "readme" in the root and "data/f" in record 1; each case
        // below breaks one part of it.
        image.projectName = 4;
        image.directories = {{0, 1, 1, 0, 1}, {2, 2, 0, 1, 1}};
        image.files = {{1, 1, 0x11, 0, 1, 1}, {3, 1, 0x22, 0, 2, 2}};
        image.strings = {"", "readme", "data", "f", "game"};
        return image;
    };
    // The base image must load, or else a case's failure could come from the image and not from
    // its change.
    ASSERT_EQ(LoadBytes(valid().Bytes()), S_OK);

    struct Case {
        const char* what;
        void (*change)(ManifestImage&);
        const char* message;
    };
    const Case cases[] = {
        {"wrong magic", [](ManifestImage& i) { i.magic = 0x4D534C53; }, "Failed to find magic value"},
        {"unknown version", [](ManifestImage& i) { i.formatVersion = 0x10003; },
         "Invalid version.  Current version is 0x00010002, found 0x00010003"},
        {"project name index equal to the string count", [](ManifestImage& i) { i.projectName = 5; },
         "Project name is invalid"},
        {"subdirectory not after its parent",
         [](ManifestImage& i) {
             // Record 1 now lists itself as its own subdirectory. The root already marked it when
             // queueing it, so the duplicate check fires before the parent order check and gives
             // the message shown.
             i.directories[1] = {2, 1, 1, 1, 1};
         },
         "Directory record 1 is listed more than once"},
        {"entry ../x",
         [](ManifestImage& i) {
             // Directory 1's name becomes "..", so its file "x" makes "../x".
             i.strings[2] = "..";
             i.strings[3] = "x";
         },
         "Invalid entry name \"../x\""},
        {"absolute entry", [](ManifestImage& i) { i.strings[1] = "/etc/passwd"; },
         "Invalid entry name \"/etc/passwd\""},
        {"dot segment", [](ManifestImage& i) { i.strings[2] = "."; }, "Invalid entry name \"./f\""},
        {"backslash in a name", [](ManifestImage& i) { i.strings[3] = "a\\b"; },
         "Invalid entry name \"data/a\\b\""},
        {"empty file name", [](ManifestImage& i) { i.strings[3] = ""; }, "Invalid entry name \"data/\""},
        {"subdirectory range outside the table", [](ManifestImage& i) { i.directories[0][2] = 2; },
         "Directory record 0 lists records outside the tables"},
        {"file range outside the table", [](ManifestImage& i) { i.directories[1][4] = 2; },
         "Directory record 1 lists records outside the tables"},
        {"file record used twice", [](ManifestImage& i) { i.directories[1][3] = 0; },
         "File record 0 is listed by more than one directory"},
        {"directory name index outside the strings", [](ManifestImage& i) { i.directories[1][0] = 9; },
         "Directory record 1 has an invalid name index"},
        {"no directories", [](ManifestImage& i) { i.directories.clear(); },
         "The directory table has no root directory"},
    };
    // Each case starts from a fresh copy of the valid image.
    for (const Case& c : cases) {
        ManifestImage image = valid();
        c.change(image);
        // Entries a load leaves out are checked alike.
        for (const ReleaseManifest::FlagFilter keep :
             {ReleaseManifest::FlagFilter{nullptr},
              ReleaseManifest::FlagFilter{[](DWORD) { return false; }}}) {
            LogCapture log;
            ReleaseManifest m;
            EXPECT_EQ(m.Load(Write(image.Bytes()), nullptr, keep), E_FAIL) << c.what;
            EXPECT_TRUE(log.HasError(c.message)) << c.what << "; logged:\n" << log.Errors();
        }
    }
}

// A load that keeps some entries by their flags holds exactly those of the whole load, in its order.
TEST_F(ReleaseManifestTest, ALoadKeepingSomeEntriesHoldsThoseOfTheWholeLoad) {
    ManifestImage image;
    image.projectName = 6;
    // The root holds files 0 and 1 and subdirectory 1, "bin", which holds files 2 to 4. File 4
    // reuses string 1, so "zeta" appears both in the root and in bin.
    image.directories = {{0, 1, 1, 0, 2}, {3, 2, 0, 2, 3}};
    image.files = {{1, 1, 0x11, 0x00, 10, 10},
                   {2, 1, 0x22, 0x01, 20, 20},
                   {4, 2, 0x33, 0x02, 30, 30},
                   {5, 3, 0x44, 0x04, 40, 4},
                   {1, 4, 0x55, 0x00, 50, 50}};
    image.strings = {"", "zeta", "alpha", "bin", "tool", "Mid", "game"};
    const std::string path = Write(image.Bytes());
    ReleaseManifest whole, deploy;
    ASSERT_EQ(S_OK, whole.Load(path, nullptr));
    // The flags are 0x00, 0x01, 0x02, 0x04 and 0x00, so the filter keeps "zeta", "bin/Mid" and
    // "bin/zeta": three entries.
    ASSERT_EQ(S_OK, deploy.Load(path, nullptr, [](DWORD flags) { return (flags & 0x03) == 0; }));
    // Removing the same entries from the full load must give the filtered load, order included:
    // "bin/Mid", "bin/zeta", "zeta".
    std::erase_if(whole.m_Entries, [](const ReleaseManifest::ENTRY& e) { return (e.flags & 0x03) != 0; });
    ASSERT_EQ(3u, deploy.m_Entries.size());
    ASSERT_EQ(whole.m_Entries.size(), deploy.m_Entries.size());
    for (size_t i = 0; i < whole.m_Entries.size(); ++i) {
        EXPECT_EQ(whole.m_Entries[i].name, deploy.m_Entries[i].name);
        EXPECT_EQ(whole.m_Entries[i].version, deploy.m_Entries[i].version);
        EXPECT_EQ(0, std::memcmp(whole.m_Entries[i].md5, deploy.m_Entries[i].md5, 16));
        EXPECT_EQ(whole.m_Entries[i].flags, deploy.m_Entries[i].flags);
        EXPECT_EQ(whole.m_Entries[i].size, deploy.m_Entries[i].size);
        EXPECT_EQ(whole.m_Entries[i].compressedSize, deploy.m_Entries[i].compressedSize);
    }
    EXPECT_EQ("game", deploy.m_ProjectName);
}

TEST_F(ReleaseManifestTest, ParentOrderingIsChecked) {
    // The root lists record 2, which lists record 1: a subdirectory before its parent.
    ManifestImage image;
    image.projectName = 0;
    // The walk takes the root, then record 2 with parent 0, then record 1 with parent 2. Since 2
    // is not below 1, the load stops there.
    image.directories = {{0, 2, 1, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 1, 0, 0}};
    image.strings = {"", "d"};
    LogCapture log;
    EXPECT_EQ(LoadBytes(image.Bytes()), E_FAIL);
    EXPECT_TRUE(log.HasError("Parent directory ordering failure")) << log.Errors();
}

TEST_F(ReleaseManifestTest, TruncatedFilesFailWithTheMessageOfTheMissingPart) {
    ManifestImage image;
    image.projectName = 2;
    image.directories = {{0, 1, 0, 0, 1}};
    image.files = {{1, 1, 0x11, 0, 1, 1}};
    image.strings = {"", "f", "game"};
    const std::string bytes = image.Bytes();  // 8 + 8 + 4 + 20 + 4 + 36 + 8 + 8 = 96 bytes
    ASSERT_EQ(bytes.size(), 96u);
    struct Case {
        size_t length;
        const char* message;
    } cases[] = {
        {0, "Failure while reading header"},
        {7, "Failure while reading header"},
        {12, "Failure while reading project info"},
        {18, "Failure while reading directory table header"},
        {39, "Failed to read in directory table entries"},
        {42, "Failure while reading file table header"},
        {79, "Failed to read in file table entries"},
        {84, "Failure while reading string table header"},
        {95, "Failed to read in string table"},
    };
    // Each cut falls inside one part: 0–8 header, 8–16 project, 16–20 directory count, 20–40
    // directory table, 40–44 file count, 44–80 file table, 80–88 string header, 88–96 string data.
    // Cuts at 39, 79 and 95 leave a table one byte short.
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(LoadBytes(bytes.substr(0, c.length)), E_FAIL) << c.length;
        EXPECT_TRUE(log.HasError(c.message)) << c.length << ": " << log.Errors();
    }
    // The same tables in the older format. Cut at 80 bytes, the image ends inside its file table,
    // whose message carries "(v0)".
    image.formatVersion = 0x10001;
    LogCapture log;
    EXPECT_EQ(LoadBytes(image.Bytes().substr(0, 80)), E_FAIL);
    EXPECT_TRUE(log.HasError("Failed to read in file table entries (v0)")) << log.Errors();
}

TEST_F(ReleaseManifestTest, HugeCountsFailWithoutAllocatingForThem) {
    ManifestImage image;
    image.directories = {{0, 1, 0, 0, 0}};
    image.strings = {""};
    // Header 8, project 8, directory count at 16, root record up to 40, file count at 40, then the
    // string count at 44 and the string size at 48.
    std::string bytes = image.Bytes();
    std::string hugeDirectories = bytes;
    // Each changed count claims far more than the bytes that follow, so the load must fail while
    // it checks the counts against the bytes present.
    hugeDirectories.replace(16, 4, "\xFF\xFF\xFF\xFF", 4);
    EXPECT_EQ(LoadBytes(hugeDirectories), E_FAIL);
    std::string hugeFiles = bytes;
    hugeFiles.replace(40, 4, "\xFF\xFF\xFF\x7F", 4);
    EXPECT_EQ(LoadBytes(hugeFiles), E_FAIL);
    std::string hugeStrings = bytes;
    hugeStrings.replace(48, 4, "\xFF\xFF\xFF\xFF", 4);
    EXPECT_EQ(LoadBytes(hugeStrings), E_FAIL);
}

TEST_F(ReleaseManifestTest, FileRecordWithUnknownNameIsLeftOut) {
    ManifestImage image;
    image.projectName = 1;
    image.directories = {{0, 1, 0, 0, 2}};
    // File 0 names string 7, but there are only three strings. The walk skips that record without
    // a message, so only "kept" remains and the load succeeds.
    image.files = {{7, 1, 0x11, 0, 1, 1}, {2, 1, 0x22, 0, 2, 2}};
    image.strings = {"", "game", "kept"};
    ASSERT_EQ(LoadBytes(image.Bytes()), S_OK);
    ASSERT_EQ(manifest.m_Entries.size(), 1u);
    EXPECT_EQ(manifest.m_Entries[0].name, "kept");
}

TEST_F(ReleaseManifestTest, CancellationBeforeLoadAbortsWithoutReadingTheHeader) {
    const signed char cancel = 1;
    LogCapture log;
    // These bytes are not a manifest, so a magic message would show that the header had been read;
    // the cancellation must come first.
    EXPECT_EQ(LoadBytes("not a manifest", &cancel), E_ABORT);
    EXPECT_TRUE(log.HasError("Cancellation request detected, aborting"));
    EXPECT_FALSE(log.HasError("Failed to find magic value"));
}

TEST_F(ReleaseManifestTest, MissingFileFailsToOpen) {
    LogCapture log;
    const std::string path = PathOf("absent");
    // Nothing was ever written at this path in the fresh directory.
    EXPECT_EQ(manifest.Load(path, nullptr), E_FAIL);
    EXPECT_TRUE(log.HasError("Failed to open \"" + path + "\"."));
}

TEST(ReleaseManifestEntries, AddKeepsOrderAndRefusesNamesEqualWithoutCase) {
    ReleaseManifest m;
    const Md5 md5(0);
    EXPECT_EQ(m.Add("b", 1, md5.bytes, 0, 0, 0), S_OK);
    EXPECT_EQ(m.Add("C", 1, md5.bytes, 0, 0, 0), S_OK);
    EXPECT_EQ(m.Add("a", 1, md5.bytes, 0, 0, 0), S_OK);
    // "B" equals "b" without case, so Add refuses it and the first entry keeps version 1.
    EXPECT_EQ(m.Add("B", 2, md5.bytes, 0, 0, 0), E_FAIL);
    ASSERT_EQ(m.m_Entries.size(), 3u);
    // The order a, b, C is the order without case; by bytes, "C" would come first.
    EXPECT_EQ(m.m_Entries[0].name, "a");
    EXPECT_EQ(m.m_Entries[1].name, "b");
    EXPECT_EQ(m.m_Entries[1].version, 1u);
    EXPECT_EQ(m.m_Entries[2].name, "C");
}

TEST(ReleaseManifestEntries, CancelledSortKeepsEveryEntry) {
    ReleaseManifest m;
    const Md5 md5(0);
    std::vector<std::string> names;
    // 7919 shares no factor with 500, so i * 7919 % 500 runs through 0 to 499 once each: 500
    // distinct names in a scrambled order.
    for (int i = 0; i < 500; ++i) names.push_back("file" + std::to_string((i * 7919) % 500));
    for (const std::string& n : names) m.AddUnsorted(n, 1, md5.bytes, 0, 0, 0);

    const signed char cancel = 1;
    LogCapture log;
    // A set flag makes the sort stop and return E_ABORT.
    EXPECT_EQ(m.SortEntries(&cancel), E_ABORT);
    EXPECT_TRUE(log.HasError("Cancel detected, aborting by throwing an exception"));
    std::vector<std::string> after;
    for (const auto& e : m.m_Entries) after.push_back(e.name);
    // Both lists are sorted before they are compared, so the check only shows that no entry was
    // lost or doubled, whatever order the aborted sort left.
    std::sort(names.begin(), names.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, names);

    // The same entries sort fully once the flag is gone.
    EXPECT_EQ(m.SortEntries(nullptr), S_OK);
    EXPECT_TRUE(
        std::is_sorted(m.m_Entries.begin(), m.m_Entries.end(), ReleaseManifest::ENTRY::PredicateByName));
}

// Names of every case, bytes above 0x7F, prefixes of each other and names equal but for case end
// in the order, and for equal names the places, that sorting by the comparison without regard to
// case gives.
TEST(ReleaseManifestEntries, SortedExactlyAsTheComparisonWithoutRegardToCaseSorts) {
    // Letters in both cases, digits, punctuation and several bytes above 0x7F.
    const std::string alphabet = "aAbBmMzZ09_./-\xc3\xa9\x80\xff";
    uint32_t state = 12345;
    // A linear congruential generator with a fixed seed, so every run builds the same names. Only
    // bits 16 and up of each state are used, since the low bits of such a generator repeat with
    // short periods.
    const auto next = [&state] { return state = state * 1103515245u + 12345u; };
    std::vector<std::pair<std::string, DWORD>> expected;
    for (DWORD i = 0; i < 3000; ++i) {
        std::string name;
        // Lengths run from 1 to 12.
        for (size_t length = 1 + (next() >> 16) % 12; name.size() < length;)
            name += alphabet[(next() >> 16) % alphabet.size()];
        // Every seventh name gets an earlier name as a prefix, so some names are prefixes of
        // others.
        if (i % 7 == 0 && !expected.empty()) name = expected[(next() >> 16) % expected.size()].first + name;
        // Every eleventh name is an earlier one in capitals, equal to it without case; at
        // multiples of 77 this replaces the prefixed name.
        if (i % 11 == 0 && !expected.empty()) {
            name = expected[(next() >> 16) % expected.size()].first;
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        expected.emplace_back(name, i);
    }
    ReleaseManifest m;
    const Md5 md5(0);
    for (const auto& [name, version] : expected) m.AddUnsorted(name, version, md5.bytes, 0, 0, 0);
    // The version is the index the name was given, so the check shows where SortEntries puts names
    // that compare equal, not only the names themselves.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return Vorn::std_stricmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    ASSERT_EQ(S_OK, m.SortEntries(nullptr));
    ASSERT_EQ(expected.size(), m.m_Entries.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, m.m_Entries[i].name) << i;
        EXPECT_EQ(expected[i].second, m.m_Entries[i].version) << i;
    }
}

// Entries as a manifest's directory walk gives them, runs each in order, end in the order the
// comparison without regard to case gives: merged where the runs are long and no two names are
// equal but for case, sorted otherwise. A cancellation leaves every entry where it was.
TEST(ReleaseManifestEntries, EntriesInRunsEndAsTheComparisonSortsThem) {
    const struct {
        const char* what;
        int folders, names;  // runs, and the names of each
        bool sameButCase;    // a name of each folder again, in capitals, in the next one
        bool cancelled;
    } cases[] = {
        {"two folders", 2, 40, false, false},
        {"64 folders", 64, 40, false, false},
        {"500 folders", 500, 40, false, false},
        {"200 folders of one name", 200, 1, false, false},
        {"names equal but for case", 3, 40, true, false},
        {"a cancellation", 3, 40, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folders in descending order, the names of each in order.
        std::vector<std::pair<std::string, DWORD>> given;
        for (int r = 0; r < c.folders; ++r) {
            // "d1000" sorts before every three-digit folder ('1' before '9' at the second byte),
            // and the folders after it come from d999 down, so those runs arrive in descending
            // order.
            const std::string folder = "d" + std::to_string(1000 - r) + "/";
            for (int i = 0; i < c.names; ++i)
                given.emplace_back(folder + "f" + std::to_string(100 + i * 3), given.size());
            if (c.sameButCase && r > 0) {
                // For r = 1 this is folder 0's last name, "d1000/f217" with 40 names, which is
                // appended in capitals after folder 1's names.
                std::string upper = given[given.size() - 1 - c.names].first;
                for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                given.emplace_back(upper, given.size());
            }
        }
        ReleaseManifest m;
        const Md5 md5(0);
        for (const auto& [name, version] : given) m.AddUnsorted(name, version, md5.bytes, 0, 0, 0);
        // With zero the sort runs, so the value the pointer holds decides, not only whether a
        // pointer is given.
        const signed char cancel = c.cancelled ? 1 : 0;
        LogCapture log;
        const HRESULT hr = m.SortEntries(&cancel);
        std::vector<std::pair<std::string, DWORD>> expected = given;
        // A cancelled sort must leave every entry where it was, so the given order is expected.
        if (c.cancelled) {
            EXPECT_EQ(E_ABORT, hr);
        } else {
            EXPECT_EQ(S_OK, hr);
            const auto before = [](const auto& a, const auto& b) {
                return Vorn::std_stricmp(a.first.c_str(), b.first.c_str()) < 0;
            };
            std::sort(expected.begin(), expected.end(), before);
            if (c.sameButCase) {
                // A merge keeps equal names in the order given; the sort here does not.
                std::vector<std::pair<std::string, DWORD>> merged = given;
                std::stable_sort(merged.begin(), merged.end(), before);
                // If a stable sort gave the same order, the case could not tell the order a merge
                // gives equal names from the order the sort gives them.
                EXPECT_NE(merged, expected) << "the case shows no order of equal names of its own";
            }
        }
        ASSERT_EQ(expected.size(), m.m_Entries.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].first, m.m_Entries[i].name) << i;
            EXPECT_EQ(expected[i].second, m.m_Entries[i].version) << i;
        }
    }
}

TEST(ReleaseManifestEntries, PredicatesOrderByNameThenVersionThenFlags) {
    auto entry = [](const char* name, DWORD version, DWORD flags) {
        ReleaseManifest::ENTRY e;
        e.name = name;
        e.version = version;
        e.flags = flags;
        return e;
    };
    using E = ReleaseManifest::ENTRY;
    // Names compare without case: "A" comes before "b", and "a" is not before "A".
    EXPECT_TRUE(E::PredicateByName(entry("A", 9, 9), entry("b", 0, 0)));
    EXPECT_FALSE(E::PredicateByName(entry("a", 0, 0), entry("A", 9, 9)));
    // Equal names fall through to the flags, so 1 comes before 2; the versions 9 and 0 are not
    // looked at.
    EXPECT_TRUE(E::PredicateByNameThenFlags(entry("a", 9, 1), entry("A", 0, 2)));
    EXPECT_FALSE(E::PredicateByNameThenFlags(entry("a", 0, 2), entry("A", 9, 1)));
    EXPECT_TRUE(E::PredicateByNameThenVersionThenFlags(entry("a", 1, 9), entry("A", 2, 0)));
    // Flags compare as unsigned values, so 0x7FFFFFFF comes before 0x80000000.
    EXPECT_TRUE(E::PredicateByNameThenVersionThenFlags(entry("a", 2, 0x7FFFFFFF), entry("A", 2, 0x80000000)));
    // The name decides before the version: "b" is not before "A", even though its version is
    // lower.
    EXPECT_FALSE(E::PredicateByNameThenVersionThenFlags(entry("b", 0, 0), entry("A", 9, 9)));
}
