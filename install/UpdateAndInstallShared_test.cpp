/*
 * Tests how the shared install checks judge a copy on disk against its release-manifest entry, and
 * what each check does to that copy. CheckFile keeps, recompresses or deletes a deployed copy.
 * CheckFileFast judges by size. DoesFileExistWithCorrectMD5 and CheckHeldCopy look at archived,
 * managed and deploy copies. FindManifestEntry looks up names, and the byte-count helpers are
 * checked last. The fixtures build entries and encoded bytes in a scratch folder under the test
 * tree's root. A FaultInjectingFileSystem, installed through Vorn::ScopedOsContext, fails or
 * counts chosen opens, so a test can prove that no temporary file was asked for or that a copy was
 * opened once.
 */
#include "install/UpdateAndInstallShared.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/ManagedFileHelper.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "remote/MD5Helper.h"
#include "tests/kit/InstallTreeTest.h"
#include "tests/kit/TestData.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

using Common::ReleaseManifest;
using InstallTesting::V;
using QuorTest::Exists;
using QuorTest::ReadFile;
using QuorTest::WriteFile;

// Every entry and deployed path in these tests uses this release, so paths and log text name it as
// 1.0.0.1.
constexpr DWORD kRelease = V(1, 0, 0, 1);
// The content every entry lists by default; the other contents below use the same size with a
// different second argument, so they differ from it only in their bytes.
const std::string kPlain = QuorTest::TextBytes(4000, 7);

class FileCheckTest : public InstallTesting::InstallTreeTest {
protected:
    // Builds the manifest entry for name at kRelease whose listed content is plain, using the
    // scratch folder to produce whatever the flags ask for.
    ReleaseManifest::ENTRY Entry(const std::string& name, DWORD flags, const std::string& plain = kPlain) {
        return InstallTesting::Entry(name, kRelease, flags, plain, root + "/scratch");
    }
    // Encodes plain as flags ask; the tests call it again to compare with what a check left, so
    // they rely on equal inputs giving equal bytes.
    std::string Compressed(DWORD flags, const std::string& plain = kPlain) {
        return InstallTesting::Compressed(plain, flags, root + "/scratch");
    }
    // Makes every temporary file of the tree fail in `faults` (one is made below its folder with
    // O_CREAT | O_EXCL); the index of that fault, to count the files asked for.
    size_t FailTemporaryFiles(QuorTest::FaultInjectingFileSystem& faults) {
        // The folder is canonicalised because the matcher compares resolved paths, and kEvery
        // makes each matching open fail rather than one.
        return faults.Fail(QuorTest::FileCall::OpenForWrite,
                           QuorTest::PathMatch::Below(std::filesystem::canonical(root + "/temp")), EIO,
                           QuorTest::FaultInjectingFileSystem::kEvery);
    }
};

// What the file on disk holds before CheckFile, and what CheckFile must leave.
enum class OnDisk { Nothing, Plain, OtherPlain, Compressed, CompressedOther, BytesAfterStream, StreamCut, Garbage };
enum class After { Missing, Unchanged, Recompressed };

// One row of the CheckFile table: the flags of the entry, what is written before the call, the
// answer expected and the state of the file afterwards.
struct CheckCase {
    const char* name;
    DWORD flags;
    OnDisk onDisk;
    bool valid;
    After after;
};

// Lets gtest print a failing parameter by its case name instead of dumping its fields.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class CheckFileTableTest : public FileCheckTest, public ::testing::WithParamInterface<CheckCase> {};

