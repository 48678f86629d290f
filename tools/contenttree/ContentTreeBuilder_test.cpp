// The content tree builder and its command: what a release, its patches and bins look like on the
// server, read back through the system's own readers.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/ConvertVersion.h"
#include "common/LZMA.h"
#include "common/ReleaseManifest.h"
#include "common/SolutionManifest.h"
#include "common/ZLibHelper.h"
#include "remote/PackageManifest.h"
#include "remote/PatchManifest.h"
#include "remote/patch/BinaryPatch.h"
#include "tests/kit/RunCommand.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/content/TreeSnapshot.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace {

using namespace Quor::Tools::ContentTree;
using Quor::Common::ConvertVersion;
using Quor::Common::ReleaseManifest;

DWORD V(const char* text) {
    DWORD version = 0;
    EXPECT_EQ(S_OK, ConvertVersion::ToNumber(text, version));
    return version;
}

// Decompresses path into a sibling file named path + ".out" and returns that file's bytes, so
// checks compare content rather than compressed bytes. lzma selects LZMA, otherwise zlib is used.
// A failed decompression is a test failure, and the bytes then come from whatever the .out file
// holds.
std::string Decompressed(const std::string& path, bool lzma) {
    const std::string out = path + ".out";
    EXPECT_EQ(S_OK, lzma ? Quor::Common::LZMA::DecompressFile(path, out)
                         : Quor::Common::ZLibHelper::DecompressFile(path, out));
    return QuorTest::ReadFile(out);
}

// The exit status as RunCommand gives it and, in output, the standard error the run wrote;
// standard output is not captured.
struct ToolRun {
    int status;
    std::string output;
};

// Runs quor-content with its standard error kept for the checks.
ToolRun RunContentTool(const std::vector<std::string>& arguments, const std::string& errors) {
    // Every piece is shell-quoted, so a path with a space stays one argument. The errors file is
    // overwritten by each run and read back after the command ends, so later calls may reuse the
    // same path.
    std::string line = QuorTest::ShellQuote(QUOR_CONTENT_TOOL);
    for (const std::string& argument : arguments) line += " " + QuorTest::ShellQuote(argument);
    const int status = QuorTest::RunCommand(line + " 2>" + QuorTest::ShellQuote(errors));
    return {status, QuorTest::ReadFile(errors)};
}

// Each test builds into server, a fresh temporary folder. Releases() is project alpha's releases
// folder below the "quor" root the builder writes, and ends in a slash so names can be appended.
// SetUp installs the tree's patch tools before each test.
class ContentTreeBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { tree.InstallPatchTools(); }
    std::string Releases() const { return server.path() + "/quor/projects/alpha/releases/"; }

    QuorTest::QuorTree tree;
    QuorTest::TempDir server{"quorserver"};
};

