/*
 * Tests the archive tool in two ways: Tool calls RunArchiveTool in this process and captures its
 * exit code and both streams, and Program runs the built executable through a shell. Each test
 * gets a fresh TempDir whose "arch" subfolder is the default archive folder; the first add creates
 * it. Several tests then change the pairs' bytes on disk by hand. They find the index and data
 * file names and the offsets by parsing list output, each line of which starts with a data file
 * name and holds tab-separated offset, size and path fields. The last tests run concurrent actors:
 * a thread that plants symlinks on inotify events, and forked processes that add to one folder at
 * once.
 */
#include "tools/archive/ArchiveTool.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "archive/FolderEntries.h"
#include "common/ConvertVersion.h"
#include "common/LZMA.h"
#include "common/Log.h"
#include "common/ReleaseManifest.h"
#include "common/ZLibHelper.h"
#include "foundation/OsContext.h"
#include "foundation/testing/DecodeWatch.h"
#include "remote/MD5Helper.h"
#include "tests/kit/TestData.h"
#include "tests/kit/RunCommand.h"
#include "tests/kit/TempDir.h"

namespace Quor::Tools {
namespace {

using QuorTest::ReadFile;
using QuorTest::TempDir;
using QuorTest::WriteFile;

// Exit code and captured text of one run; Program leaves err empty because its stderr is merged
// into out.
struct Result {
    int code;
    std::string out, err;
};

// Fresh string streams on each call mean a result holds only what this one call wrote.
Result Tool(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunArchiveTool(args, out, err);
    return {code, out.str(), err.str()};
}

class ArchiveToolTest : public ::testing::Test {
protected:
    void SetUp() override { Log::SetLogLevel(Log::USER); }
    // Writes a source file under the temp dir and returns its path, so add arguments can be built
    // inline.
    std::string File(const std::string& name, const std::string& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }
    // verify passes and ends with the summary given.
    void ExpectClean(const std::string& summary) {
        Result verify = Tool({"verify", folder});
        EXPECT_EQ(verify.code, 0) << verify.out;
        // Matches the summary and ", 0 problems" as one string, e.g. "1 archives, 2 files, 0
        // problems", so a clean run with other counts still fails.
        EXPECT_NE(verify.out.find(summary + ", 0 problems"), std::string::npos) << verify.out;
    }
    // The index file name of the pair that holds the first listed file.
    std::string FirstIndexName() {
        // The first list line starts with the data file name, which is the index name followed by
        // ".dat"; cutting before the first ".dat" leaves the index name.
        const std::string listed = Tool({"list", folder}).out;
        return listed.substr(0, listed.find(".dat"));
    }
    TempDir dir;
    // Not created here: the first add creates it, except in PlantedLinksAreNeverWrittenThrough,
    // which makes it first.
    std::string folder = dir / "arch";
};

TEST_F(ArchiveToolTest, AddListExtractDeleteVerify) {
    ASSERT_EQ(Tool({"add", folder, "b/two.txt", File("two", "second"), "a.txt", File("one", "first")}).code, 0);
    Result list = Tool({"list", folder});
    ASSERT_EQ(list.code, 0) << list.err;
    // Size and path are the last two tab-separated fields: "first" is 5 bytes and "second" is 6.
    EXPECT_NE(list.out.find("\t5\ta.txt\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\t6\tb/two.txt\n"), std::string::npos) << list.out;
    // a.txt comes out ahead of b/two.txt even though the add named it second.
    EXPECT_LT(list.out.find("a.txt"), list.out.find("b/two.txt"));

    // The upper-case path finds b/two.txt, so lookups ignore case.
    ASSERT_EQ(Tool({"extract", folder, "B/TWO.TXT", dir / "out"}).code, 0);
    EXPECT_EQ(ReadFile(dir / "out"), "second");
    // Packs with the shared LZMA helper so the stored bytes form a stream that --lzma can decode.
    ASSERT_EQ(Common::LZMA::CompressFile(File("plain", "some text to pack"), dir / "packed", 0), S_OK);
    ASSERT_EQ(Tool({"add", folder, "packed.lzma2", dir / "packed"}).code, 0);
    ASSERT_EQ(Tool({"extract", folder, "packed.lzma2", dir / "unpacked", "--lzma"}).code, 0);
    EXPECT_EQ(ReadFile(dir / "unpacked"), "some text to pack");
    // The same LZMA bytes fail when decoded as zlib: the codec flag must match how the bytes were
    // packed.
    EXPECT_EQ(Tool({"extract", folder, "packed.lzma2", dir / "bad", "--zlib"}).code, 1);

    // Adding a path that is already stored is refused rather than overwritten, and the message
    // names the path.
    Result refused = Tool({"add", folder, "a.txt", File("again", "x")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("a.txt: refused"), std::string::npos);
    EXPECT_EQ(Tool({"delete", folder, "nothere"}).code, 1);
    ASSERT_EQ(Tool({"delete", folder, "a.txt"}).code, 0);
    EXPECT_EQ(Tool({"extract", folder, "a.txt", dir / "out2"}).code, 1);
    // a.txt is gone, and b/two.txt and packed.lzma2 remain in a single pair.
    ExpectClean("1 archives, 2 files");
}

TEST_F(ArchiveToolTest, VerifyReportsProblemsWithoutChangingAnything) {
    ASSERT_EQ(Tool({"add", folder, "a.txt", File("one", "first")}).code, 0);
    const std::string name = FirstIndexName();
    const std::string index = ReadFile(folder + "/" + name);
    ASSERT_FALSE(index.empty());
    std::string damaged = index;
    // Flips one bit at byte 30 so the index no longer reads as sound.
    damaged[30] ^= 1;
    WriteFile(folder + "/" + name, damaged);
    // Three leftovers that verify must report: a rewrite's temp file, a data file with no index,
    // and a journal beside the index.
    WriteFile(folder + "/TMPabc123", "leftover");
    WriteFile(folder + "/Gone.zef.dat", "orphan");
    WriteFile(folder + "/" + name + ".commit", "journal");

    Result verify = Tool({"verify", folder});
    EXPECT_EQ(verify.code, 1);
    // Four problems: the damaged index plus the three planted files.
    for (const char* expected : {"damaged index", "TMPabc123: PROBLEM", "Gone.zef.dat: PROBLEM: data file without an index",
                                 ".commit: PROBLEM", "4 problems"})
        EXPECT_NE(verify.out.find(expected), std::string::npos) << expected << "\n" << verify.out;
    // Nothing was repaired or removed.
    EXPECT_EQ(ReadFile(folder + "/" + name), damaged);
    EXPECT_TRUE(QuorTest::Exists(folder + "/TMPabc123"));
    // With its only index damaged, list prints no lines and reports the damage on err.
    Result list = Tool({"list", folder});
    EXPECT_EQ(list.out, "");
    EXPECT_NE(list.err.find("cannot be read"), std::string::npos);
    // An unknown command and a missing folder argument are both usage errors, code 2.
    EXPECT_EQ(Tool({"frobnicate", folder}).code, 2);
    EXPECT_EQ(Tool({"list"}).code, 2);
}

// The program itself: its exit code and standard output.
Result Program(const std::vector<std::string>& args, const std::string& outFile) {
    // Each argument is quoted for the shell, and both streams are redirected into outFile and read
    // back, so messages and output arrive interleaved in out.
    std::string command = QuorTest::ShellQuote(QUOR_ARCHIVE_PROGRAM);
    for (const std::string& arg : args) command += " " + QuorTest::ShellQuote(arg);
    const int code = QuorTest::RunCommand(command + " >" + QuorTest::ShellQuote(outFile) + " 2>&1");
    return {code, ReadFile(outFile), ""};
}

// Pairs hold no checksum of what they store: verify says it checks their structure, and with a
// release manifest it hashes every stored file the manifest lists for this folder (plain or kept
// compressed) and fails on a changed byte, which extract would hand out unnoticed, and on a kept
// copy with bytes after its stream.
TEST_F(ArchiveToolTest, VerifyChecksStoredBytesAgainstAReleaseManifest) {
    const std::string archives = dir / "filearchives/1.0.0.3";
    const std::string packedText = "some text to pack, some text to pack";
    ASSERT_EQ(Common::LZMA::CompressFile(File("plain", packedText), dir / "packed", 0), S_OK);
    ASSERT_EQ(Tool({"add", archives, "a.txt", File("one", "first"), "b/two.txt", File("two", "second"), "packed.bin",
                    dir / "packed", "newer.txt", File("newer", "old content")})
                  .code,
              0);

    using Common::ReleaseManifest;
    ReleaseManifest manifest;
    // Adds one manifest entry. The MD5 is computed from a temp file holding the content, the
    // version string is converted to its number, the size is the content's size, and
    // compressedSize is 0 unless the entry is kept compressed.
    const auto add = [&](const std::string& name, const char* version, const std::string& content, DWORD flags,
                         DWORD compressedSize) {
        MD5::DIGEST digest = {};
        ASSERT_EQ(Common::MD5Helper::ComputeMD5(File("content", content), digest), S_OK);
        DWORD number = 0;
        ASSERT_EQ(Common::ConvertVersion::ToNumber(version, number), S_OK);
        ASSERT_EQ(manifest.Add(name, number, digest, flags, static_cast<DWORD>(content.size()), compressedSize), S_OK);
    };
    add("a.txt", "1.0.0.3", "first", ReleaseManifest::FLAG_ARCHIVED, 0);
    add("b/two.txt", "1.0.0.3", "second", ReleaseManifest::FLAG_ARCHIVED, 0);
    add("packed.bin", "1.0.0.3", packedText,
        ReleaseManifest::FLAG_ARCHIVED | ReleaseManifest::FLAG_STORED_COMPRESSED | ReleaseManifest::FLAG_LZMA,
        static_cast<DWORD>(ReadFile(dir / "packed").size()));
    // Published anew by a later release: stored in that release's folder, not checked here.
    add("newer.txt", "1.0.0.4", "new content", ReleaseManifest::FLAG_ARCHIVED, 0);
    const std::string manifestFile = dir / "releasemanifest";
    ASSERT_EQ(manifest.Save(manifestFile), S_OK);
    const std::string out = dir / "out.txt";

    // Without --manifest, verify passes and states that the stored bytes were not checked.
    Result plain = Program({"verify", archives}, out);
    EXPECT_EQ(plain.code, 0) << plain.out;
    EXPECT_NE(plain.out.find("checked: the structure of the pairs; the stored bytes were not checked"),
              std::string::npos) << plain.out;
    Result sound = Program({"verify", archives, "--manifest", manifestFile}, out);
    EXPECT_EQ(sound.code, 0) << sound.out;
    EXPECT_NE(sound.out.find("3 files checked against the manifest's MD5, 1 not listed"), std::string::npos)
        << sound.out;

    // One stored byte of b/two.txt flipped.
    const std::string listed = Tool({"list", archives}).out;
    // The line for b/two.txt begins after the newline before it. Its first field names the data
    // file, and its second is the offset of the stored bytes in that file; stoul stops at the next
    // tab.
    const size_t line = listed.rfind('\n', listed.find("\tb/two.txt")) + 1;
    const std::string data = archives + "/" + listed.substr(line, listed.find('\t', line) - line);
    const size_t offset = std::stoul(listed.substr(listed.find('\t', line) + 1));
    std::string bytes = ReadFile(data);
    ASSERT_LT(offset, bytes.size()) << listed;
    // XOR 0x20 on the third stored byte turns "second" into "seCond": the size is the same, so
    // only a hash can notice.
    bytes[offset + 2] ^= 0x20;
    WriteFile(data, bytes);

    // Structure alone still passes, so the changed byte goes unnoticed without a manifest.
    Result structure = Program({"verify", archives}, out);
    EXPECT_EQ(structure.code, 0) << structure.out;
    EXPECT_NE(structure.out.find("the stored bytes were not checked"), std::string::npos) << structure.out;
    Result changed = Program({"verify", archives, "--manifest", manifestFile}, out);
    EXPECT_EQ(changed.code, 1) << changed.out;
    EXPECT_NE(changed.out.find("PROBLEM: b/two.txt: MD5 differs from the manifest"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find(", 1 problems"), std::string::npos) << changed.out;
    // The unchanged a.txt produces no MD5 line.
    EXPECT_EQ(changed.out.find("a.txt: MD5"), std::string::npos) << changed.out;

    // The kept-compressed packed.bin stored again as its stream with bytes after it: damage, though
    // the stream decodes to the listed content.
    ASSERT_EQ(Tool({"delete", archives, "packed.bin"}).code, 0);
    // Re-adds packed.bin as the same LZMA stream followed by 24 trailing bytes; the appended text
    // is exactly 24 characters including its newline.
    ASSERT_EQ(Tool({"add", archives, "packed.bin", File("trailing", ReadFile(dir / "packed") + "24 bytes after the end.\n")})
                  .code,
              0);
    Result trailing = Program({"verify", archives, "--manifest", manifestFile}, out);
    EXPECT_EQ(trailing.code, 1) << trailing.out;
    EXPECT_NE(trailing.out.find("PROBLEM: packed.bin: the stored bytes cannot be read as the manifest describes them"),
              std::string::npos)
        << trailing.out;
    // Two problems now: b/two.txt is still changed, and packed.bin has trailing bytes.
    EXPECT_NE(trailing.out.find(", 2 problems"), std::string::npos) << trailing.out;

    // An unreadable manifest path is a failure (1); --manifest with no value is a usage error (2).
    Result unreadable = Program({"verify", archives, "--manifest", dir / "missing"}, out);
    EXPECT_EQ(unreadable.code, 1) << unreadable.out;
    EXPECT_NE(unreadable.out.find("not a release manifest that can be read"), std::string::npos) << unreadable.out;
    EXPECT_EQ(Program({"verify", archives, "--manifest"}, out).code, 2);
}

TEST_F(ArchiveToolTest, DeleteOfTwoPathsOfOnePairRemovesBoth) {
    ASSERT_EQ(Tool({"add", folder, "a", File("a", "1"), "b", File("b", "22"), "c", File("c", "333")}).code, 0);
    // "B" matches "b" ignoring case; both deletions fall on the one pair that holds all three
    // files.
    Result deleted = Tool({"delete", folder, "a", "B"});
    EXPECT_EQ(deleted.code, 0) << deleted.err;
    Result list = Tool({"list", folder});
    EXPECT_EQ(list.out.find("\ta\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("\tb\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\tc\n"), std::string::npos) << list.out;
    // Emptying the pair removes it whole: verify stays clean, also after the next writer.
    ASSERT_EQ(Tool({"delete", folder, "c"}).code, 0);
    ASSERT_EQ(Tool({"add", folder, "d", File("d", "4")}).code, 0);
    ASSERT_EQ(Tool({"delete", folder, "d"}).code, 0);
    ASSERT_EQ(Tool({"add", folder, "e", File("e", "5")}).code, 0);
    ExpectClean("1 archives, 1 files");
}

TEST_F(ArchiveToolTest, DamagedIndexIsSetAsideAndReported) {
    ASSERT_EQ(Tool({"add", folder, "a.txt", File("one", "first")}).code, 0);
    const std::string name = FirstIndexName();
    const std::string index = ReadFile(folder + "/" + name), data = ReadFile(folder + "/" + name + ".dat");
    std::string damaged = index;
    // Flips one bit three bytes from the end of the index.
    damaged[index.size() - 3] ^= 0x01;
    WriteFile(folder + "/" + name, damaged);
    // This add goes through the archive manager. It moves the damaged pair aside under .damaged
    // names with its bytes unchanged, and stores b.txt in a new pair.
    ASSERT_EQ(Tool({"add", folder, "b.txt", File("two", "second")}).code, 0);
    EXPECT_EQ(ReadFile(folder + "/" + name + ".damaged"), damaged);
    EXPECT_EQ(ReadFile(folder + "/" + name + ".damaged.dat"), data);
    Result list = Tool({"list", folder});
    EXPECT_NE(list.out.find("\tb.txt\n"), std::string::npos) << list.out;
    // The new pair must not take the name the damaged pair was moved away from.
    EXPECT_EQ(list.out.find(name + ".dat"), std::string::npos) << "new pair took the old name: " << list.out;
    Result verify = Tool({"verify", folder});
    EXPECT_EQ(verify.code, 1);
    // verify still reports the set-aside index, as one problem.
    EXPECT_NE(verify.out.find(name + ".damaged: PROBLEM: a damaged index"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("1 problems"), std::string::npos) << verify.out;
}

TEST_F(ArchiveToolTest, UserFoldersAndSpecialFilesAreLeftAlone) {
    // A folder of someone else's files: delete and verify refuse it, nothing is removed.
    const std::string user = dir / "user";
    // Names that look like archive leftovers, all holding "mine", in a folder that has no archive.
    for (const char* name : {"TMPabc123", "TMPabc123.dat", "notes.zef", "x.zef.commit"}) WriteFile(user + "/" + name, "mine");
    Result refused = Tool({"delete", user, "x"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("not an archive folder"), std::string::npos) << refused.err;
    EXPECT_EQ(Tool({"verify", user}).code, 1);
    // add into this folder succeeds and still leaves every one of these files untouched.
    ASSERT_EQ(Tool({"add", user, "a.txt", File("one", "first")}).code, 0);
    for (const char* name : {"TMPabc123", "TMPabc123.dat", "notes.zef", "x.zef.commit"})
        EXPECT_EQ(ReadFile(user + "/" + name), "mine") << name;

    // FIFOs and devices where files are expected end at once with a message.
    ASSERT_EQ(Tool({"add", folder, "a.txt", File("one", "first")}).code, 0);
    // A FIFO named like an index inside the folder, and a second FIFO outside it to serve as an
    // add source.
    ASSERT_EQ(mkfifo((folder + "/Fifo.zef").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    Result list = Tool({"list", folder});
    EXPECT_NE(list.out.find("\ta.txt\n"), std::string::npos);
    // list still shows a.txt and reports the FIFO index instead of blocking on it.
    EXPECT_NE(list.err.find("Fifo.zef: cannot be read"), std::string::npos) << list.err;
    Result verify = Tool({"verify", folder});
    EXPECT_NE(verify.out.find("Fifo.zef: PROBLEM: not a regular file"), std::string::npos) << verify.out;
    EXPECT_EQ(Tool({"add", folder, "b", dir / "fifo"}).code, 1);
    // /dev/zero as a source is refused just as the FIFO is.
    EXPECT_EQ(Tool({"add", folder, "z", "/dev/zero"}).code, 1);
    // extract still works with the FIFO in the folder.
    EXPECT_EQ(Tool({"extract", folder, "a.txt", dir / "out"}).code, 0);
}

TEST_F(ArchiveToolTest, ExtractWritesBesideAndRefusesThePairsOwnFiles) {
    ASSERT_EQ(Common::LZMA::CompressFile(File("plain", "some text to pack"), dir / "packed", 0), S_OK);
    // The second path contains a control byte and a newline, used at the end to check list's
    // escaping.
    ASSERT_EQ(Tool({"add", folder, "packed", dir / "packed", "ctl\x01\nname", File("c", "x")}).code, 0);
    // A failed decompression leaves an existing destination as it was, and nothing beside it.
    WriteFile(dir / "dest/keep", "precious");
    // packed holds LZMA data, so --zlib fails and dest/keep keeps its old content.
    EXPECT_EQ(Tool({"extract", folder, "packed", dir / "dest/keep", "--zlib"}).code, 1);
    EXPECT_EQ(ReadFile(dir / "dest/keep"), "precious");
    ASSERT_EQ(Tool({"extract", folder, "packed", dir / "dest/keep", "--lzma"}).code, 0);
    EXPECT_EQ(ReadFile(dir / "dest/keep"), "some text to pack");
    // Counts only non-empty names; exactly one entry means nothing was left beside keep after the
    // failed and the successful extract.
    size_t entries = 0;
    for (const std::string& name : FileSystem::Impl::FolderEntries(dir / "dest")) entries += name.size() > 0;
    EXPECT_EQ(entries, 1u);
    // The pair's own data file (directly or through a link) is never a destination.
    const std::string listed = Tool({"list", folder}).out;
    // The first listed field is the data file that holds the stored bytes.
    const std::string data = folder + "/" + listed.substr(0, listed.find('\t'));
    const std::string before = ReadFile(data);
    ASSERT_EQ(symlink(data.c_str(), (dir / "link").c_str()), 0);
    // Both the data file itself and a symlink to it are refused, so the check follows links before
    // comparing.
    for (const std::string& target : {data, dir / "link"}) {
        Result refused = Tool({"extract", folder, "packed", target});
        EXPECT_EQ(refused.code, 1);
        EXPECT_NE(refused.err.find("a file of the archive folder itself"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(ReadFile(data), before);
    EXPECT_EQ(Tool({"verify", folder}).code, 0);
    // A stored name cannot forge a line of the listing.
    EXPECT_NE(listed.find("\tctl\\x01\\x0Aname\n"), std::string::npos) << listed;
}

// A stored file's bytes are the disk's word: an LZMA2 header may ask for a dictionary of 4 GiB and
// state no size, a stream may hold more than the file's entry lists. Extracted with the release
// manifest that lists it, the decoder takes no more memory than the listed size calls for and the
// output stops there: a sound file extracts whole, one that holds more fails and leaves nothing.
TEST_F(ArchiveToolTest, ExtractDecodesNoMoreThanTheManifestLists) {
    // The folder is named by version so the manifest entries added below apply to it.
    const std::string archives = dir / "filearchives/1.0.0.3";
    // plain is 200000 bytes. more is plain followed by 1 MiB of further text, so its streams
    // decode past the size the manifest will list.
    const std::string plain = QuorTest::TextBytes(200000, 3);
    const std::string more = plain + QuorTest::TextBytes(1 << 20, 4);
    const auto packed = [&](const std::string& bytes, bool lzma) {
        const std::string in = File("in", bytes), out = dir / "packed";
        EXPECT_EQ(lzma ? Common::LZMA::CompressFile(in, out, 0) : Common::ZLibHelper::CompressFile(in, out, 0), S_OK);
        return ReadFile(out);
    };
    // sound.bin and more.bin get their LZMA header rewritten by AskingForTheLargestDictionary,
    // more.z is zlib, and unlisted.bin has no manifest entry.
    ASSERT_EQ(Tool({"add", archives, "sound.bin", File("a", QuorTest::AskingForTheLargestDictionary(packed(plain, true))),
                    "more.bin", File("b", QuorTest::AskingForTheLargestDictionary(packed(more, true))), "more.z",
                    File("c", packed(more, false)), "unlisted.bin", File("d", packed(plain, true))})
                  .code,
              0);
    using Common::ReleaseManifest;
    ReleaseManifest manifest;
    MD5::DIGEST digest = {};
    ASSERT_EQ(Common::MD5Helper::ComputeMD5(File("content", plain), digest), S_OK);
    // All three entries list plain's MD5 and its size, 200000, which becomes the most a decode may
    // produce.
    for (const auto& [name, codec] : {std::pair{"sound.bin", ReleaseManifest::FLAG_LZMA},
                                      std::pair{"more.bin", ReleaseManifest::FLAG_LZMA},
                                      std::pair{"more.z", ReleaseManifest::FLAG_ZLIB}})
        ASSERT_EQ(manifest.Add(name, 0x01000003, digest,
                               ReleaseManifest::FLAG_ARCHIVED | ReleaseManifest::FLAG_STORED_COMPRESSED | codec,
                               static_cast<DWORD>(plain.size()), 1000),
                  S_OK);
    const std::string manifestFile = dir / "releasemanifest";
    ASSERT_EQ(manifest.Save(manifestFile), S_OK);

    QuorTest::MakeDirs(dir / "dest");
    // Resolved once so that the path handed to extract and the path the watch matches are spelled
    // the same way.
    const std::string dest = std::filesystem::canonical(dir / "dest").string();
    const struct {
        const char* path;
        const char* codec;
        int code;
        std::string message;
    } cases[] = {
        {"sound.bin", "--lzma", 0, ""},
        {"more.bin", "--lzma", 1, "more.bin: the stored bytes do not decompress with lzma to at most 200000 bytes"},
        {"more.z", "--zlib", 1, "more.z: the stored bytes do not decompress with zlib to at most 200000 bytes"},
        {"unlisted.bin", "--lzma", 1, "unlisted.bin: not listed in " + manifestFile + " as an archived file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string out = dest + "/" + c.path;
        // Records, for this call only, address space growth, the most bytes written and the reads
        // of the stored bytes under dest.
        QuorTest::DecodeWatch watch(QuorTest::PathMatch::Below(dest));
        Result result;
        {
            // Routes the tool's file operations through the watch, for this scope only.
            const Vorn::ScopedOsContext os({.files = &watch});
            result = Tool({"extract", archives, c.path, out, c.codec, "--manifest", manifestFile});
        }
        EXPECT_EQ(c.code, result.code) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Every case, failing ones included, must stay under the growth bound and write at most
        // 200000 bytes, so decoding stops at the listed size.
        EXPECT_LT(watch.Growth(), QuorTest::kDecodeGrowthBound) << "address space taken while decoding, bytes";
        EXPECT_LE(watch.MostWritten(), plain.size()) << "bytes decoded";
        if (c.code == 0) {
            // A sound decode must read the stored bytes more than once.
            EXPECT_GT(watch.SourceReads(), 1u) << "reads of the stored bytes";
            EXPECT_TRUE(ReadFile(out) == plain);
        }
        // A failed extract leaves no file at the destination; a successful one leaves exactly the
        // output.
        EXPECT_EQ(c.code == 0, std::filesystem::exists(out));
    }
    // --manifest without --zlib or --lzma is a usage error.
    EXPECT_EQ(Tool({"extract", archives, "sound.bin", dest + "/x", "--manifest", manifestFile}).code, 2)
        << "a manifest bounds a decode only";
}

// A hostile local user plants links at every name a writer creates: the link must never be
// written through and nothing outside the folders changes.
TEST_F(ArchiveToolTest, PlantedLinksAreNeverWrittenThrough) {
    // A link target outside the folders; if its content changes, a write went through a planted
    // link.
    const std::string canary = dir / "canary";
    WriteFile(canary, "canary");
    QuorTest::MakeDirs(folder);
    QuorTest::MakeDirs(dir / "dest");
    ASSERT_EQ(Common::LZMA::CompressFile(File("plain", "packed text"), dir / "packed", 0), S_OK);
    ASSERT_EQ(Tool({"add", folder, "packed", dir / "packed"}).code, 0);
    const std::string index = FirstIndexName();

    std::atomic<bool> stop{false};
    std::atomic<int> planted{0};
    std::mutex oursLock;
    // Shared with the watcher thread under oursLock.
    std::set<std::string> ours;  // the planted links: their own creation is no cue to plant more
    auto plant = [&](const std::string& at) {
        std::lock_guard<std::mutex> hold(oursLock);
        if (symlink(canary.c_str(), at.c_str()) == 0) {
            ++planted;
            ours.insert(at);
        }
    };
    auto isOurs = [&](const std::string& at) {
        std::lock_guard<std::mutex> hold(oursLock);
        return ours.count(at) != 0;
    };
    // On each create or move into folder or dest, the thread plants links to canary named after
    // the new entry plus .dat, .stored and .commit, racing the writer for the names it may create
    // next.
    std::thread watcher([&] {
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const std::string watched[] = {folder, dir / "dest"};
        inotify_add_watch(fd, watched[0].c_str(), IN_CREATE | IN_MOVED_TO);
        inotify_add_watch(fd, watched[1].c_str(), IN_CREATE | IN_MOVED_TO);
        alignas(inotify_event) char buffer[8192];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            // A 5 ms poll timeout lets the loop notice stop soon after it is set.
            if (poll(&p, 1, 5) <= 0) continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Takes watch descriptor 1 as folder and any other descriptor as dest.
                const std::string base = watched[event->wd == 1 ? 0 : 1];
                // Skips events for links this thread planted, so the planting does not feed on
                // itself.
                if (event->len && !isOurs(base + "/" + event->name)) {
                    const std::string name = event->name;
                    for (const char* suffix : {".dat", ".stored", ".commit"}) plant(base + "/" + name + suffix);
                }
                // Events vary in length: the fixed header plus len bytes of name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        close(fd);
    });
    // Plants links in advance at the existing pair's journal name and at a .stored name beside the
    // extract destination.
    plant(folder + "/" + index + ".commit");
    plant(dir / "dest/out.stored");
    int changes = 0;
    // Thirty rounds of add and extract, plus a delete in every third round (runs 2, 5, 8, ...).
    for (int run = 0; run < 30; ++run) {
        const std::string path = "f" + std::to_string(run);
        changes += Tool({"add", folder, path, File(path, "content " + path)}).code == 0;
        Tool({"extract", folder, "packed", dir / "dest/out", "--lzma"});
        if (run % 3 == 2) changes += Tool({"delete", folder, path}).code == 0;
    }
    stop = true;
    watcher.join();
    EXPECT_GT(planted.load(), 0);
    EXPECT_EQ(ReadFile(canary), "canary");
    // Only the expected names may exist at the top of dir; the add sources are f0 to f29.
    std::vector<std::string> outside = FileSystem::Impl::FolderEntries(dir.path());
    for (const std::string& name : outside)
        EXPECT_TRUE(name == "arch" || name == "dest" || name == "canary" || name == "packed" || name == "plain" ||
                    name[0] == 'f')
            << "unexpected " << name;
    struct stat st;
    // The pre-planted journal link is still a link, so the writer neither replaced nor removed it.
    ASSERT_EQ(lstat((folder + "/" + index + ".commit").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted journal link was replaced";
    (void)changes;
}

// Two processes add to one folder at once: the writer lock orders them, and each exit code says
// whether its file was stored.
TEST_F(ArchiveToolTest, TwoWritersNeverLoseAnUpdate) {
    // A fixed seed makes the delays the same from run to run.
    std::mt19937 random(12345);
    for (int run = 0; run < 50; ++run) {
        const std::string target = dir / ("run" + std::to_string(run));
        const std::string sources[2] = {File("x" + std::to_string(run), "first writer"),
                                        File("y" + std::to_string(run), "second writer")};
        pid_t children[2];
        for (int k = 0; k < 2; ++k) {
            // The delay, up to 3 ms, is drawn before fork, so the two children start at varying
            // offsets from each other.
            const unsigned delay = random() % 3000;
            children[k] = fork();
            ASSERT_GE(children[k], 0);
            if (children[k] == 0) {
                usleep(delay);
                std::ostringstream out, err;
                const int code = RunArchiveTool({"add", target, k ? "ok" : "first", sources[k]}, out, err);
                // A failure is acceptable only if it comes with the writer-lock message; any other
                // failure exits with 3 so the parent can tell them apart.
                if (code != 0 && err.str().find("in use by another writer") == std::string::npos) _exit(3);
                _exit(code);
            }
        }
        int codes[2];
        for (int k = 0; k < 2; ++k) {
            int status = 0;
            ASSERT_EQ(waitpid(children[k], &status, 0), children[k]);
            ASSERT_TRUE(WIFEXITED(status));
            codes[k] = WEXITSTATUS(status);
            ASSERT_NE(codes[k], 3) << "a failure without a clear message in run " << run;
        }
        const std::string list = Tool({"list", target}).out;
        // Each file is listed exactly when its writer exited with 0, so no reported success was
        // lost.
        EXPECT_EQ(list.find("\tfirst\n") != std::string::npos, codes[0] == 0) << "run " << run << "\n" << list;
        EXPECT_EQ(list.find("\tok\n") != std::string::npos, codes[1] == 0) << "run " << run << "\n" << list;
        // At least one of the two writers succeeds in every run.
        EXPECT_TRUE(codes[0] == 0 || codes[1] == 0) << "run " << run;
        EXPECT_EQ(Tool({"verify", target}).code, 0) << "run " << run;
    }
}

}  // namespace
}  // namespace Quor::Tools