// Writes the chosen bytes at the deployed path, runs CheckFile once, then checks its answer, the
// file it left and that the temp folder is empty.
TEST_P(CheckFileTableTest, JudgesTheCopyAndKeepsOrDeletesIt) {
    const CheckCase& c = GetParam();
    const ReleaseManifest::ENTRY entry = Entry("data/file.bin", c.flags);
    const std::string path = Deploy("game", kRelease, "data/file.bin");
    std::string bytes;
    switch (c.onDisk) {
        case OnDisk::Nothing: break;
        case OnDisk::Plain: bytes = kPlain; break;
        case OnDisk::OtherPlain: bytes = QuorTest::TextBytes(kPlain.size(), 8); break;
        case OnDisk::Compressed: bytes = Compressed(c.flags); break;
        case OnDisk::CompressedOther: bytes = Compressed(c.flags, QuorTest::TextBytes(kPlain.size(), 9)); break;
        case OnDisk::BytesAfterStream: bytes = Compressed(c.flags) + "after the stream"; break;
        // Drops only the last byte of an otherwise whole stream, which the table pairs with the
        // lzma flags.
        case OnDisk::StreamCut: bytes = Compressed(c.flags).substr(0, Compressed(c.flags).size() - 1); break;
        case OnDisk::Garbage: bytes = QuorTest::RandomBytes(300, 3); break;
    }
    // For Nothing no file is written, so CheckFile meets a missing path.
    if (c.onDisk != OnDisk::Nothing) WriteFile(path, bytes);
    QuorTest::LogCapture log(Log::USER);

    EXPECT_EQ(CheckFile(path, entry, fileSystem, progress), c.valid);
    switch (c.after) {
        case After::Missing: EXPECT_FALSE(Exists(path)); break;
        // Unchanged compares with the exact bytes written, so any rewrite of a kept copy, even an
        // equivalent one, fails here.
        case After::Unchanged: EXPECT_EQ(ReadFile(path), bytes); break;
        case After::Recompressed: EXPECT_EQ(ReadFile(path), Compressed(c.flags)); break;
    }
    // Holds even for the rows that recompress, whose temporary copy must be gone once it replaces
    // the file.
    EXPECT_TRUE(std::filesystem::is_empty(root + "/temp")) << "temporary files are removed";
}

// A plain copy with the wrong digest, and a well-formed kept copy of other content, are left in
// place though not valid. A kept copy that fails to decode, has bytes after its stream or lacks
// its end is deleted. A plain leftover of a kept entry is recompressed when the flags name a
// codec, and deleted otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckFileTableTest,
    ::testing::Values(CheckCase{"Missing", 0, OnDisk::Nothing, false, After::Missing},
                      CheckCase{"PlainGood", 0, OnDisk::Plain, true, After::Unchanged},
                      CheckCase{"PlainBadMd5IsKept", 0, OnDisk::OtherPlain, false, After::Unchanged},
                      CheckCase{"ZlibFetchedExpandedGood", 0x04, OnDisk::Plain, true, After::Unchanged},
                      CheckCase{"KeptZlibGood", 0x14, OnDisk::Compressed, true, After::Unchanged},
                      CheckCase{"KeptLzmaGood", 0x30, OnDisk::Compressed, true, After::Unchanged},
                      CheckCase{"KeptZlibPlainLeftoverIsRecompressed", 0x14, OnDisk::Plain, true, After::Recompressed},
                      CheckCase{"KeptLzmaPlainLeftoverIsRecompressed", 0x30, OnDisk::Plain, true, After::Recompressed},
                      CheckCase{"KeptWithoutCodecLeftoverIsDeleted", 0x10, OnDisk::Plain, false, After::Missing},
                      CheckCase{"KeptZlibCorruptIsDeleted", 0x14, OnDisk::Garbage, false, After::Missing},
                      CheckCase{"KeptLzmaCorruptIsDeleted", 0x30, OnDisk::Garbage, false, After::Missing},
                      CheckCase{"KeptZlibBytesAfterIsDeleted", 0x14, OnDisk::BytesAfterStream, false, After::Missing},
                      CheckCase{"KeptLzmaBytesAfterIsDeleted", 0x30, OnDisk::BytesAfterStream, false, After::Missing},
                      CheckCase{"KeptLzmaWithoutEndMarkerIsDeleted", 0x30, OnDisk::StreamCut, false, After::Missing},
                      CheckCase{"KeptZlibOtherContentIsKept", 0x14, OnDisk::CompressedOther, false, After::Unchanged}),
    [](const auto& param) { return std::string(param.param.name); });