TEST_F(ContentTreeBuilderTest, ReleaseFormsListingsMarkersAndBins) {
    ContentDescription description;
    ProductSpec& alpha = description.AddProject("alpha");
    // Regions named here get a listing of their own, releaselisting_US, holding only the releases
    // whose region list includes that region.
    alpha.regionListings = {"US"};
    ReleaseSpec& r1 = alpha.AddRelease(V("1.0.0.1"), {"EU"});
    r1.AddFile("bin/run.sh", 0, "#!/bin/sh\n");
    r1.AddFile("data/z.txt", 0x04, std::string(5000, 'z'));
    r1.AddFile("data/l.bin", 0x20, std::string(3000, 'l'));
    r1.binBytes = 1 << 20;
    ReleaseSpec& r2 = alpha.AddRelease(V("1.0.0.2"), {"EU", "US"});
    r2.AddFile("bin/run.sh", 0, "#!/bin/sh\necho 2\n");
    r2.AddFile("data/z.txt", 0x04, std::string(5000, 'z')).version = V("1.0.0.1");
    alpha.AddRelease(V("1.0.0.3")).listed = false;
    std::string error;
    ASSERT_TRUE(BuildContentTree(description, server.path(), error)) << error;

    EXPECT_EQ("1.0.0.2\n1.0.0.1\n", QuorTest::ReadFile(Releases() + "releaselisting"));
    EXPECT_EQ("1.0.0.2\n", QuorTest::ReadFile(Releases() + "releaselisting_US"));
    EXPECT_TRUE(QuorTest::Exists(Releases() + "1.0.0.1/EU_OK"));
    EXPECT_FALSE(QuorTest::Exists(Releases() + "1.0.0.1/US_OK"));

    ReleaseManifest manifest;
    ASSERT_EQ(S_OK, manifest.Load(Releases() + "1.0.0.2/releasemanifest", nullptr));
    // Two entries in name order, bin/run.sh then data/z.txt, so index 1 is z.txt.
    ASSERT_EQ(2u, manifest.m_Entries.size());
    const ReleaseManifest::ENTRY& z = manifest.m_Entries[1];
    EXPECT_EQ("data/z.txt", z.name);
    EXPECT_EQ(V("1.0.0.1"), z.version);
    EXPECT_EQ(5000u, z.size);
    // Whole files live at their entry version, in every form the flags name.
    const std::string zPath = Releases() + "1.0.0.1/files/data/z.txt";
    // Flag 0x04 gives a zlib ".compressed" form, read back with zlib, and flag 0x20 gives an
    // ".lzma2" form, read back with LZMA. The manifest's compressedSize equals the size of the
    // .compressed file.
    EXPECT_EQ(std::string(5000, 'z'), Decompressed(zPath + ".compressed", false));
    EXPECT_EQ(QuorTest::ReadFile(zPath + ".compressed").size(), z.compressedSize);
    EXPECT_EQ(std::string(3000, 'l'), Decompressed(Releases() + "1.0.0.1/files/data/l.bin.lzma2", true));
    EXPECT_FALSE(QuorTest::Exists(Releases() + "1.0.0.2/files/data/z.txt"));

    // The bin holds the compressed forms under their server paths.
    Quor::Common::PackageManifest packages;
    ASSERT_EQ(S_OK, packages.Load(Releases() + "1.0.0.1/packages/files/packagemanifest", nullptr));
    Quor::Common::PackageManifest::ENTRY entry;
    ASSERT_EQ(S_OK, packages.FindEntry("/projects/alpha/releases/1.0.0.1/files/data/z.txt.compressed", entry));
    const std::string bin = QuorTest::ReadFile(Releases() + "1.0.0.1/packages/files/" + entry.bin);
    // The entry's offset and length cut the file's bytes out of the bin, and they must match the
    // standalone .compressed file byte for byte.
    EXPECT_EQ(QuorTest::ReadFile(zPath + ".compressed"), bin.substr(entry.offset, entry.length));
}

