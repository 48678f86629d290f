#include "install/StoredFileDigest.h"

#include <gtest/gtest.h>

#include "common/testing/LogCapture.h"
#include "remote/MD5Helper.h"
#include "tests/kit/InstallTreeTest.h"
#include "tests/kit/TestData.h"

namespace Quor::User {
namespace {

// A stored copy kept compressed is hashed after decoding to the entry's size: a stream that
// decodes to more or fewer bytes is damage, whatever its first bytes hash to.
class StoredFileDigestTest : public InstallTesting::InstallTreeTest {};

TEST_F(StoredFileDigestTest, AKeptCompressedCopyDecodesToExactlyTheEntrySize) {
    const std::string plain(64 * 1024, 'q');
    struct Case {
        const char* name;
        DWORD codec;
        size_t entrySize;
        bool ok;
    } cases[] = {
        {"zlib exact", 0x04, plain.size(), true},        {"zlib longer", 0x04, plain.size() - 1, false},
        {"zlib shorter", 0x04, plain.size() + 1, false}, {"lzma exact", 0x20, plain.size(), true},
        {"lzma longer", 0x20, plain.size() - 1, false},  {"lzma shorter", 0x20, plain.size() + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packed = InstallTesting::Compressed(plain, c.codec, root + "/scratch");
        const std::string path = Scratch(std::string("stored-") + std::to_string(c.codec), packed);
        MD5::DIGEST digest{}, expected{};
        const HRESULT hr = ComputeStoredFileMD5("test", path, 0, static_cast<DWORD>(packed.size()),
                                                0x10 | 0x02 | c.codec, static_cast<DWORD>(c.entrySize), digest);
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << "result 0x" << std::hex << hr;
        if (c.ok) {
            ASSERT_EQ(Common::MD5Helper::ComputeMD5(Scratch("plain", plain), 0, static_cast<DWORD>(plain.size()), expected),
                      S_OK);
            EXPECT_EQ(0, memcmp(digest, expected, sizeof digest));
        }
    }
}

// A kept copy is one whole stream and nothing else: bytes after the stream's end (in the file of a
// whole copy, or within the range of a stored one) and a stream that lost its last byte are damage;
// the bytes around a range are another copy's and say nothing of this one.
TEST_F(StoredFileDigestTest, AKeptCompressedCopyIsOneWholeStreamAndNothingAfterIt) {
    const std::string plain = QuorTest::TextBytes(64 * 1024, 3);
    const std::string after(24, 'a');
    for (const DWORD codec : {0x04u, 0x20u}) {
        const std::string packed = InstallTesting::Compressed(plain, codec, root + "/scratch");
        const struct {
            const char* name;
            std::string before, copy, beyond;  // the file: before + copy + beyond; the copy is judged
            bool ok;
        } cases[] = {
            {"whole file", "", packed, "", true},
            {"bytes after the stream", "", packed + after, "", false},
            {"the stream's last byte gone", "", packed.substr(0, packed.size() - 1), "", false},
            {"a range among other bytes", "head", packed, after, true},
            {"a range with bytes after the stream", "head", packed + after, "tail", false},
            {"a range without the stream's last byte", "head", packed.substr(0, packed.size() - 1),
             packed.substr(packed.size() - 1), false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(codec == 0x04 ? "zlib, " : "LZMA, ") + c.name);
            const std::string path = Scratch("kept", c.before + c.copy + c.beyond);
            const DWORD flags = 0x10 | codec;
            const auto plainSize = static_cast<DWORD>(plain.size());
            MD5::DIGEST digest{};
            QuorTest::LogCapture log(Log::ERROR);
            const HRESULT hr =
                c.before.empty() && c.beyond.empty()
                    ? ComputeStoredFileMD5("test", path, flags, plainSize, digest)
                    : ComputeStoredFileMD5("test", path, static_cast<DWORD>(c.before.size()),
                                           static_cast<DWORD>(c.copy.size()), flags, plainSize, digest);
            EXPECT_EQ(SUCCEEDED(hr), c.ok) << "result 0x" << std::hex << hr;
            if (!c.ok) {
                EXPECT_TRUE(log.HasError("Failed to decompress")) << log.Errors();
            }
            if (c.before.empty() && c.beyond.empty()) {
                const auto entry = InstallTesting::Entry("kept", 1, flags, plain, root + "/scratch");
                EXPECT_EQ(HoldsKeptCompressedCopy("test", path, entry), c.ok);
            }
        }
    }
}

// A failure says which copy it is and where it lies: the file, and for a stored copy the range of
// its data file, after the lines the callers know.
TEST_F(StoredFileDigestTest, AFailureNamesTheFileAndTheRangeOfTheCopy) {
    const std::string plain = QuorTest::TextBytes(5000, 4);
    const std::string packed = InstallTesting::Compressed(plain, 0x04, root + "/scratch");
    const std::string path = Scratch("pair.dat", "head" + packed + "after");
    const auto plainSize = static_cast<DWORD>(plain.size());
    const auto length = static_cast<DWORD>(packed.size());
    const std::string inRange = "\"" + path + "\" (" + std::to_string(length + 5) + " bytes at offset 4)";
    const std::string pastEnd = "\"" + path + "\" (" + std::to_string(length + 100) + " bytes at offset 4)";
    const struct {
        const char* name;
        std::string path;
        DWORD offset, size;
        std::vector<std::string> errors;
    } cases[] = {
        {"a range past the end of its file", path, 4, length + 100,
         {"Failed to find extract archive file",
          pastEnd + " lies past the end of the file (" + std::to_string(packed.size() + 9) + " bytes)"}},
        {"a range with bytes after its stream", path, 4, length + 5,
         {"Failed to decode " + inRange + ": bytes follow the end of the stream (expected 5000 bytes)",
          "Failed to decompress"}},
        {"a file that is not there", root + "/scratch/missing", 0, 0,
         {"Failed to find extract archive file",
          "\"" + root + "/scratch/missing\" cannot be read: No such file or directory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuorTest::LogCapture log(Log::ERROR);
        MD5::DIGEST digest{};
        const HRESULT hr = c.size ? ComputeStoredFileMD5("test", c.path, c.offset, c.size, 0x14, plainSize, digest)
                                  : ComputeStoredFileMD5("test", c.path, 0x14, plainSize, digest);
        EXPECT_EQ(E_FAIL, hr);
        for (const std::string& error : c.errors) EXPECT_TRUE(log.HasError(error)) << error << "\n" << log.Errors();
    }
}

}  // namespace
}  // namespace Quor::User