// A kept copy is decoded and hashed as it is read, whatever plain size its entry lists (here one
// byte past what was once expanded in memory): no temporary file stays, and a stream that decodes
// to fewer bytes than listed is damage, though those bytes have the listed digest.
TEST_F(FileCheckTest, AKeptCopyIsJudgedAgainstTheListedSizeAsItIsRead) {
    ReleaseManifest::ENTRY entry = Entry("big.bin", 0x14);
    // Lists a plain size far above the 4000 bytes the stream decodes to, so the decoded content
    // falls short of the entry.
    entry.size = 0x6400000;
    const std::string path = Deploy("game", kRelease, "big.bin");
    WriteFile(path, Compressed(0x14));
    QuorTest::LogCapture log(Log::USER);
    // False although the bytes decoded have the listed digest, and the copy is deleted as damaged.
    EXPECT_FALSE(CheckFile(path, entry, fileSystem, progress));
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(root + "/temp"));
}

// A kept copy is judged where it lies: only the recompression of a plain leftover makes a
// temporary file, so a folder where none can be made costs no sound copy its place.
TEST_F(FileCheckTest, AKeptCopyIsJudgedWithoutATemporaryFile) {
    QuorTest::LogCapture log(Log::USER);
    QuorTest::FaultInjectingFileSystem faults;
    // Every open-for-write below the temp folder now fails; the returned index lets the test count
    // such opens afterwards.
    const size_t temporaries = FailTemporaryFiles(faults);
    for (const DWORD flags : {0x14u, 0x30u}) {
        SCOPED_TRACE(flags);
        const ReleaseManifest::ENTRY entry = Entry("data/kept.bin", flags);
        const std::string path = Deploy("game", kRelease, "data/kept.bin");
        WriteFile(path, Compressed(flags));
        bool valid = false;
        {
            // The faults apply only inside this block, so writing and reading the copy outside it
            // use the real file system.
            const Vorn::ScopedOsContext os({.files = &faults});
            valid = CheckFile(path, entry, fileSystem, progress);
        }
        EXPECT_TRUE(valid);
        // A sound kept copy is neither rewritten nor moved, even with temporary files unavailable.
        EXPECT_EQ(Compressed(flags), ReadFile(path));
    }
    // Zero matches proves the check asked for no temporary file at all, not just that one failed
    // quietly.
    EXPECT_EQ(0u, faults.Matched(temporaries)) << "temporary files asked for";
}

TEST_F(FileCheckTest, CheckFileFastJudgesByTheStoredSizeAndDeletesAMismatch) {
    const std::string path = Deploy("game", kRelease, "f.bin");
    ReleaseManifest::ENTRY kept = Entry("f.bin", 0x14);
    WriteFile(path, Compressed(0x14));
    // The written bytes are the compressed form the kept entry lists, so the size test passes.
    EXPECT_TRUE(CheckFileFast(path, kept, fileSystem, progress));
    ReleaseManifest::ENTRY plain = Entry("f.bin", 0);
    QuorTest::LogCapture log(Log::USER);
    // The same file judged against a plain entry of the same content fails, because its size is
    // that of the compressed form, and the file is deleted.
    EXPECT_FALSE(CheckFileFast(path, plain, fileSystem, progress));
    EXPECT_FALSE(Exists(path));
    // With the file gone the check still answers false rather than failing in another way.
    EXPECT_FALSE(CheckFileFast(path, plain, fileSystem, progress));
}

class ExistingCopyTest : public FileCheckTest {
protected:
    // Stores bytes as the archived copy of entry and writes the pair out.
    void Archive(const ReleaseManifest::ENTRY& entry, const std::string& bytes) {
        // The scratch file named "stored" supplies the bytes stored for entry's name and version;
        // Flush writes the archive pair so a later lookup finds it.
        ASSERT_EQ(ManagedFileHelper::AddFile("game", entry.version, entry.name, Scratch("stored", bytes)), S_OK);
        ASSERT_EQ(ManagedFileHelper::Flush(0), S_OK);
    }
    // The HRESULT and both out-flags of one DoesFileExistWithCorrectMD5 call.
    struct Answer {
        HRESULT hr;
        bool valid;
        bool bad;
    };
    // Copies an installed release holds: a good and a wrong managed one, a good and a damaged
    // archived one.
    struct Held {
        ReleaseManifest::ENTRY managed, wrong, archived, damaged;
    };
    // Writes the two managed copies at their managed paths, one holding kPlain and one holding
    // other bytes, and stores the two archived copies, one of them with wrong bytes.
    Held HeldCopies() {
        Held held{Entry("m/held.bin", 0x01), Entry("m/wrong.bin", 0x01), Entry("a/held.bin", 0x02),
                  Entry("a/damaged.bin", 0x02)};
        WriteFile(Managed("game", kRelease, "m/held.bin"), kPlain);
        WriteFile(Managed("game", kRelease, "m/wrong.bin"), "other");
        Archive(held.archived, kPlain);
        Archive(held.damaged, "other bytes");
        return held;
    }
    Answer Check(const ReleaseManifest::ENTRY& entry, bool validBefore = false) {
        // bad starts true and valid starts at validBefore, so a test can see which flags the call
        // writes and which it leaves as they were.
        Answer answer{S_OK, validBefore, true};
        answer.hr = DoesFileExistWithCorrectMD5("game", kRelease, entry, fileSystem, answer.valid, answer.bad);
        return answer;
    }
};

