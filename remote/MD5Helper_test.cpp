/*
 * Tests MD5Helper against files written into a fresh temporary directory, comparing each digest
 * with the same bytes hashed in memory by MD5 itself, or with md5sum for a large sparse file. The
 * helpers fill the output digest with 0xEE bytes before a call that may fail, so 32 'e' hex
 * characters afterwards show the call left it untouched. The cases cover sizes around the 256 KiB
 * read block, ranges that end past the file, a directory, a FIFO, the access time, verifying files
 * and buffers, and offsets above 2 GiB.
 */
#include "remote/MD5Helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/BufferMalloc.h"
#include "tests/kit/Md5sum.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"

namespace {

using Quor::Common::MD5Helper;

std::string Hex(const MD5::DIGEST& digest) {
    std::string text;
    MD5::ToString(digest, text);
    return text;
}

// Expects success; the zero-initialized digest means a failed call still yields comparable text
// (all zeros) rather than indeterminate bytes.
std::string FileDigest(const std::string& path) {
    MD5::DIGEST digest = {};
    EXPECT_EQ(MD5Helper::ComputeMD5(path, digest), S_OK) << path;
    return Hex(digest);
}

// The 0xEE fill makes the result exactly 32 'e' characters whenever the helper never wrote the
// output, which is what the failure cases check.
std::string RangeDigest(const std::string& path, UINT offset, UINT length, HRESULT expected = S_OK) {
    MD5::DIGEST digest;
    std::memset(digest, 0xEE, sizeof digest);
    EXPECT_EQ(MD5Helper::ComputeMD5(path, offset, length, digest), expected) << path << " " << offset << "+" << length;
    return Hex(digest);
}

// The reference digest: the bytes in one Update call, independent of how the helper splits its
// reads.
std::string BytesDigest(const std::string& bytes) {
    MD5 md5;
    md5.Update(bytes.data(), static_cast<UINT>(bytes.size()));
    md5.Final();
    return Hex(md5.GetDigest());
}

class MD5HelperTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        QuorTest::WriteFile(m_Dir / name, bytes);
        return m_Dir / name;
    }
    QuorTest::TempDir m_Dir{"md5helper"};
};