TEST_F(ContentTreeBuilderTest, PatchesRebuildTheNewFilesAtTheirServerPaths) {
    ContentDescription description;
    ProductSpec& alpha = description.AddProject("alpha");
    ReleaseSpec& r1 = alpha.AddRelease(V("1.0.0.1"));
    const std::string oldBytes(20000, 'a');
    r1.AddFile("a.bin", 0, oldBytes);
    r1.AddFile("same.txt", 0, "same");
    ReleaseSpec& r2 = alpha.AddRelease(V("1.0.0.2"));
    std::string newBytes = oldBytes;
    newBytes[100] = 'b';
    r2.AddFile("a.bin", 0, newBytes);
    r2.AddFile("same.txt", 0, "same").version = V("1.0.0.1");
    r2.AddFile("new.txt", 0, "new file");
    r2.patches.push_back({V("1.0.0.1"), Quor::Common::PatchManifest::FLAG_ZLIB, 0});
    std::string error;
    ASSERT_TRUE(BuildContentTree(description, server.path(), error)) << error;

    Quor::Common::PatchManifest patches;
    ASSERT_EQ(S_OK, patches.Load(Releases() + "1.0.0.2/patchmanifests/1.0.0.1.patchmanifest", nullptr));
    // Entries come in name order: a.bin, new.txt, same.txt.
    ASSERT_EQ(3u, patches.m_Entries.size());
    EXPECT_EQ(0x01u, patches.m_Entries[0].flags);  // a.bin: a zlib patch
    EXPECT_EQ(0x09u, patches.m_Entries[1].flags);  // new.txt: the whole file
    EXPECT_EQ(0x02u, patches.m_Entries[2].flags);  // same.txt: no differences

    // GetRemoteFilePath gives the entry's file below the "quor" root. The entry's size is the size
    // of that stored, compressed file.
    const std::string patch = server.path() + "/quor" + Quor::Common::GetRemoteFilePath("alpha", patches.m_Entries[0]);
    EXPECT_EQ(QuorTest::ReadFile(patch).size(), patches.m_Entries[0].size);
    QuorTest::WriteFile(tree.temp() + "/patch", Decompressed(patch, false));
    ASSERT_EQ(S_OK, Quor::Common::BinaryPatch::Apply(Releases() + "1.0.0.1/files/a.bin", tree.temp() + "/patch",
                                                     tree.temp() + "/out"));
    EXPECT_TRUE(QuorTest::ReadFile(tree.temp() + "/out") == newBytes);
    // A file with nothing to patch from is stored whole, zlib-compressed, at its entry's remote
    // path.
    EXPECT_EQ("new file", Decompressed(server.path() + "/quor" +
                                           Quor::Common::GetRemoteFilePath("alpha", patches.m_Entries[1]),
                                       false));
}

// Each case puts one name that climbs out of its folder into an otherwise valid description. The
// build must fail, and its error must contain the case's why text.
TEST_F(ContentTreeBuilderTest, RefusesNamesThatLeaveTheTreeAndContentsThatDisagree) {
    const struct {
        const char* project;
        const char* file;
        const char* region;
        const char* why;
    } cases[] = {
        {"..", "a", "EU", "invalid name"},
        {"alpha", "../a", "EU", "invalid file name"},
        {"alpha", "a", "../EU", "invalid region"},
    };
    for (const auto& c : cases) {
        ContentDescription description;
        description.AddProject(c.project).AddRelease(V("1.0.0.1"), {c.region}).AddFile(c.file, 0, "x");
        std::string error;
        EXPECT_FALSE(BuildContentTree(description, server.path(), error)) << c.why;
        EXPECT_NE(std::string::npos, error.find(c.why)) << error;
    }
    ContentDescription twice;
    ProductSpec& alpha = twice.AddProject("alpha");
    alpha.AddRelease(V("1.0.0.1")).AddFile("a", 0, "one");
    alpha.AddRelease(V("1.0.0.2")).AddFile("a", 0, "two").version = V("1.0.0.1");
    std::string error;
    EXPECT_FALSE(BuildContentTree(twice, server.path(), error));
    EXPECT_NE(std::string::npos, error.find("two different contents")) << error;

    // A name that repeats an earlier one without regard to case is refused under the later spelling.
    ContentDescription repeated;
    ReleaseSpec& release = repeated.AddProject("beta").AddRelease(V("1.0.0.1"));
    // A/x, a/X and a/x are equal without regard to case. The smallest position that repeats an
    // earlier name is 3, which is a/X, so the error names a/X and not A/x or a/x.
    for (const char* name : {"b", "A/x", "c", "a/X", "a/x"}) release.AddFile(name, 0, name);
    EXPECT_FALSE(BuildContentTree(repeated, server.path(), error));
    EXPECT_NE(std::string::npos, error.find("\"a/X\" is named twice")) << error;
}