TEST_F(ExistingCopyTest, ArchivedCopies) {
    QuorTest::LogCapture log(Log::USER);
    const auto absent = Entry("absent.bin", 0x02);
    // An archived entry with nothing stored: valid is left true as set, while bad is cleared.
    Answer answer = Check(absent, true);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_TRUE(answer.valid) << "left as the caller set it";
    EXPECT_FALSE(answer.bad);

    const auto good = Entry("good.bin", 0x02);
    Archive(good, kPlain);
    answer = Check(good);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_TRUE(answer.valid);
    EXPECT_FALSE(answer.bad);

    // Stored compressed in the archive, the copy is still judged by its plain content.
    const auto packed = Entry("packed.bin", 0x16);
    Archive(packed, Compressed(0x16));
    answer = Check(packed);
    EXPECT_TRUE(answer.valid);
    EXPECT_FALSE(answer.bad);

    const auto wrong = Entry("wrong.bin", 0x02);
    Archive(wrong, "other bytes");
    // Stored bytes with the wrong digest are the one case reported bad, and valid is cleared even
    // though it started true.
    answer = Check(wrong, true);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_FALSE(answer.valid);
    EXPECT_TRUE(answer.bad);
}

// A pair whose data file lost the copy's bytes after the archives were read: the archives are
// read again, the copy is no longer stored and is not valid (it is fetched again).
TEST_F(ExistingCopyTest, AnArchivedCopyWhoseBytesAreGoneIsNotValid) {
    const auto entry = Entry("a.bin", 0x02);
    Archive(entry, kPlain);
    // Cuts every .dat data file of the release to 10 bytes, so the stored copy's bytes lie past
    // its end.
    for (const auto& file : std::filesystem::directory_iterator(root + "/projects/game/filearchives/1.0.0.1"))
        if (file.path().extension() == ".dat") std::filesystem::resize_file(file.path(), 10);
    QuorTest::LogCapture log(Log::USER);
    const Answer answer = Check(entry);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_FALSE(answer.valid);
    EXPECT_FALSE(answer.bad);
    // After the check the archive no longer lists the name, so the copy will be fetched rather
    // than found again.
    EXPECT_FALSE(ManagedFileHelper::DoesFileOrDirectoryExist("game", entry.version, entry.name));
}

TEST_F(ExistingCopyTest, DeployAndManagedCopies) {
    QuorTest::LogCapture log(Log::USER);
    const auto missing = Entry("missing.bin", 0);
    Answer answer = Check(missing);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_FALSE(answer.valid);
    EXPECT_FALSE(answer.bad);

    const auto plain = Entry("plain.bin", 0);
    WriteFile(Deploy("game", kRelease, "plain.bin"), kPlain);
    EXPECT_TRUE(Check(plain).valid);

    const auto wrong = Entry("wrong.bin", 0);
    WriteFile(Deploy("game", kRelease, "wrong.bin"), "other");
    answer = Check(wrong);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_FALSE(answer.valid);
    // A wrong deployed copy is not valid, yet bad stays false.
    EXPECT_FALSE(answer.bad) << "only an archived copy is reported bad";

    auto managed = Entry("m/shared.bin", 0x01);
    // The entry belongs to an older release; its managed copy is found under that version's folder
    // although the check is asked about kRelease.
    managed.version = V(1, 0, 0, 0);
    WriteFile(Managed("game", V(1, 0, 0, 0), "m/shared.bin"), kPlain);
    EXPECT_TRUE(Check(managed).valid);
}

