// What the zlib and LZMA2 helpers share: byte-identical round trips through every form (file to
// file, file to buffer, buffer to buffer, the cooperative task on a pool), the append flag,
// truncated input, and open failures reported as failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/BufferMalloc.h"
#include "common/Codec.h"
#include "common/LZMA.h"
#include "common/ThreadPool.h"
#include "common/ThreadedCooperativeTask.h"
#include "common/ZLibHelper.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"

namespace {

using Quor::Common::Codec;

// The helpers of one codec, reached through the codec's operations; the task is the helper's own.
template <Codec kCodec>
struct Helpers {
    // HelperNames uses this name as the suffix of each typed test, so results read "zlib" or
    // "lzma2".
    static constexpr const char* kName = kCodec == Codec::kZlib ? "zlib" : "lzma2";
    // The log test looks for this prefix joined to a function name and "(" in each captured entry.
    static constexpr const char* kNamespace = kCodec == Codec::kZlib ? "ZLibHelper::" : "LZMA::";
    // A flags value of 1 appends the new stream to an existing destination; 0 starts the
    // destination over.
    static HRESULT CompressFile(const std::string& from, const std::string& to, DWORD flags) {
        return Quor::Common::CompressFile(kCodec, from, to, flags);
    }
    static HRESULT DecompressFile(const std::string& from, const std::string& to) {
        return Quor::Common::DecompressFile(kCodec, from, to);
    }
    static HRESULT DecompressFile(const std::string& from, std::shared_ptr<Quor::API::IBuffer>& out) {
        return Quor::Common::DecompressFile(kCodec, from, out);
    }
    static HRESULT Decompress(const std::shared_ptr<Quor::API::IBuffer>& in, std::shared_ptr<Quor::API::IBuffer>& out) {
        return Quor::Common::Decompress(kCodec, in, out, 0);
    }
    using Task =
        std::conditional_t<kCodec == Codec::kZlib, Quor::Common::ZLibHelper::DecompressCooperativeTask,
                           Quor::Common::LZMA::DecompressCooperativeTask>;
};

// The bytes are copied into a malloc-backed buffer of exactly their size. The copy is skipped for
// an empty string, because a zero-size buffer's pointer is not relied on.
std::shared_ptr<Quor::API::IBuffer> BufferOf(const std::string& bytes) {
    auto buffer = std::make_shared<Quor::Common::BufferMalloc>(static_cast<uint32_t>(bytes.size()), nullptr);
    if (!bytes.empty()) std::memcpy(buffer->GetBufferPointer(), bytes.data(), bytes.size());
    return buffer;
}

// A null or empty buffer yields an empty string, so comparing with "" never reads the buffer's
// pointer.
std::string BytesOf(const std::shared_ptr<Quor::API::IBuffer>& buffer) {
    if (!buffer || buffer->GetBufferSize() == 0) return {};
    return std::string(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
}

}  // namespace

// Each typed test gets a fresh temporary folder through this fixture, so file names such as
// "packed" can be reused freely.
template <class Helpers>
class CompressionHelpers : public ::testing::Test {
protected:
    QuorTest::TempDir dir;

    // Every decoding form gives back exactly the original.
    void ExpectRoundTrip(const std::string& plain) {
        // The same packed file feeds all three decoders: file to file, file to new buffer, and
        // memory to new buffer.
        QuorTest::WriteFile(dir / "plain", plain);
        ASSERT_EQ(Helpers::CompressFile(dir / "plain", dir / "packed", 0), S_OK);
        ASSERT_EQ(Helpers::DecompressFile(dir / "packed", dir / "unpacked"), S_OK);
        EXPECT_TRUE(QuorTest::ReadFile(dir / "unpacked") == plain);

        std::shared_ptr<Quor::API::IBuffer> out;
        ASSERT_EQ(Helpers::DecompressFile(dir / "packed", out), S_OK);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->GetBufferSize(), plain.size());
        EXPECT_TRUE(BytesOf(out) == plain);

