/*
 * Exercises the four steps and the download-cost rule on the temporary install tree of
 * InstallTreeTest. Progress changes are read back from captured VERBOSE log lines that name the
 * work type and the byte delta. Copy tests copy from the installed kOld release to kNew paths.
 * Archive tests go through ManagedFileHelper and drop its cached managers after each test and
 * before rereading the disk. Run-me tests launch shell scripts that append to a marker file, so
 * both the order of runs and what each run saw can be read back.
 */
#include "install/InstallSteps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "tests/kit/InstallTreeTest.h"
#include "tests/kit/content/InstalledTree.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

using Common::ReleaseManifest;
using InstallTesting::V;
using QuorTest::Exists;
using QuorTest::ReadFile;
using QuorTest::WriteFile;

// kOld is the installed release that copies and archived files come from; kNew is the release
// being installed.
constexpr DWORD kOld = V(1, 0, 0, 1);
constexpr DWORD kNew = V(1, 0, 0, 2);

// Size and compressed size default to zero; tests that check byte totals pass them.
ReleaseManifest::ENTRY Entry(const std::string& name, DWORD version, DWORD flags, DWORD size = 0,
                             DWORD compressedSize = 0) {
    ReleaseManifest::ENTRY entry;
    entry.name = name;
    entry.version = version;
    entry.flags = flags;
    entry.size = size;
    entry.compressedSize = compressedSize;
    return entry;
}

// The text a change to a progress byte total is expected to log at VERBOSE, matched by the tests
// below.
std::string Download(DWORD bytes) { return "WORK_TYPE_DOWNLOAD, " + std::to_string(bytes); }
std::string Disk(DWORD bytes) { return "WORK_TYPE_DISK_ACCESS, " + std::to_string(bytes); }

using StepTest = InstallTesting::InstallTreeTest;

TEST_F(StepTest, TheDownloadBytesRuleCountsWhatTheFetchedFormCosts) {
    struct Row {
        DWORD flags, size, compressed;
        DWORD download;
        DWORD disk;  // 0: nothing added to disk work
    };
    // Each row pairs a flag set with its expected sums; e.g. the second row expects its compressed
    // 50 as download and 200 + 50 = 250 as disk work, the fourth only its compressed 90.
    const Row rows[] = {{0x00, 100, 7, 100, 0},  {0x04, 200, 50, 50, 250}, {0x20, 300, 70, 70, 370},
                        {0x14, 400, 90, 90, 0},  {0x10, 500, 110, 500, 610}, {0x06, 600, 130, 130, 730}};
    for (const Row& row : rows) {
        // A fresh capture per row keeps each row's lines apart.
        QuorTest::LogCapture log;
        AddDownloadBytesToTotal(progress, Entry("f", 1, row.flags, row.size, row.compressed));
        EXPECT_TRUE(log.Has(Log::VERBOSE, Download(row.download))) << row.flags << "\n" << log.All();
        // A row with disk 0 must log no disk line at all.
        EXPECT_EQ(log.Contains("WORK_TYPE_DISK_ACCESS, "), row.disk != 0) << row.flags;
        if (row.disk) {
            EXPECT_TRUE(log.Has(Log::VERBOSE, Disk(row.disk))) << row.flags;
        }
    }
}

// Holds a source manifest for the installed kOld release with a.txt and sub/b.txt on disk; packed
// has no file there, so its copy fails.
class CopyStepTest : public StepTest {
protected:
    CopyStepTest() {
        source.m_ProjectName = "game";
        source.m_ReleaseVersion = kOld;
        WriteFile(Deploy("game", kOld, "a.txt"), "alpha");
        WriteFile(Deploy("game", kOld, "sub/b.txt"), "bravo");
    }
    // Gives the entry the hash of bytes, which the checked copy compares against.
    static ReleaseManifest::ENTRY Described(ReleaseManifest::ENTRY entry, const std::string& bytes) {
        InstallTesting::Md5Of(bytes, entry.md5);
        return entry;
    }
    ReleaseManifest source;
    const ReleaseManifest::ENTRY a = Described(Entry("a.txt", kOld, 0, 5), "alpha");
    const ReleaseManifest::ENTRY b = Described(Entry("sub/b.txt", kOld, 0, 5), "bravo");
    // Same flags and sizes as the fourth row of the cost table: 90 to download, no disk work.
    const ReleaseManifest::ENTRY packed = Entry("c.bin", kOld, 0x14, 400, 90);
};