// A copy an installed release holds is only read: a read-only one stays so (one taken over is made
// writable), and an archived copy kept plain is hashed where it lies, without a temporary file.
TEST_F(ExistingCopyTest, AHeldCopyIsReadAsItIs) {
    QuorTest::LogCapture log(Log::USER);
    QuorTest::FaultInjectingFileSystem faults;
    const size_t temporaries = FailTemporaryFiles(faults);
    const auto [managed, wrong, archived, damaged] = HeldCopies();
    const std::string path = Managed("game", kRelease, "m/held.bin");
    // Leaves the held managed copy readable only, to prove CheckHeldCopy reads it without making
    // it writable.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    struct Case {
        const Common::ReleaseManifest::ENTRY entry;
        bool present, valid, bad;
    };
    // The entries flagged 0x01 are checked through their managed path and those flagged 0x02
    // through the archive, as the local path below shows.
    const Case cases[] = {{Entry("m/missing.bin", 0x01), false, false, false},
                          {Entry("a/missing.bin", 0x02), false, false, false},
                          {managed, true, true, false},
                          {wrong, true, false, false},
                          {archived, true, true, false},
                          {damaged, true, false, true}};
    const Vorn::ScopedOsContext os({.files = &faults});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name);
        // present and bad start opposite to what is expected, so each assertion proves the call
        // wrote the flag.
        bool present = !c.present, valid = false, bad = !c.bad;
        const std::string local = c.entry.flags & 0x01 ? Managed("game", kRelease, c.entry.name) : "";
        EXPECT_EQ(S_OK, CheckHeldCopy("game", kRelease, c.entry, local, fileSystem, present, valid, bad));
        EXPECT_EQ(c.present, present);
        EXPECT_EQ(c.valid, valid);
        EXPECT_EQ(c.bad, bad);
    }
    EXPECT_EQ(0u, faults.Matched(temporaries)) << "temporary files asked for";
    // The permissions are exactly as set before the loop: the held check changed nothing.
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
              std::filesystem::status(path).permissions() & std::filesystem::perms::all);
    // DoesFileExistWithCorrectMD5, unlike CheckHeldCopy, takes the copy over and makes it
    // writable.
    EXPECT_TRUE(Check(managed).valid);
    EXPECT_TRUE((std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) !=
                std::filesystem::perms::none)
        << "a copy taken over is made writable";
}

// A held copy kept compressed is judged by the bytes of the one open that found it: the check
// opens it once (a second open by its path could meet another file).
TEST_F(ExistingCopyTest, AHeldCopyKeptCompressedIsJudgedThroughTheOpenThatFoundIt) {
    QuorTest::LogCapture log(Log::USER);
    for (const DWORD flags : {0x14u, 0x30u}) {
        SCOPED_TRACE(flags);
        const auto entry = Entry("m/kept.bin", flags | 0x01);
        const std::string path = Managed("game", kRelease, "m/kept.bin");
        WriteFile(path, Compressed(flags));
        QuorTest::FaultInjectingFileSystem faults;
        // Opens for read of exactly this path are faulted and counted; the returned index reads
        // that count back.
        const size_t opens = faults.Fail(QuorTest::FileCall::OpenForRead,
                                         QuorTest::PathMatch::Exactly(std::filesystem::canonical(path)), ENOENT, 2);
        bool present = false, valid = false, bad = true;
        {
            const Vorn::ScopedOsContext os({.files = &faults});
            EXPECT_EQ(S_OK, CheckHeldCopy("game", kRelease, entry, path, fileSystem, present, valid, bad));
        }
        EXPECT_TRUE(present);
        EXPECT_TRUE(valid);
        EXPECT_FALSE(bad);
        // One matched open proves the compressed copy was found, decoded and hashed through a
        // single open.
        EXPECT_EQ(1u, faults.Matched(opens)) << "opens of the copy";
    }
}