// Two releases in every stored form, with bins and a zlib patch between them; `arrange` orders each
// release's files before the build.
template <typename Arrange>
ContentDescription MixedReleases(Arrange arrange) {
    ContentDescription description;
    ProductSpec& alpha = description.AddProject("alpha");
    alpha.AddRelease(V("1.0.0.1"));
    alpha.AddRelease(V("1.0.0.2"));
    ReleaseSpec& r1 = alpha.releases[0];
    ReleaseSpec& r2 = alpha.releases[1];
    const DWORD flags[] = {0, 0x01, 0x02, 0x04, 0x20, 0x14, 0x09};
    for (int i = 0; i < 48; ++i) {
        const std::string name = std::string(i % 3 ? "Data/" : "data/") + "Set" + std::to_string(i % 5) +
                                 "/file" + std::to_string(i) + (i % 2 ? ".BIN" : ".txt");
        const std::string bytes = name + std::string(200 + i * 37, static_cast<char>('a' + i % 26));
        r1.AddFile(name, flags[i % 7], bytes);
        if (i % 8 == 0) {
            r2.AddFile(name, flags[i % 7], bytes + "changed");
        } else if (i % 8 != 1) {
            r2.AddFile(name, flags[i % 7], bytes).version = r1.version;
        }
        if (i % 6 == 0) r2.AddFile("new/" + name, flags[i % 7], "new " + bytes);
    }
    r1.binBytes = 4096;
    r2.patches.push_back({r1.version, Quor::Common::PatchManifest::FLAG_ZLIB, 4096});
    // arrange runs after every file is added, so the orders tried differ only in the sequence of
    // each release's files.
    arrange(r1.files);
    arrange(r2.files);
    return description;
}

// Builds MixedReleases sorted, reversed and shuffled, each into a fresh folder. Every snapshot
// outside the packages folders must equal the first, and every manifest must be exactly what its
// own writer produces.
TEST_F(ContentTreeBuilderTest, TheTreeIsTheSameInWhateverOrderTheFilesAreDescribed) {
    const auto byName = [](std::vector<FileSpec>& files) {
        // strcasecmp gives the case-blind order. The names stay distinct even without case because
        // each holds its index, so the unstable sort has only one result.
        std::sort(files.begin(), files.end(), [](const FileSpec& a, const FileSpec& b) {
            return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
        });
    };
    const struct {
        const char* order;
        std::function<void(std::vector<FileSpec>&)> arrange;
    } orders[] = {
        {"by name", byName},
        {"reversed",
         [&](std::vector<FileSpec>& files) {
             byName(files);
             std::reverse(files.begin(), files.end());
         }},
        {"shuffled",
         [](std::vector<FileSpec>& files) { std::shuffle(files.begin(), files.end(), std::mt19937(7)); }},
    };
    QuorTest::TreeSnapshot first;
    for (const auto& o : orders) {
        SCOPED_TRACE(o.order);
        QuorTest::TempDir out{"quorcontent"};
        std::string error;
        ASSERT_TRUE(BuildContentTree(MixedReleases(o.arrange), out.path(), error)) << error;
        // A bin holds its files in the order the description gives them; the rest is the same.
        const QuorTest::TreeSnapshot snapshot =
            QuorTest::TakeSnapshot(out.path(), {"quor/projects/alpha/releases/1.0.0.1/packages/",
                                                "quor/projects/alpha/releases/1.0.0.2/packages/"});
        if (first.empty())
            first = snapshot;
        else
            EXPECT_EQ("", QuorTest::SnapshotDifference(first, snapshot));

        // Each manifest is what the system's writer makes of its entries in name order.
        const auto asRewritten = [&](auto manifest, const std::string& served) {
            const std::string again = out.path() + "/rewritten";
            return manifest.Load(served, nullptr) == S_OK && manifest.Save(again) == S_OK &&
                   QuorTest::ReadFile(served) == QuorTest::ReadFile(again);
        };
        const std::string releases = out.path() + "/quor/projects/alpha/releases/";
        for (const char* path : {"1.0.0.1/releasemanifest", "1.0.0.2/releasemanifest"})
            EXPECT_TRUE(asRewritten(ReleaseManifest(), releases + path)) << path;
        EXPECT_TRUE(asRewritten(Quor::Common::PatchManifest(),
                                releases + "1.0.0.2/patchmanifests/1.0.0.1.patchmanifest"));
        for (const char* path :
             {"1.0.0.1/packages/files/packagemanifest", "1.0.0.2/packages/patches/1.0.0.1/packagemanifest"})
            EXPECT_TRUE(asRewritten(Quor::Common::PackageManifest(), releases + path)) << path;
    }
}

