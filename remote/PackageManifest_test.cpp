#include "remote/PackageManifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <strings.h>

#include "common/ManifestFile.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "remote/testing/CancelOnRead.h"
#include "tests/kit/ManifestFileTest.h"
#include "tests/kit/TempDir.h"

using Quor::Common::PackageManifest;
using QuorTest::LogCapture;

namespace {
class PackageManifestTest : public QuorTest::ManifestFileTest<PackageManifest> {
protected:
    PackageManifestTest() : ManifestFileTest("packagemanifest") {}
};

// A record line of name in one of a few bins (spelt in two cases), its numbers telling it apart.
std::string RecordLine(const std::string& name, size_t i) {
    return name + "," + (i % 2 ? "Bin" : "bin") + std::to_string(i % 5) + "," + std::to_string(i * 10) + "," +
           std::to_string(1 + i % 7) + "," + std::to_string(i) + "\n";
}

std::string Described(const PackageManifest& m) {
    std::string all;
    for (const auto& e : m.m_Entries)
        all += e.name + " " + e.bin + " " + std::to_string(e.offset) + " " + std::to_string(e.length) + " " +
               std::to_string(e.value) + "\n";
    for (const auto& p : m.m_Packages) all += p.bin + " " + std::to_string(p.total) + "\n";
    return all;
}
}  // namespace

TEST_F(PackageManifestTest, FirstLineIsSkippedWhateverItHolds) {
    for (const char* first : {"PKG1", "something else", ""}) {
        PackageManifest m;
        QuorTest::WriteFile(path, std::string(first) + "\na.dds,bin0,0,100,0\n\nb.dds,bin0,100,50,3\n");
        ASSERT_EQ(m.Load(path, nullptr), S_OK) << first;
        ASSERT_EQ(m.m_Entries.size(), 2u) << first;
        PackageManifest::ENTRY e;
        ASSERT_EQ(m.FindEntry("B.DDS", e), S_OK);
        EXPECT_EQ(e.bin, "bin0");
        EXPECT_EQ(e.offset, 100u);
        EXPECT_EQ(e.length, 50u);
        EXPECT_EQ(e.value, 3u);
    }
    EXPECT_EQ(LoadText(""), S_OK);
    EXPECT_TRUE(manifest.m_Entries.empty());
}

TEST_F(PackageManifestTest, DuplicateNameWithoutCaseFailsAndKeepsTheFirst) {
    LogCapture log;
    EXPECT_EQ(LoadText("PKG1\na.dds,bin0,0,100,0\nA.DDS,bin1,100,50,0\nc.dds,bin0,0,1,0\n"), E_FAIL);
    EXPECT_TRUE(log.HasError("Failed to add a file."));
    PackageManifest::ENTRY e;
    ASSERT_EQ(manifest.FindEntry("A.dds", e), S_OK);
    EXPECT_EQ(e.bin, "bin0");
    EXPECT_EQ(manifest.FindEntry("c.dds", e), E_FAIL) << "the load stopped at the bad line";
}

TEST_F(PackageManifestTest, PackageRecordsSumTheirFilesWithoutCase) {
    ASSERT_EQ(LoadText("PKG1\na,bin0,0,100,0\nb,BIN0,100,50,0\nc,bin1,0,7,0\n"), S_OK);
    PackageManifest::PACKAGE p;
    ASSERT_EQ(manifest.FindPackage("Bin0", p), S_OK);
    EXPECT_EQ(p.bin, "bin0");
    EXPECT_EQ(p.total, 150u);
    EXPECT_EQ(p.reserved, 0u);
    ASSERT_EQ(manifest.FindPackage("bin1", p), S_OK);
    EXPECT_EQ(p.total, 7u);
    PackageManifest::PACKAGE untouched{"keep", 1, 2};
    EXPECT_EQ(manifest.FindPackage("bin2", untouched), E_FAIL);
    EXPECT_EQ(untouched.bin, "keep");
}

TEST_F(PackageManifestTest, BadLinesFailWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* message;  // after the path
    } cases[] = {
        {"PKG1\na,bin0,0,100\n", " line 2."},    {"PKG1\n\na,b,1,2,3\nno commas\n", " line 4."},
        {"PKG1\n../x,bin0,0,1,0\n", " line 2."}, {"PKG1\na/./b,bin0,0,1,0\n", " line 2."},
        {"PKG1\na,../bin0,0,1,0\n", " line 2."}, {"PKG1\n,bin0,0,1,0\n", " line 2."},
        {"PKG1\na,,0,1,0\n", " line 2."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        PackageManifest m;
        QuorTest::WriteFile(path, c.text);
        EXPECT_EQ(m.Load(path, nullptr), E_FAIL) << c.text;
        EXPECT_TRUE(log.HasError("Failure while parsing \"" + path + "\"" + c.message))
            << c.text << log.Errors();
    }
}