        std::shared_ptr<Quor::API::IBuffer> fromMemory;
        ASSERT_EQ(Helpers::Decompress(BufferOf(QuorTest::ReadFile(dir / "packed")), fromMemory), S_OK);
        ASSERT_TRUE(fromMemory);
        // The in-memory decoder must return a malloc-backed buffer, not some other IBuffer
        // implementation.
        EXPECT_NE(dynamic_cast<Quor::Common::BufferMalloc*>(fromMemory.get()), nullptr);
        EXPECT_EQ(fromMemory->GetBufferSize(), plain.size());
        EXPECT_TRUE(BytesOf(fromMemory) == plain);
    }
};

using HelperTypes = ::testing::Types<Helpers<Codec::kLzma>, Helpers<Codec::kZlib>>;
// Google Test calls GetName for each type in the list; the index argument is not needed because
// each type carries its own name.
class HelperNames {
public:
    template <class T>
    static std::string GetName(int) {
        return T::kName;
    }
};
TYPED_TEST_SUITE(CompressionHelpers, HelperTypes, HelperNames);

// The empty input checks a stream with no payload. Random bytes barely compress, while text
// compresses well, so both encoder paths are exercised.
TYPED_TEST(CompressionHelpers, EmptyAndOneMebibyteRoundTrip) {
    this->ExpectRoundTrip("");
    this->ExpectRoundTrip(QuorTest::RandomBytes(1 << 20, 21));
    this->ExpectRoundTrip(QuorTest::TextBytes(1 << 20, 22));
}

// 20 << 20 is 20,971,520 bytes, far more than any single read or write buffer, so the helpers must
// loop over their input.
TYPED_TEST(CompressionHelpers, TwentyMebibytesOfRandomBytesRoundTrip) {
    this->ExpectRoundTrip(QuorTest::RandomBytes(20 << 20, 23));
}

TYPED_TEST(CompressionHelpers, TwentyMebibytesOfTextRoundTrip) { this->ExpectRoundTrip(QuorTest::TextBytes(20 << 20, 24)); }

TYPED_TEST(CompressionHelpers, AppendFlagAddsASecondStreamAfterTheFirst) {
    const std::string first = QuorTest::TextBytes(100000, 25);
    const std::string second = QuorTest::RandomBytes(50000, 26);
    QuorTest::WriteFile(this->dir / "first", first);
    QuorTest::WriteFile(this->dir / "second", second);
    ASSERT_EQ(TypeParam::CompressFile(this->dir / "first", this->dir / "packed", 0), S_OK);
    const size_t firstSize = QuorTest::ReadFile(this->dir / "packed").size();
    // Flag 1 appends, so "packed" becomes the first stream followed directly by the second.
    ASSERT_EQ(TypeParam::CompressFile(this->dir / "second", this->dir / "packed", 1), S_OK);
    const std::string both = QuorTest::ReadFile(this->dir / "packed");
    ASSERT_GT(both.size(), firstSize);

    std::shared_ptr<Quor::API::IBuffer> out;
    // The buffer decoder stops at the end of the first stream and ignores the bytes after it.
    ASSERT_EQ(TypeParam::Decompress(BufferOf(both), out), S_OK);  // the first stream
    EXPECT_TRUE(BytesOf(out) == first);
    // Cutting at the first file's size leaves exactly the second stream, which must decode on its
    // own.
    ASSERT_EQ(TypeParam::Decompress(BufferOf(both.substr(firstSize)), out), S_OK);
    EXPECT_TRUE(BytesOf(out) == second);

    // Without the flag the destination starts over.
    ASSERT_EQ(TypeParam::CompressFile(this->dir / "second", this->dir / "packed", 0), S_OK);
    ASSERT_EQ(TypeParam::DecompressFile(this->dir / "packed", out), S_OK);
    EXPECT_TRUE(BytesOf(out) == second);
}