// What was read ahead stands for the look-up and the read the check would make: the answers and the
// lines the kernel's log keeps (DEBUG and above) are those of the check that finds and reads the copy
// itself. An archived copy is taken where the read ahead found it, not looked for again.
TEST_F(ExistingCopyTest, AHeldCopyReadAheadAnswersAndLogsAsOneReadThen) {
    const auto [managed, wrong, archived, damaged] = HeldCopies();
    for (const auto& entry : {managed, wrong, archived, damaged}) {
        SCOPED_TRACE(entry.name);
        const bool inArchive = (entry.flags & 0x02) != 0;
        const std::string local = inArchive ? "" : Managed("game", kRelease, entry.name);
        HeldCopyRead ahead;
        if (inArchive) {
            // Reads ahead as a caller would: where the archive stores the copy's bytes, and their
            // digest, taken without logging.
            ASSERT_TRUE(ManagedFileHelper::FindStoredBytes("game", entry.version, entry.name, ahead.dataFile,
                                                           ahead.offset, ahead.size));
            ASSERT_EQ(S_OK, Common::MD5Helper::ComputeMD5Quietly(ahead.dataFile, ahead.offset, ahead.size,
                                                                 ahead.digest));
        } else {
            ASSERT_EQ(S_OK, Common::MD5Helper::ComputeMD5Quietly(local, ahead.digest));
        }
        std::string lines[2];
        // Row 0 holds present, valid and bad from the check without read-ahead; row 1 holds them
        // from the check handed ahead.
        bool answers[2][3] = {};
        for (const int read : {0, 1}) {
            // DEBUG capture, so the comparison covers every line the kernel's log keeps, not just
            // errors.
            QuorTest::LogCapture log(Log::DEBUG);
            bool& present = answers[read][0];
            bool& valid = answers[read][1];
            bool& bad = answers[read][2];
            EXPECT_EQ(S_OK, CheckHeldCopy("game", kRelease, entry, local, fileSystem, present, valid, bad,
                                          read ? &ahead : nullptr));
            lines[read] = log.All();
        }
        EXPECT_TRUE(answers[0][0]);
        // Both checks give the same three answers, and the first found the copy present.
        EXPECT_TRUE(std::equal(answers[0], answers[0] + 3, answers[1]));
        EXPECT_EQ(lines[0], lines[1]);
        if (entry.name != archived.name) continue;
        // Handed where the damaged copy lies, the check of the good one takes the bytes there: it
        // looked nothing up.
        HeldCopyRead elsewhere;
        // Points the read-ahead for the good archived entry at the bytes and digest of the damaged
        // one.
        ASSERT_TRUE(ManagedFileHelper::FindStoredBytes("game", damaged.version, damaged.name,
                                                       elsewhere.dataFile, elsewhere.offset, elsewhere.size));
        ASSERT_EQ(S_OK, Common::MD5Helper::ComputeMD5Quietly(elsewhere.dataFile, elsewhere.offset,
                                                             elsewhere.size, elsewhere.digest));
        QuorTest::LogCapture log;
        bool present = false, valid = false, bad = false;
        EXPECT_EQ(S_OK,
                  CheckHeldCopy("game", kRelease, entry, local, fileSystem, present, valid, bad, &elsewhere));
        EXPECT_FALSE(valid);
        EXPECT_TRUE(bad);
        // The check used the bytes it was handed: it reports them bad and never logged a
        // FindStoredBytes lookup.
        EXPECT_EQ(std::string::npos, log.All().find("FindStoredBytes")) << log.All();
    }
}

// A copy kept compressed is judged by its plain content, else every one an interrupted install
// left would be fetched again.
TEST_F(ExistingCopyTest, CopiesKeptCompressedAreExpandedBeforeTheirCheck) {
    // Only errors are captured, and the corrupt copy below is expected to log two of them.
    QuorTest::LogCapture log(Log::ERROR);
    for (const DWORD flags : {0x14u, 0x30u}) {
        const auto deploy = Entry("kept.bin", flags);
        WriteFile(Deploy("game", kRelease, "kept.bin"), Compressed(flags));
        // Kept compressed in the deploy folder, each codec's copy is judged valid by its decoded
        // content.
        EXPECT_TRUE(Check(deploy).valid) << flags;

        auto managed = Entry("m/kept.bin", flags | 0x01);
        WriteFile(Managed("game", kRelease, "m/kept.bin"), Compressed(flags));
        EXPECT_TRUE(Check(managed).valid) << flags;
    }
    const auto corrupt = Entry("corrupt.bin", 0x14);
    // A kept zlib entry whose file is not a stream: the check answers S_OK with valid false and
    // logs why.
    WriteFile(Deploy("game", kRelease, "corrupt.bin"), "not zlib");
    const Answer answer = Check(corrupt);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_FALSE(answer.valid);
    EXPECT_TRUE(log.HasError("Failed to decompress source file")) << log.Errors();
    EXPECT_TRUE(log.HasError("\"corrupt.bin\" (1.0.0.1): its copy kept compressed is not one whole stream of its "
                             "content"))
        << log.Errors();
    // Expanding a kept copy leaves no temporary file behind, including for the corrupt one.
    EXPECT_TRUE(std::filesystem::is_empty(root + "/temp"));
}

