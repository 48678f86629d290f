// The loads of the patch and package manifests whatever the order of their lines: the same
// manifest as adding the lines one by one in the file's order, the first repeated name ending the
// load, the entry limit counted while reading, and the job's cancel flag watched.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <random>

#include "common/ManifestFile.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "remote/PackageManifest.h"
#include "remote/PatchManifest.h"
#include "remote/testing/CancelOnRead.h"
#include "tests/kit/TempDir.h"

namespace {

using Quor::Common::PackageManifest;
using Quor::Common::PatchManifest;
using QuorTest::LogCapture;

struct PatchKind {
    using Manifest = PatchManifest;
    static constexpr const char* kName = "patch";
    static constexpr int kHeadLines = 2;
    static std::string Head() { return "p\n0.0.0.1,0.0.0.2\n"; }
    // The line of name, its numbers telling the entries apart.
    static std::string Line(const std::string& name, size_t i) {
        return name + ",0.0.0.1,0.0.0.2," + std::to_string(100 + i) + "," + std::to_string(i % 16) + "\n";
    }
    static HRESULT Add(Manifest& m, const std::string& name, size_t i) {
        return m.AddEntry(name, 1, 2, static_cast<DWORD>(100 + i), static_cast<DWORD>(i % 16));
    }
    static std::string Repeated(const std::string& name, const std::string& path, int line) {
        return "Duplicate entry for \"" + name + "\" while parsing \"" + path + "\" line " +
               std::to_string(line) + ".";
    }
    static std::string Described(const Manifest& m) {
        std::string all;
        for (const auto& e : m.m_Entries)
            all += e.name + " " + std::to_string(e.source) + " " + std::to_string(e.destination) + " " +
                   std::to_string(e.size) + " " + std::to_string(e.flags) + "\n";
        return all;
    }
    // First lines that count as entries: a refused name counts too (it costs a log line).
    static std::vector<std::string> CountedFirstLines() { return {"a", "../refused"}; }
    static constexpr bool kKeepsWhatItHeld = false;  // a load starts from no entries
};

struct PackageKind {
    using Manifest = PackageManifest;
    static constexpr const char* kName = "package";
    static constexpr int kHeadLines = 1;
    static std::string Head() { return "PKG1\n"; }
    // The line of name in one of a few bins, spelt in two cases.
    static std::string Line(const std::string& name, size_t i) {
        return name + "," + Bin(i) + "," + std::to_string(i * 10) + "," + std::to_string(1 + i % 7) + "," +
               std::to_string(i) + "\n";
    }
    static HRESULT Add(Manifest& m, const std::string& name, size_t i) {
        return m.AddEntry(name, Bin(i), static_cast<DWORD>(i * 10), static_cast<DWORD>(1 + i % 7),
                          static_cast<DWORD>(i));
    }
    static std::string Bin(size_t i) { return (i % 2 ? "Bin" : "bin") + std::to_string(i % 5); }
    static std::string Repeated(const std::string&, const std::string&, int) {
        return "Failed to add a file.";
    }
    static std::string Described(const Manifest& m) {
        std::string all;
        for (const auto& e : m.m_Entries)
            all += e.name + " " + e.bin + " " + std::to_string(e.offset) + " " + std::to_string(e.length) +
                   " " + std::to_string(e.value) + "\n";
        for (const auto& p : m.m_Packages) all += p.bin + " " + std::to_string(p.total) + "\n";
        return all;
    }
    static std::vector<std::string> CountedFirstLines() { return {"a"}; }
    static constexpr bool kKeepsWhatItHeld = true;  // a load adds to the records held
};

template <typename Kind>
class TextManifestLoad : public ::testing::Test {
protected:
    using Manifest = typename Kind::Manifest;
    HRESULT Load(const std::string& text, Manifest& m, const signed char* cancel = nullptr) {
        QuorTest::WriteFile(path, text);
        return m.Load(path, cancel);
    }
    QuorTest::TempDir dir;
    const std::string path = dir / "manifest";
};
using Kinds = ::testing::Types<PatchKind, PackageKind>;
class KindNames {
public:
    template <class Kind>
    static std::string GetName(int) {
        return Kind::kName;
    }
};
TYPED_TEST_SUITE(TextManifestLoad, Kinds, KindNames);

// The lines come ascending, descending or shuffled (names of mixed case): each loads to what
// adding them one by one in the file's order gives, sorted without regard to case.
TYPED_TEST(TextManifestLoad, AnyOrderOfTheLinesLoadsWhatAddingThemOneByOneGives) {
    std::vector<std::pair<std::string, size_t>> lines;
    for (size_t i = 0; i < 3000; ++i)
        lines.emplace_back(
            (i % 3 ? "Data/" : "data/") + std::string(i % 2 ? "F" : "f") + std::to_string(i * 7919 % 3001),
            i);
    const auto less = [](const auto& a, const auto& b) {
        return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
    };
    for (const std::string order : {"ascending", "descending", "shuffled"}) {
        if (order == "shuffled")
            std::shuffle(lines.begin(), lines.end(), std::mt19937(3));
        else
            std::sort(lines.begin(), lines.end(), less);
        if (order == "descending") std::reverse(lines.begin(), lines.end());
        std::string text = TypeParam::Head();
        typename TypeParam::Manifest added, loaded;
        for (const auto& [name, i] : lines) {
            text += TypeParam::Line(name, i);
            ASSERT_EQ(S_OK, TypeParam::Add(added, name, i));
        }
        ASSERT_EQ(S_OK, this->Load(text, loaded)) << order;
        ASSERT_EQ(lines.size(), loaded.m_Entries.size()) << order;
        EXPECT_TRUE(TypeParam::Described(added) == TypeParam::Described(loaded))
            << order << " loads another manifest";
    }
}

// A name repeated (also in another case) fails the load at the first line that repeats one; the
// lines before it stay, whatever their place in the order.
TYPED_TEST(TextManifestLoad, TheFirstRepeatedNameEndsTheLoadAndTheLinesBeforeItStay) {
    const struct {
        std::vector<std::string> names;
        size_t repeat;  // the first line that repeats a name
    } cases[] = {
        {{"c", "a", "c", "b"}, 2},
        {{"z/Y", "b", "Z/y", "a"}, 2},
        {{"x", "y", "Y", "X"}, 2},
    };
    for (const auto& c : cases) {
        LogCapture log;
        std::string text = TypeParam::Head();
        typename TypeParam::Manifest before, loaded;
        for (size_t i = 0; i < c.names.size(); ++i) {
            text += TypeParam::Line(c.names[i], i);
            if (i < c.repeat) {
                ASSERT_EQ(S_OK, TypeParam::Add(before, c.names[i], i));
            }
        }
        EXPECT_EQ(E_FAIL, this->Load(text, loaded)) << text;
        const std::string message = TypeParam::Repeated(
            c.names[c.repeat], this->path, TypeParam::kHeadLines + static_cast<int>(c.repeat) + 1);
        EXPECT_TRUE(log.HasError(message)) << "wanted: " << message << "\n" << log.Errors();
        EXPECT_EQ(TypeParam::Described(before), TypeParam::Described(loaded)) << text;
    }
}

// The entry limit is counted while the lines are read: the line past it fails the load, and the
// lines after it are never read (their failure is not reported).
TYPED_TEST(TextManifestLoad, TheLinePastTheEntryLimitFailsTheLoadBeforeTheRestIsRead) {
    const size_t limit = Quor::Common::kMaxManifestEntries;
    for (const std::string& first : TypeParam::CountedFirstLines()) {
        std::string text = TypeParam::Head() + TypeParam::Line(first, 0);
        for (size_t i = limit; i > 0; --i) text += TypeParam::Line("f" + std::to_string(i), i);
        text += "not a line of this format\n";
        LogCapture log;
        typename TypeParam::Manifest m;
        EXPECT_EQ(E_FAIL, this->Load(text, m)) << first;
        const std::string message = "More than " + std::to_string(limit) + " entries in \"" + this->path +
                                    "\" at line " + std::to_string(limit + TypeParam::kHeadLines + 1) + ".";
        EXPECT_TRUE(log.HasError(message)) << first << "\nwanted: " << message;
        EXPECT_FALSE(log.Contains("Failure while parsing")) << first;
    }
}

// A cancel set before the load, or while its lines are read, ends it with E_ABORT after no read or
// the first: nothing of the file is taken (a package manifest keeps the records it held).
TYPED_TEST(TextManifestLoad, ACancelEndsTheLoad) {
    std::string text = TypeParam::Head();
    for (size_t i = 20000; i > 0; --i) text += TypeParam::Line("f" + std::to_string(i), i);
    for (const bool before : {true, false}) {
        LogCapture log;
        signed char cancel = before ? 1 : 0;
        QuorTest::CancelOnRead reads(cancel);
        typename TypeParam::Manifest m;
        ASSERT_EQ(S_OK, TypeParam::Add(m, "held", 9));
        const std::string held = TypeParam::kKeepsWhatItHeld ? TypeParam::Described(m) : "";
        QuorTest::WriteFile(this->path, text);
        Vorn::ScopedOsContext os({.files = &reads});
        EXPECT_EQ(E_ABORT, m.Load(this->path, &cancel)) << before;
        EXPECT_EQ(held, TypeParam::Described(m)) << before;
        EXPECT_EQ(before ? 0u : 1u, reads.reads()) << before;
        EXPECT_TRUE(log.HasError("Cancellation request detected, aborting")) << log.Errors();
    }
}

// A package manifest's load adds to the records held: a name held already is a repeat, and the
// bins add up, keeping the spelling they were held in.
TEST(PackageManifestLoad, ALoadAddsToTheRecordsHeld) {
    QuorTest::TempDir dir;
    PackageManifest m;
    ASSERT_EQ(S_OK, m.AddEntry("m", "BIN0", 0, 5, 0));
    QuorTest::WriteFile(dir / "one", "PKG1\nz,bin1,0,1,0\na,bin0,0,2,0\n");
    ASSERT_EQ(S_OK, m.Load(dir / "one", nullptr));
    EXPECT_EQ("a bin0 0 2 0\nm BIN0 0 5 0\nz bin1 0 1 0\nBIN0 7\nbin1 1\n", PackageKind::Described(m));
    LogCapture log;
    QuorTest::WriteFile(dir / "two", "PKG1\nb,bin2,0,1,0\nM,bin0,0,2,0\n");
    EXPECT_EQ(E_FAIL, m.Load(dir / "two", nullptr));
    EXPECT_TRUE(log.HasError("Failed to add a file.")) << log.Errors();
    EXPECT_EQ("a bin0 0 2 0\nb bin2 0 1 0\nm BIN0 0 5 0\nz bin1 0 1 0\nBIN0 7\nbin1 1\nbin2 1\n",
              PackageKind::Described(m));
}

}  // namespace