// 600000 random bytes compress to roughly the same size. Keeping two thirds of that stream cuts
// deep into the payload, so some output is produced before the data runs out.
TYPED_TEST(CompressionHelpers, TruncatedOrEmptyInputFailsAndLeavesThePartialOutput) {
    const std::string plain = QuorTest::RandomBytes(600000, 27);
    QuorTest::WriteFile(this->dir / "plain", plain);
    ASSERT_EQ(TypeParam::CompressFile(this->dir / "plain", this->dir / "packed", 0), S_OK);
    const std::string packed = QuorTest::ReadFile(this->dir / "packed");
    QuorTest::WriteFile(this->dir / "cut", packed.substr(0, packed.size() * 2 / 3));
    QuorTest::WriteFile(this->dir / "empty", "");

    // The failure leaves the partial output file in place, and it must be a prefix of the
    // original.
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "cut", this->dir / "partial"), E_FAIL);
    const std::string partial = QuorTest::ReadFile(this->dir / "partial");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), plain.size());
    EXPECT_TRUE(plain.compare(0, partial.size(), partial) == 0);

    std::shared_ptr<Quor::API::IBuffer> out;
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "cut", out), E_FAIL);
    // The buffer form sets out only on success, so a failed decode must leave it null.
    EXPECT_FALSE(out);  // set only on success
    // Half a stream, an empty file, an empty buffer and a null buffer must all fail, and none of
    // them may set out.
    EXPECT_EQ(TypeParam::Decompress(BufferOf(packed.substr(0, packed.size() / 2)), out), E_FAIL);
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "empty", out), E_FAIL);
    EXPECT_EQ(TypeParam::Decompress(BufferOf(""), out), E_FAIL);
    EXPECT_EQ(TypeParam::Decompress(nullptr, out), E_FAIL);
    EXPECT_FALSE(out);
}

TYPED_TEST(CompressionHelpers, FilesThatCannotBeOpenedAreFailures) {
    QuorTest::WriteFile(this->dir / "plain", "some bytes");
    std::shared_ptr<Quor::API::IBuffer> out;
    // A missing source fails before any destination is opened.
    EXPECT_EQ(TypeParam::CompressFile(this->dir / "missing", this->dir / "packed", 0), E_FAIL);
    // A destination inside a folder that does not exist cannot be opened "wb", so the operation
    // fails.
    EXPECT_EQ(TypeParam::CompressFile(this->dir / "plain", this->dir / "no/such/folder/packed", 0), E_FAIL);
    // A destination the system refuses to create.
    QuorTest::FaultInjectingFileSystem faults;
    // Every open for writing of a path ending in "/taken" is refused with EDQUOT. The returned
    // handle counts how often that rule fired.
    const size_t refused = faults.Fail(QuorTest::FileCall::OpenForWrite, QuorTest::PathMatch::EndingWith("/taken"), EDQUOT,
                                       QuorTest::FaultInjectingFileSystem::kEvery);
    // While this context lives, the file calls that go through the OS context use the
    // fault-injecting file system.
    Vorn::ScopedOsContext os({.files = &faults});
    EXPECT_EQ(TypeParam::CompressFile(this->dir / "plain", this->dir / "taken", 0), E_FAIL);
    // Other paths still open normally under the injected file system, which gives a good packed
    // file for the decode below.
    ASSERT_EQ(TypeParam::CompressFile(this->dir / "plain", this->dir / "packed", 0), S_OK);
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "missing", this->dir / "out"), E_FAIL);
    // The source opens, but the refused destination makes the decode fail before any bytes are
    // read.
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "packed", this->dir / "taken"), E_FAIL);
    // Exactly two refusals are expected, one from CompressFile and one from DecompressFile, both
    // for "taken".
    EXPECT_EQ(faults.Failed(refused), 2u);
    // A refused open must not leave a file behind.
    EXPECT_FALSE(QuorTest::Exists(this->dir / "taken"));
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "missing", out), E_FAIL);
    EXPECT_FALSE(out);
}