TEST_F(CopyStepTest, AFailedCopyJoinsTheDownloadListAndTheRestAreCopied) {
    const std::vector<FileToCopy> files{{&a, Deploy("game", kNew, "a.txt"), &source},
                                        {&packed, Deploy("game", kNew, "c.bin"), &source},
                                        {&b, Deploy("game", kNew, "sub/b.txt"), &source}};
    // An entry already queued before the step, which must stay first.
    const ReleaseManifest::ENTRY earlier = Entry("earlier", kNew, 0);
    std::vector<FileToDownload> downloads{{&earlier, "x"}};
    QuorTest::LogCapture log;
    ASSERT_EQ(CopyFilesStep(files, downloads, "game", fileSystem, progress), S_OK);
    EXPECT_EQ(ReadFile(Deploy("game", kNew, "a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Deploy("game", kNew, "sub/b.txt")), "bravo");
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].m_Entry, &earlier);
    // The failed copy is appended after the existing entry, in work-list order.
    EXPECT_EQ(downloads[1].m_Entry, &packed);
    EXPECT_EQ(downloads[1].m_LocalPath, Deploy("game", kNew, "c.bin"));
    EXPECT_FALSE(Exists(Deploy("game", kNew, "c.bin"))) << "nothing reaches the disk";
    EXPECT_TRUE(log.Has(Log::VERBOSE, Download(90))) << "the compressed size is to download";
    // 490 = 400 + 90 would be logged if the download were counted as expanded on disk.
    EXPECT_FALSE(log.Has(Log::VERBOSE, Disk(490))) << "a copy kept compressed is not expanded";
    EXPECT_TRUE(log.HasError(
        "Failed to copy unmanaged file \"c.bin\" from previous install.  Will attempt to download/patch."));
}

// Every copy is checked against its entry: one that does not hold the entry's bytes is fetched
// instead, and its source release (with the solution release over it) is no longer complete.
TEST_F(CopyStepTest, ACopyThatDoesNotHoldItsEntrysBytesIsFetchedAndItsSourceWithdrawn) {
    // kept describes this content stored compressed, with the flags of the 0x14 row; zipped is its
    // compressed form and flipped the same bytes with one bit changed in the middle.
    const std::string plain = std::string(3000, 'p') + "tail";
    const ReleaseManifest::ENTRY kept = InstallTesting::Entry("k.bin", kOld, 0x14, plain, root + "/scratch");
    const std::string zipped = InstallTesting::Compressed(plain, 0x14, root + "/scratch");
    std::string flipped = zipped;
    flipped[flipped.size() / 2] ^= 0x01;
    const std::string good = "alpha", wrong = "alphb", cut = "alph";
    struct Row {
        const char* what;
        const ReleaseManifest::ENTRY& entry;
        const std::string* source;  // the bytes at the source, null: no file
        bool copied;
    };
    const Row rows[] = {
        {"a good plain copy", a, &good, true},
        {"a flipped byte", a, &wrong, false},
        {"cut short", a, &cut, false},
        {"no source file", a, nullptr, false},
        {"a good copy kept compressed", kept, &zipped, true},
        {"a damaged copy kept compressed", kept, &flipped, false},
    };
    // Withdrawal shows as the loss of these S_OK markers, in the holder release and in the
    // solution release that includes it.
    const std::string holderOk = ReleaseFolder("game", kOld) + "/S_OK";
    const std::string suiteOk = root + "/solutions/suite/releases/2.0.0.1/S_OK";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both markers are written again for each row, since an earlier row may have withdrawn
        // them.
        InstallTesting::WriteInstalledSolution(root, "suite", V(2, 0, 0, 1), "en_US", {{"game", kOld, 1}});
        WriteFile(holderOk, "");
        const std::string from = Deploy("game", kOld, row.entry.name), to = Deploy("game", kNew, row.entry.name);
        // Source and target are cleared so each row starts with only its own bytes.
        std::filesystem::remove(from);
        std::filesystem::remove(to);
        // A null source leaves no file, which is the "no source file" row.
        if (row.source) WriteFile(from, *row.source);
        std::vector<FileToDownload> downloads;
        QuorTest::LogCapture log;
        ASSERT_EQ(CopyFilesStep({{&row.entry, to, &source}}, downloads, "game", fileSystem, progress), S_OK);
        EXPECT_EQ(Exists(to), row.copied);
        EXPECT_EQ(downloads.size(), row.copied ? 0u : 1u);
        EXPECT_EQ(Exists(holderOk), row.copied) << log.Errors();
        EXPECT_EQ(Exists(suiteOk), row.copied);
    }
}