TEST_F(MD5HelperTest, WholeFilesAndRanges) {
    EXPECT_EQ(FileDigest(Write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileDigest(Write("abc", "abc")), "900150983cd24fb0d6963f7d28e17f72");

    const std::string data = QuorTest::RandomBytes(600000, 4107);
    // 262144 is exactly one read block, so a second read returning 0 ends the loop; 262145 needs a
    // second read of 1 byte; 600000 takes 262144 + 262144 + 75712.
    for (size_t size : {1023u, 1024u, 1025u, 2048u, 262144u, 262145u, 600000u}) {
        const std::string path = Write("f" + std::to_string(size), data.substr(0, size));
        EXPECT_EQ(FileDigest(path), BytesDigest(data.substr(0, size))) << size;
    }
    const std::string path = m_Dir / "f600000";
    // A zero-length range never enters the read loop and gives the digest of no data, the same
    // text as the empty file above.
    EXPECT_EQ(RangeDigest(path, 0, 0), "d41d8cd98f00b204e9800998ecf8427e");
    // The range is read as 262144 bytes at offset 1000, then 37856 at offset 263144.
    EXPECT_EQ(RangeDigest(path, 1000, 300000), BytesDigest(data.substr(1000, 300000)));
    EXPECT_EQ(RangeDigest(path, 599999, 1), BytesDigest(data.substr(599999, 1)));
    // Past the end: a failure, and the digest output is untouched.
    const std::string untouched(32, 'e');
    // Only 1 of the 2 bytes exists, so the short read fails the range instead of hashing what was
    // found.
    EXPECT_EQ(RangeDigest(path, 599999, 2, E_FAIL), untouched);
    EXPECT_EQ(RangeDigest(path, 700000, 1, E_FAIL), untouched);
    // The open comes before the range loop, so a missing file fails even for a zero-length range.
    EXPECT_EQ(RangeDigest(m_Dir / "missing", 0, 0, E_FAIL), untouched);
}

// Reading a folder opens fine and then fails: the failure must not pass for the digest of no data.
TEST_F(MD5HelperTest, ReadErrorIsAFailureNotTheEndOfTheFile) {
    // A directory stands in for a file that opens but cannot be read.
    QuorTest::MakeDirs(m_Dir / "folder");
    MD5::DIGEST digest;
    std::memset(digest, 0xEE, sizeof digest);
    EXPECT_EQ(MD5Helper::ComputeMD5(m_Dir / "folder", digest), E_FAIL);
    EXPECT_EQ(Hex(digest), std::string(32, 'e'));
    EXPECT_EQ(MD5Helper::ComputeMD5(m_Dir / "missing", digest), E_FAIL);
}

// A pipe where a file is expected fails at once instead of waiting for a writer that never comes.
TEST_F(MD5HelperTest, APipeIsRefusedWithoutBlocking) {
    const std::string pipe = m_Dir / "pipe";
    // Opening a FIFO for reading would wait for a writer, so the test would hang if the helper did
    // not refuse it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    MD5::DIGEST digest;
    std::memset(digest, 0xEE, sizeof digest);
    EXPECT_EQ(MD5Helper::ComputeMD5(pipe, digest), E_FAIL);
    EXPECT_EQ(MD5Helper::ComputeMD5(pipe, 0, 1, digest), E_FAIL);
    EXPECT_EQ(Hex(digest), std::string(32, 'e'));
}

// Checking a file by its digest reads it without marking it accessed.
TEST_F(MD5HelperTest, AFileIsCheckedWithoutMarkingItAccessed) {
    const std::string path = Write("checked", "abc");
    // Accessed long ago: a read that marks it would set its access time to now.
    const struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
    // The final argument 0 sets both access and modification times to one million seconds after
    // the epoch.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    EXPECT_EQ(FileDigest(path), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(RangeDigest(path, 1, 2), BytesDigest("bc"));
    struct stat status {};
    ASSERT_EQ(0, ::stat(path.c_str(), &status));
    // Both the whole-file and the range read must have left the access time as set above.
    EXPECT_EQ(1000000, status.st_atim.tv_sec);
}

TEST_F(MD5HelperTest, VerifyFilesAndBuffers) {
    MD5::DIGEST abc;
    ASSERT_EQ(MD5::FromString("900150983cd24fb0d6963f7d28e17f72", abc), S_OK);
    // Starting at true shows that a failed check resets matches to false.
    bool matches = true;
    EXPECT_EQ(MD5Helper::VerifyFileMD5(m_Dir / "missing", abc, matches), E_FAIL);
    EXPECT_FALSE(matches);
    EXPECT_EQ(MD5Helper::VerifyFileMD5(Write("abc", "abc"), abc, matches), S_OK);
    EXPECT_TRUE(matches);
    EXPECT_EQ(MD5Helper::VerifyFileMD5(Write("abd", "abd"), abc, matches), S_OK);
    EXPECT_FALSE(matches);

    // The buffer is changed through the original pointer; held shares the same object, so the
    // second check sees the new byte.
    auto buffer = std::make_shared<Quor::Common::BufferMalloc>(3, nullptr);
    std::memcpy(buffer->GetBufferPointer(), "abc", 3);
    std::shared_ptr<Quor::API::IBuffer> held = buffer;
    MD5::DIGEST digest;
    MD5Helper::ComputeBufferMD5(held, digest);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    MD5Helper::VerifyBufferMD5(held, abc, matches);
    EXPECT_TRUE(matches);
    static_cast<char*>(buffer->GetBufferPointer())[2] = 'd';
    MD5Helper::VerifyBufferMD5(held, abc, matches);
    EXPECT_FALSE(matches);
}

// A 3 GiB sparse file with a few written bytes (one past 2 GiB, one at the very end) hashes as
// md5sum says, whole and as a range beyond 2 GiB.
TEST_F(MD5HelperTest, SparseThreeGigabyteFileMatchesMd5sum) {
    // 3 << 30 is 3221225472 bytes, still below the largest 32-bit unsigned value, so size - 4 fits
    // a UINT.
    const uint64_t size = 3ull << 30;
    const std::string path = m_Dir / "sparse";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "past two gigabytes", 18, (2ull << 30) + 12345), 18);
    ASSERT_EQ(pwrite(fd, "tail", 4, static_cast<off_t>(size - 4)), 4);
    close(fd);

    const std::string expected = QuorTest::Md5sum(path);
    if (expected.empty()) GTEST_SKIP() << "md5sum is not available";
    EXPECT_EQ(FileDigest(path), expected);
    // 2147495993 is above 2147483647, so the offset must survive conversion from UINT to off_t
    // without turning negative.
    const UINT offset = (2u << 30) + 12345;
    EXPECT_EQ(RangeDigest(path, offset, 18), BytesDigest("past two gigabytes"));
    EXPECT_EQ(RangeDigest(path, static_cast<UINT>(size - 4), 4), BytesDigest("tail"));
    // From size - 4 only 4 bytes remain, so asking for 5 fails.
    EXPECT_EQ(RangeDigest(path, static_cast<UINT>(size - 4), 5, E_FAIL), std::string(32, 'e'));
}

}  // namespace