TYPED_TEST(CompressionHelpers, OutputThatCannotBeFlushedIsAFailure) {
    // /dev/full takes writes into the stream's buffer and fails when it is flushed at the close.
    if (!QuorTest::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    QuorTest::WriteFile(this->dir / "plain", "a few bytes");
    ASSERT_EQ(TypeParam::CompressFile(this->dir / "plain", this->dir / "packed", 0), S_OK);
    // All writes appear to succeed until the close flushes them, so only CloseInto's check turns
    // this into E_FAIL.
    EXPECT_EQ(TypeParam::CompressFile(this->dir / "plain", "/dev/full", 0), E_FAIL);
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "packed", "/dev/full"), E_FAIL);
}

// A failed encode or decode is logged at ERROR under the signature of the helper's own function.
TYPED_TEST(CompressionHelpers, FailuresAreLoggedUnderTheHelpersOwnFunction) {
    if (!QuorTest::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // One mebibyte of random bytes overruns the stream's buffer, so writing to /dev/full fails
    // during the encode itself, not only at the close.
    QuorTest::WriteFile(this->dir / "plain", QuorTest::RandomBytes(1 << 20, 29));
    ASSERT_EQ(TypeParam::CompressFile(this->dir / "plain", this->dir / "packed", 0), S_OK);
    const std::string packed = QuorTest::ReadFile(this->dir / "packed");
    QuorTest::WriteFile(this->dir / "cut", packed.substr(0, packed.size() / 2));

    // Only entries logged from this point on are captured.
    QuorTest::LogCapture log;
    std::shared_ptr<Quor::API::IBuffer> out;
    EXPECT_EQ(TypeParam::CompressFile(this->dir / "plain", "/dev/full", 0), E_FAIL);  // full while it writes
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "cut", this->dir / "partial"), E_FAIL);
    EXPECT_EQ(TypeParam::DecompressFile(this->dir / "cut", out), E_FAIL);
    // An entry is counted only when it names the helper's own namespace and function with "(" and
    // carries the failure text after "): ".
    const auto logged = [&](const std::string& function, const std::string& text) {
        const auto entries = log.Entries();
        return std::count_if(entries.begin(), entries.end(), [&](const std::string& entry) {
            return entry.find(std::string(TypeParam::kNamespace) + function + "(") != std::string::npos &&
                   entry.find("): " + text) != std::string::npos;
        });
    };
    EXPECT_EQ(logged("CompressFile", "Failed to do deflate operation ("), 1) << log.All();
    // The cut stream fails once as a file-to-file decode and once as a file-to-buffer decode, so
    // two entries are expected.
    EXPECT_EQ(logged("DecompressFile", "Failed to do inflate operation ("), 2) << log.All();
}

TYPED_TEST(CompressionHelpers, CooperativeTasksOnThePoolEndWithTheirResults) {
    const std::string plain = QuorTest::TextBytes(300000, 28);
    QuorTest::WriteFile(this->dir / "plain", plain);
    ASSERT_EQ(TypeParam::CompressFile(this->dir / "plain", this->dir / "packed", 0), S_OK);
    const std::string packed = QuorTest::ReadFile(this->dir / "packed");

    auto pool = Quor::Common::ThreadPool::CreatePool(0, 0);
    // The good task holds the whole stream; the bad one holds only its first third, so its decode
    // must fail.
    typename TypeParam::Task good(BufferOf(packed));
    typename TypeParam::Task bad(BufferOf(packed.substr(0, packed.size() / 3)));
    // The budget argument is ignored by the task, which decodes all of its input in one DoWork
    // call.
    Quor::Common::ThreadedCooperativeTask goodRunner(good, pool, 65536);
    Quor::Common::ThreadedCooperativeTask badRunner(bad, pool, 65536);
    // Waiting returns the task's result: S_OK when DoWork answered done, and E_FAIL when it
    // answered failed.
    EXPECT_EQ(goodRunner.WaitUntilComplete(), S_OK);
    EXPECT_EQ(badRunner.WaitUntilComplete(), E_FAIL);
    EXPECT_TRUE(BytesOf(good.GetOutput()) == plain);
    // A failed task never sets its output, so the pointer stays null.
    EXPECT_FALSE(bad.GetOutput());
}