TEST_F(PackageManifestTest, NumbersReadAsTheFormatWritesThem) {
    ASSERT_EQ(
        LoadText("PKG1\nx,b,10,20,7,extra\n/projects/p/releases/0.0.0.1/files/big,b, 3000000000,-1,abc\n"),
        S_OK);
    PackageManifest::ENTRY e;
    ASSERT_EQ(manifest.FindEntry("x", e), S_OK);
    EXPECT_EQ(e.value, 7u) << "the number stops at the comma";
    ASSERT_EQ(manifest.FindEntry("/projects/p/releases/0.0.0.1/files/big", e), S_OK);
    EXPECT_EQ(e.offset, 3000000000u) << "offsets past 2 GiB keep their value";
    EXPECT_EQ(e.length, 0xFFFFFFFFu);
    EXPECT_EQ(e.value, 0u) << "a field without digits is 0";
}

TEST_F(PackageManifestTest, SaveThenLoadKeepsEveryField) {
    PackageManifest m;
    ASSERT_EQ(m.AddEntry("b.dds", "bin1", 0, 10, 1), S_OK);
    ASSERT_EQ(m.AddEntry("a.dds", "bin0", 3000000000u, 100, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(m.AddEntry("c/d.dds", "BIN1", 10, 5, 0), S_OK);
    EXPECT_EQ(m.AddEntry("B.DDS", "bin1", 0, 10, 1), E_FAIL);
    ASSERT_EQ(m.Save(path), S_OK);
    EXPECT_EQ(QuorTest::ReadFile(path),
              "PKG1\na.dds,bin0,-1294967296,100,-1\nb.dds,bin1,0,10,1\nc/d.dds,BIN1,10,5,0\n");

    ASSERT_EQ(manifest.Load(path, nullptr), S_OK);
    ASSERT_EQ(manifest.m_Entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(manifest.m_Entries[i].name, m.m_Entries[i].name);
        EXPECT_EQ(manifest.m_Entries[i].bin, m.m_Entries[i].bin);
        EXPECT_EQ(manifest.m_Entries[i].offset, m.m_Entries[i].offset);
        EXPECT_EQ(manifest.m_Entries[i].length, m.m_Entries[i].length);
        EXPECT_EQ(manifest.m_Entries[i].value, m.m_Entries[i].value);
    }
    PackageManifest::PACKAGE p;
    ASSERT_EQ(manifest.FindPackage("bin1", p), S_OK);
    EXPECT_EQ(p.total, 15u);
}

TEST_F(PackageManifestTest, MissingFileFailsToOpen) {
    LogCapture log;
    EXPECT_TRUE(FAILED(manifest.Load(dir / "absent", nullptr)));
    EXPECT_TRUE(log.HasError("Failed to open \"" + (dir / "absent") + "\"."));
}

// The lines of a manifest come in any order: ascending, descending or shuffled, each loads the
// same sorted entries and the same bin records (a bin spelt as its first line in the file has it).
TEST_F(PackageManifestTest, AnyOrderOfTheLinesLoadsTheSameEntriesAndBins) {
    std::vector<std::pair<std::string, size_t>> lines;
    for (size_t i = 0; i < 3000; ++i)
        lines.emplace_back((i % 3 ? "Data/" : "data/") + std::string(i % 2 ? "F" : "f") + std::to_string(i * 7919 % 3001),
                           i);
    const auto less = [](const auto& a, const auto& b) { return strcasecmp(a.first.c_str(), b.first.c_str()) < 0; };
    const auto byName = static_cast<bool (*)(const PackageManifest::ENTRY&, const PackageManifest::ENTRY&)>(
        PackageManifest::PredicateByName);
    for (const std::string order : {"ascending", "descending", "shuffled"}) {
        if (order == "shuffled")
            std::shuffle(lines.begin(), lines.end(), std::mt19937(3));
        else
            std::sort(lines.begin(), lines.end(), less);
        if (order == "descending") std::reverse(lines.begin(), lines.end());
        std::string text = "PKG1\n";
        PackageManifest added;  // the same records added one by one, in the file's order
        for (const auto& [name, i] : lines) {
            text += RecordLine(name, i);
            ASSERT_EQ(S_OK, added.AddEntry(name, (i % 2 ? "Bin" : "bin") + std::to_string(i % 5),
                                           static_cast<DWORD>(i * 10), static_cast<DWORD>(1 + i % 7),
                                           static_cast<DWORD>(i)));
        }
        manifest = PackageManifest();
        ASSERT_EQ(S_OK, LoadText(text)) << order;
        ASSERT_EQ(lines.size(), manifest.m_Entries.size()) << order;
        EXPECT_TRUE(std::is_sorted(manifest.m_Entries.begin(), manifest.m_Entries.end(), byName)) << order;
        EXPECT_EQ(5u, manifest.m_Packages.size()) << order;
        EXPECT_EQ(Described(added), Described(manifest)) << order;
    }
}

// A name repeated (also in another case) fails the load at the first line that repeats one; the
// entries of the lines before it stay, and only they count in their bins.
TEST_F(PackageManifestTest, TheFirstRepeatedNameEndsTheLoadAndTheLinesBeforeItStay) {
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> kept;
    } cases[] = {
        {{"c", "a", "c", "b"}, {"a", "c"}},
        {{"z/Y", "b", "Z/y", "a"}, {"b", "z/Y"}},
        {{"x", "y", "Y", "X"}, {"x", "y"}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        std::string text = "PKG1\n";
        for (const std::string& name : c.names) text += name + ",bin0,0,10,0\n";
        manifest = PackageManifest();
        EXPECT_EQ(E_FAIL, LoadText(text)) << text;
        EXPECT_TRUE(log.HasError("Failed to add a file.")) << log.Errors();
        std::vector<std::string> kept;
        for (const auto& e : manifest.m_Entries) kept.push_back(e.name);
        EXPECT_EQ(c.kept, kept) << text;
        PackageManifest::PACKAGE bin;
        ASSERT_EQ(S_OK, manifest.FindPackage("bin0", bin));
        EXPECT_EQ(10 * c.kept.size(), bin.total) << text;
    }
}

// A load adds to the records held: a name held already is a repeat, and the bins add up.
TEST_F(PackageManifestTest, ALoadAddsToTheRecordsHeld) {
    ASSERT_EQ(S_OK, manifest.AddEntry("m", "BIN0", 0, 5, 0));
    ASSERT_EQ(S_OK, LoadText("PKG1\nz,bin1,0,1,0\na,bin0,0,2,0\n"));
    EXPECT_EQ("a bin0 0 2 0\nm BIN0 0 5 0\nz bin1 0 1 0\nBIN0 7\nbin1 1\n", Described(manifest));
    LogCapture log;
    EXPECT_EQ(E_FAIL, LoadText("PKG1\nb,bin2,0,1,0\nM,bin0,0,2,0\n"));
    EXPECT_TRUE(log.HasError("Failed to add a file.")) << log.Errors();
    EXPECT_EQ("a bin0 0 2 0\nb bin2 0 1 0\nm BIN0 0 5 0\nz bin1 0 1 0\nBIN0 7\nbin1 1\nbin2 1\n", Described(manifest));
}

// The entry limit is counted while the lines are read: the line past it fails the load before
// the lines after it are read.
TEST_F(PackageManifestTest, TheLinePastTheEntryLimitFailsTheLoadBeforeTheRestIsRead) {
    const size_t limit = Quor::Common::kMaxManifestEntries;
    std::string text = "PKG1\n";
    for (size_t i = limit + 1; i > 0; --i) text += RecordLine("f" + std::to_string(i), i);
    text += "not a line of this format\n";
    LogCapture log;
    EXPECT_EQ(E_FAIL, LoadText(text));
    const std::string message = "More than " + std::to_string(limit) + " entries in \"" + path + "\" at line " +
                                std::to_string(limit + 2) + ".";
    EXPECT_TRUE(log.HasError(message)) << "wanted: " << message;
    EXPECT_FALSE(log.Contains("Failure while parsing"));
}

// A cancel set before the load, or while its lines are read, ends it with E_ABORT; the records
// held before stay, and none of the file's is added.
TEST_F(PackageManifestTest, ACancelEndsTheLoad) {
    std::string text = "PKG1\n";
    for (size_t i = 20000; i > 0; --i) text += RecordLine("f" + std::to_string(i), i);
    QuorTest::WriteFile(path, text);
    for (const bool before : {true, false}) {
        LogCapture log;
        signed char cancel = before ? 1 : 0;
        QuorTest::CancelOnRead reads(cancel);
        Vorn::ScopedOsContext os({.files = &reads});
        PackageManifest m;
        ASSERT_EQ(S_OK, m.AddEntry("held", "bin9", 0, 3, 0));
        EXPECT_EQ(E_ABORT, m.Load(path, &cancel)) << before;
        EXPECT_EQ("held bin9 0 3 0\nbin9 3\n", Described(m)) << before;
        EXPECT_EQ(before ? 0u : 1u, reads.reads()) << before;
        EXPECT_TRUE(log.HasError("Cancellation request detected, aborting")) << log.Errors();
    }
}