// The copy is made aside and put in place whole: a file copied onto itself keeps its bytes.
TEST_F(CopyStepTest, ACopyOntoItselfKeepsTheFile) {
    // The target is the source path itself.
    const std::vector<FileToCopy> files{{&a, Deploy("game", kOld, "a.txt"), &source}};
    std::vector<FileToDownload> downloads;
    QuorTest::LogCapture log(Log::ERROR);
    ASSERT_EQ(CopyFilesStep(files, downloads, "game", fileSystem, progress), S_OK);
    EXPECT_EQ(ReadFile(Deploy("game", kOld, "a.txt")), "alpha");
    EXPECT_TRUE(downloads.empty()) << log.Errors();
}

TEST_F(CopyStepTest, ACancellationFlagStopsBeforeTheFirstFile) {
    // Sets the fixture's cancel flag, which the progress then reports as a cancellation request.
    cancel = 1;
    const std::vector<FileToCopy> files{{&a, Deploy("game", kNew, "a.txt"), &source}};
    std::vector<FileToDownload> downloads;
    QuorTest::LogCapture log;
    EXPECT_EQ(CopyFilesStep(files, downloads, "game", fileSystem, progress), E_ABORT);
    EXPECT_FALSE(Exists(Deploy("game", kNew, "a.txt")));
    EXPECT_TRUE(downloads.empty());
    EXPECT_TRUE(log.HasError("Cancellation request detected, aborting"));
}

class ArchiveStepTest : public StepTest {
protected:
    // Releasing the cached archive managers lets the next test start from the archives on disk.
    ~ArchiveStepTest() override { ManagedFileHelper::Release(); }
    bool Archived(const std::string& name, DWORD version = kOld) {
        return ManagedFileHelper::DoesFileOrDirectoryExist("game", version, name);
    }
    // Forgets every cached archive manager (each writes its changes out as it goes), so that the
    // next question reads the pairs on disk.
    void Reread() { ManagedFileHelper::Release(); }
    // The bytes of every file of the pair folder, as written so far.
    std::string PairBytes() const {
        std::string all;
        // Lists each file of the kOld archive folder as name:bytes; so two snapshots differ when
        // any pair file changed.
        for (const auto& file : std::filesystem::directory_iterator(root + "/projects/game/filearchives/1.0.0.1"))
            all += file.path().filename().string() + ":" + ReadFile(file.path().string()) + ";";
        return all;
    }

    // Naked files of kOld whose three bytes match the scratch contents written below.
    const ReleaseManifest::ENTRY one = Entry("one.bin", kOld, 0x02, 3);
    const ReleaseManifest::ENTRY two = Entry("two.bin", kOld, 0x02, 3);
    const ReleaseManifest::ENTRY three = Entry("three.bin", kOld, 0x02, 3);
};

TEST_F(ArchiveStepTest, NakedFilesGoIntoTheirArchiveAndAreDeletedAfterAGoodFlush) {
    // stored.bin is archived beforehand, so adding it again is refused and it goes to the download
    // list.
    ASSERT_EQ(ManagedFileHelper::AddFile("game", kOld, "stored.bin", Scratch("s", "abc")), S_OK);
    ASSERT_EQ(ManagedFileHelper::Flush(0), S_OK);
    const ReleaseManifest::ENTRY stored = Entry("stored.bin", kOld, 0x06, 3, 2);
    const std::vector<FileToArchive> files{{&one, Scratch("one", "111")},
                                           {&stored, Scratch("stored", "abc")},
                                           {&two, Scratch("two", "222")}};
    std::vector<FileToDownload> downloads;
    QuorTest::LogCapture log;
    ASSERT_EQ(ArchiveFilesStep(files, downloads, "game", fileSystem, progress), S_OK);
    EXPECT_FALSE(Exists(files[0].m_LocalPath));
    EXPECT_FALSE(Exists(files[2].m_LocalPath));
    ASSERT_EQ(downloads.size(), 1u) << "a file the archive refuses is fetched";
    EXPECT_EQ(downloads[0].m_Entry, &stored);
    EXPECT_EQ(downloads[0].m_LocalPath, files[1].m_LocalPath);
    // The refused file's cost: its compressed size 2 to download, and its size 3 + compressed 2 =
    // 5 as disk work.
    EXPECT_TRUE(log.Has(Log::VERBOSE, Download(2)));
    EXPECT_TRUE(log.Has(Log::VERBOSE, Disk(5)));
    // Rereading from disk shows the flush wrote both additions.
    Reread();
    EXPECT_TRUE(Archived("one.bin"));
    EXPECT_TRUE(Archived("two.bin"));
}