TEST_F(FileCheckTest, FindManifestEntryIgnoresCaseAndReportsDuplicates) {
    ReleaseManifest manifest;
    const unsigned char md5[16] = {};
    ASSERT_EQ(manifest.Add("data/File.txt", 1, md5, 0, 1, 1), S_OK);
    ASSERT_EQ(manifest.Add("other.txt", 1, md5, 0, 1, 1), S_OK);
    // The match ignores case in both the folder and the file name.
    EXPECT_EQ(FindManifestEntry(manifest, "DATA/file.TXT"), &manifest.m_Entries[0]);
    // The literal holds doubled backslashes where the entry has a slash, and it still finds the
    // same entry.
    EXPECT_EQ(FindManifestEntry(manifest, "data\\\\file.txt"), &manifest.m_Entries[0]);
    EXPECT_EQ(FindManifestEntry(manifest, "missing.txt"), nullptr);

    // A second name differing only in case, added unsorted and then sorted in, so two entries now
    // match "Other.txt".
    ASSERT_EQ(manifest.AddUnsorted("OTHER.txt", 2, md5, 0, 1, 1), S_OK);
    ASSERT_EQ(manifest.SortEntries(nullptr), S_OK);
    QuorTest::LogCapture log;
    const ReleaseManifest::ENTRY* found = FindManifestEntry(manifest, "Other.txt");
    ASSERT_NE(found, nullptr);
    // Either duplicate may be returned, but one is, and the error names the name as it was looked
    // up.
    EXPECT_TRUE(found == &manifest.m_Entries[1] || found == &manifest.m_Entries[2]);
    EXPECT_TRUE(log.HasError("\"Other.txt\" has multiple entries in manifest. "));
}

TEST(ByteCountTest, EachListCountsByItsRule) {
    struct Row {
        DWORD flags, size, compressed;
    };
    // Each row is flags, plain size and compressed size; the expected sums below trace which size
    // each helper counts per row.
    const Row rows[] = {{0x00, 100, 0}, {0x04, 200, 50}, {0x20, 300, 70}, {0x14, 400, 90}, {0x10, 500, 110}};
    std::vector<ReleaseManifest::ENTRY> entries;
    for (const Row& row : rows) {
        ReleaseManifest::ENTRY entry;
        entry.flags = row.flags;
        entry.size = row.size;
        entry.compressedSize = row.compressed;
        entries.push_back(entry);
    }
    std::vector<FileToDownload> downloads;
    std::vector<DownloadManager::DownloadPath> paths;
    for (const auto& entry : entries) {
        downloads.push_back({&entry, ""});
        paths.push_back({"", &entry, ""});
    }
    // Rows 0x00 and 0x10 count their plain sizes (100 and 500); 0x04, 0x20 and 0x14 count their
    // compressed sizes (50, 70 and 90), giving 810.
    EXPECT_EQ(GetDownloadSize(downloads), 100u + 50 + 70 + 90 + 500);
    EXPECT_EQ(GetDownloadPathSize(paths, false), 100u + 50 + 70 + 90 + 500);
    // Passing true makes every row count its plain size: 100+200+300+400+500 = 1500.
    EXPECT_EQ(GetDownloadPathSize(paths, true), 100u + 200 + 300 + 400 + 500);
    // Only the 0x04 and 0x20 rows count, each adding plain plus compressed size: 200+50 and
    // 300+70, giving 620.
    EXPECT_EQ(GetExtractSize(paths), 250u + 370);
    // An empty list sums to zero.
    EXPECT_EQ(GetDownloadSize({}), 0u);
}

}  // namespace
}  // namespace Quor::User::UpdateAndInstallShared