TEST_F(ContentTreeBuilderTest, CommandBuildsSolutionsAndPatchesFromADescription) {
    QuorTest::WriteFile(tree.temp() + "/content.txt",
                        "# sample\n"
                        "project alpha\n"
                        "  release 1.0.0.1 EU\n"
                        "    file bin/run me.sh - 0 text:#!/bin/sh\\necho\\s1\\n\n"
                        "    file data/z.txt - 0x04 random:4096:7\n"
                        "  release 1.0.0.2 EU\n"
                        "    file bin/run me.sh - 0 text:#!/bin/sh\\necho\\s2\\n\n"
                        "    file data/z.txt 1.0.0.1 0x04 same\n"
                        "    patch 1.0.0.1 lzma packages 1000000\n"
                        "solution suite\n"
                        "  release 2.0.0.1 EU\n"
                        "    member alpha 1.0.0.2 5\n"
                        "    configuration en_US alpha\n");
    QuorTest::TempDir out{"quorcontent"};
    // The jdiff path is handed to the tool with --jdiff. Status 0 means success, and the captured
    // standard error explains any other status.
    const ToolRun run = RunContentTool({"build", tree.temp() + "/content.txt", out.path(), "--jdiff",
                                    QuorTest::JDiffPath()},
                                   tree.temp() + "/errors");
    ASSERT_EQ(0, run.status) << run.output;

    ReleaseManifest manifest;
    const std::string releases = out.path() + "/quor/projects/alpha/releases/";
    ASSERT_EQ(S_OK, manifest.Load(releases + "1.0.0.2/releasemanifest", nullptr));
    // The space in "bin/run me.sh" survives parsing and shell quoting, into both the manifest name
    // and the stored file path.
    EXPECT_EQ("bin/run me.sh", manifest.m_Entries[0].name);
    EXPECT_EQ("#!/bin/sh\necho 2\n", QuorTest::ReadFile(releases + "1.0.0.2/files/bin/run me.sh"));
    Quor::Common::PackageManifest bins;
    EXPECT_EQ(S_OK, bins.Load(releases + "1.0.0.2/packages/patches/1.0.0.1/packagemanifest", nullptr));
    EXPECT_TRUE(QuorTest::Exists(releases + "1.0.0.2/patches/1.0.0.1/bin/run me.sh.lzma2"));

    Quor::Common::SolutionManifest solution;
    // The solution manifest lies under quor/solutions/<name>/releases/<version>. Its one project
    // entry carries the member line's version, 1.0.0.2.
    ASSERT_EQ(S_OK, solution.Load(out.path() + "/quor/solutions/suite/releases/2.0.0.1/solutionmanifest"));
    ASSERT_EQ(1u, solution.m_Projects.size());
    EXPECT_EQ(V("1.0.0.2"), solution.m_Projects[0].version);

    // A content kind the parser does not know, "nothing:1" on the third line, makes the tool exit
    // with status 1 and report the place as "bad.txt:3".
    QuorTest::WriteFile(out.path() + "/bad.txt", "project alpha\n  release 1.0.0.1\n    file x - 0 nothing:1\n");
    const ToolRun bad = RunContentTool({"build", out.path() + "/bad.txt", out.path()}, tree.temp() + "/errors");
    EXPECT_EQ(1, bad.status);
    EXPECT_NE(std::string::npos, bad.output.find("bad.txt:3: unknown content")) << bad.output;
}

}  // namespace