TEST_F(ArchiveStepTest, AFailedFlushKeepsTheNakedFiles) {
    ASSERT_EQ(ManagedFileHelper::AddFile("game", kOld, "held.bin", Scratch("held", "held")), S_OK);
    ASSERT_EQ(ManagedFileHelper::Flush(0), S_OK);
    std::string archivePath;
    uint32_t offset = 0, size = 0, handle = 0;
    // Holding a lock on a file of the same archive makes the step's flush fail.
    ASSERT_EQ(ManagedFileHelper::LockFile("game", kOld, "held.bin", archivePath, offset, size, handle), S_OK);
    const std::vector<FileToArchive> files{{&one, Scratch("one", "111")}, {&two, Scratch("two", "222")}};
    std::vector<FileToDownload> downloads;
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_TRUE(FAILED(ArchiveFilesStep(files, downloads, "game", fileSystem, progress)));
    EXPECT_TRUE(log.HasError("Failed to write files to archives."));
    EXPECT_TRUE(Exists(files[0].m_LocalPath));
    EXPECT_TRUE(Exists(files[1].m_LocalPath));
    // Both additions succeeded, so nothing is queued for download even though the flush failed.
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(ManagedFileHelper::UnlockFile(handle), S_OK);
}

TEST_F(ArchiveStepTest, TheFirstFailedDeletionEndsTheStep) {
    // Two entries share one naked file: its second deletion fails, the third file stays.
    const std::string shared = Scratch("shared", "111");
    const std::vector<FileToArchive> files{{&one, shared}, {&two, shared}, {&three, Scratch("three", "333")}};
    std::vector<FileToDownload> downloads;
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_TRUE(FAILED(ArchiveFilesStep(files, downloads, "game", fileSystem, progress)));
    EXPECT_TRUE(log.HasError("Failed to delete source file after adding to archive file: \"" + shared + "\""));
    // The first deletion removed the shared file; the second then failed and ended the step before
    // three's file.
    EXPECT_FALSE(Exists(shared));
    EXPECT_TRUE(Exists(files[2].m_LocalPath));
}

TEST_F(ArchiveStepTest, ACancelledArchiveStepNeitherFlushesNorDeletes) {
    cancel = 1;
    const std::vector<FileToArchive> files{{&one, Scratch("one", "111")}};
    std::vector<FileToDownload> downloads;
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_EQ(ArchiveFilesStep(files, downloads, "game", fileSystem, progress), E_ABORT);
    EXPECT_TRUE(Exists(files[0].m_LocalPath));
    Reread();
    // Nothing was flushed, so the archive on disk never got one.bin.
    EXPECT_FALSE(Archived("one.bin"));
}

TEST_F(ArchiveStepTest, TheDeleteStepRemovesBadCopiesAndFlushesOnlyWhenAllWereRemoved) {
    for (const char* name : {"one.bin", "two.bin"})
        ASSERT_EQ(ManagedFileHelper::AddFile("game", kOld, name, Scratch(name, name)), S_OK);
    ASSERT_EQ(ManagedFileHelper::Flush(0), S_OK);
    // An empty list still flushes and succeeds.
    EXPECT_EQ(DeleteFilesFromArchivesStep({}, "game", progress), S_OK);

    // No archive can be had for this version: its folder is a file.
    WriteFile(root + "/projects/game/filearchives/9.9.9.9", "");
    const ReleaseManifest::ENTRY unreachable = Entry("x.bin", V(9, 9, 9, 9), 0x02);
    // Snapshot of the pair files, compared after the failed call.
    const std::string written = PairBytes();
    {
        QuorTest::LogCapture log(Log::ERROR);
        // two.bin's removal comes first and succeeds; the unreachable entry's removal fails and
        // the step returns without a flush.
        EXPECT_TRUE(FAILED(DeleteFilesFromArchivesStep({{&two}, {&unreachable}}, "game", progress)));
    }
    EXPECT_EQ(PairBytes(), written) << "nothing is written after a failed removal";

    // The null entry is skipped; this flush writes one.bin's removal and also the removal of
    // two.bin left pending by the failed call.
    ASSERT_EQ(DeleteFilesFromArchivesStep({{nullptr}, {&one}}, "game", progress), S_OK);
    EXPECT_NE(PairBytes(), written);
    Reread();
    EXPECT_FALSE(Archived("one.bin"));
    EXPECT_FALSE(Archived("two.bin"));
}

class RunMeStepTest : public StepTest {
protected:
    RunMeStepTest() {
        // The launch marker is cleared so that a "true" in the marker file can only come from what
        // the launch sets for the child.
        unsetenv("vorn_launched");
        manifest.m_ProjectName = "game";
        manifest.m_ReleaseVersion = kNew;
    }
    // A script that appends its tag and the launch marker to the marker file.
    std::string Script(const std::string& tag) const {
        return "#!/bin/sh\necho \"" + tag + " $vorn_launched\" >> '" + marker + "'\n";
    }
    void Add(const std::string& name, DWORD version, DWORD flags) {
        const unsigned char md5[16] = {};
        ASSERT_EQ(manifest.Add(name, version, md5, flags, 1, 1), S_OK);
    }
    // Empty when no script ran.
    std::string Marker() const { return Exists(marker) ? ReadFile(marker) : ""; }

    ReleaseManifest manifest;
    std::string marker = root + "/marker.txt";
};

TEST_F(RunMeStepTest, RunMeProgramsRunInManifestOrderWithTheLaunchMarker) {
    // first.sh lives under kOld's managed files and runs from there; second.sh runs from the new
    // release's deploy folder.
    WriteFile(Managed("game", kOld, "m/first.sh"), Script("first"));
    WriteFile(Deploy("game", kNew, "setup/second.sh"), Script("second"));
    WriteFile(Deploy("game", kNew, "zz/plain.sh"), Script("never"));
    Add("m/first.sh", kOld, 0x08 | 0x01 | 0x02);
    Add("setup/second.sh", kNew, 0x08);
    // absent.sh has no file, so its start fails and is logged; zz/plain.sh is not run-once and
    // never runs.
    Add("absent.sh", kNew, 0x08);
    Add("zz/plain.sh", kNew, 0);
    QuorTest::LogCapture log(Log::ERROR);
    ASSERT_EQ(ExecuteRunMeFilesStep(manifest, progress), S_OK);
    // Lines follow manifest order, and each script saw the launch marker set.
    EXPECT_EQ(Marker(), "first true\nsecond true\n");
    EXPECT_TRUE(log.HasError("CreateProcess failed."));
}

TEST_F(RunMeStepTest, AnArchivedRunMeEntryEndsTheStep) {
    WriteFile(Deploy("game", kNew, "b.sh"), Script("after"));
    // a.sh is archived and comes before b.sh, so the step ends before b.sh runs.
    Add("a.sh", kNew, 0x08 | 0x02);
    Add("b.sh", kNew, 0x08);
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_EQ(ExecuteRunMeFilesStep(manifest, progress), E_FAIL);
    EXPECT_TRUE(log.HasError("File \"a.sh\" is marked as run-me-once, but is in an archive"));
    EXPECT_EQ(Marker(), "");
}

TEST_F(RunMeStepTest, AManifestWhoseProjectNameLeavesTheTreeStartsNothing) {
    WriteFile(root + "/outside/releases/1.0.0.2/deploy/a.sh", Script("outside"));
    // A project name that climbs out of projects/ is refused before any entry, though a script
    // waits at that path.
    manifest.m_ProjectName = "../outside";
    Add("a.sh", kNew, 0x08);
    QuorTest::LogCapture log(Log::USER);
    EXPECT_TRUE(FAILED(ExecuteRunMeFilesStep(manifest, progress)));
    EXPECT_EQ(Marker(), "");
}

TEST_F(RunMeStepTest, ACancellationFlagStartsNothing) {
    WriteFile(Deploy("game", kNew, "a.sh"), Script("a"));
    Add("a.sh", kNew, 0x08);
    cancel = 1;
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_EQ(ExecuteRunMeFilesStep(manifest, progress), E_ABORT);
    EXPECT_EQ(Marker(), "");
}

}  // namespace
}  // namespace Quor::User::UpdateAndInstallShared
