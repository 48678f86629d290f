// Decoding a compressed file into a writer against the size the caller expects: both codecs, the
// exact size, streams that decode to more or fewer bytes, damaged or missing sources, a copy that
// must be its stream alone wherever the reads end, and the caller's cancellation flag.
#include "common/StreamDecode.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/Codec.h"
#include "common/testing/LogCapture.h"
#include "foundation/ByteOrder.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"
#include "tests/kit/TestUniqueFd.h"
#include "tests/kit/UncompressedStreams.h"

namespace Quor::Common {
void PrintTo(Codec codec, std::ostream* out) { *out << (codec == Codec::kZlib ? "zlib" : "lzma2"); }
}  // namespace Quor::Common

namespace {

using Quor::Common::Codec;
using Quor::Common::StreamDecode::DecodeFile;

// Keeps what it is given, and refuses everything once `refuseAfter` bytes were taken.
class Collect final : public Quor::Common::LzmaContainer::IByteWriter {
public:
    explicit Collect(size_t refuseAfter = SIZE_MAX) : m_RefuseAfter(refuseAfter) {}
    size_t Write(const void* data, size_t size) override {
        if (bytes.size() + size > m_RefuseAfter) return 0;
        bytes.append(static_cast<const char*>(data), size);
        return size;
    }
    std::string bytes;

private:
    size_t m_RefuseAfter;
};

class StreamDecodeTest : public ::testing::TestWithParam<Codec> {
protected:
    // The plain bytes packed with the codec into a file; its path.
    std::string Pack(const std::string& plain) {
        QuorTest::WriteFile(dir / "plain", plain);
        EXPECT_EQ(S_OK, Quor::Common::CompressFile(GetParam(), dir / "plain", dir / "packed", 0));
        return dir / "packed";
    }
    QuorTest::TempDir dir;
};

TEST_P(StreamDecodeTest, GivesExactlyTheExpectedBytes) {
    // Larger than one step of the decoder, and empty.
    for (const std::string& plain : {QuorTest::TextBytes(1100000, 7), std::string()}) {
        const std::string packed = Pack(plain);
        Collect out;
        EXPECT_EQ(S_OK, DecodeFile(packed, GetParam(), plain.size(), out));
        EXPECT_TRUE(out.bytes == plain) << out.bytes.size() << " of " << plain.size() << " bytes";
    }
}

TEST_P(StreamDecodeTest, AnotherSizeFailsAndNothingPastTheSizeIsWritten) {
    const std::string plain = QuorTest::TextBytes(700000, 3);
    const std::string packed = Pack(plain);
    Collect longer;
    EXPECT_EQ(E_FAIL, DecodeFile(packed, GetParam(), plain.size() + 1, longer));
    for (const size_t size : {size_t{0}, size_t{1000}, plain.size() - 1}) {
        Collect shorter;
        EXPECT_EQ(E_FAIL, DecodeFile(packed, GetParam(), size, shorter)) << size;
        EXPECT_LE(shorter.bytes.size(), size);
    }
}

TEST_P(StreamDecodeTest, DamagedMissingOrRefusedFails) {
    const std::string plain = QuorTest::TextBytes(300000, 5);
    std::string packed = QuorTest::ReadFile(Pack(plain));
    const struct {
        const char* name;
        std::string bytes;
    } sources[] = {
        {"truncated", packed.substr(0, packed.size() / 2)},
        {"corrupt", packed.substr(0, 20) + std::string(packed.size() - 20, '\x55')},
        {"empty", ""},
    };
    for (const auto& source : sources) {
        QuorTest::WriteFile(dir / source.name, source.bytes);
        Collect out;
        EXPECT_EQ(E_FAIL, DecodeFile(dir / source.name, GetParam(), plain.size(), out)) << source.name;
    }
    Collect out;
    EXPECT_EQ(E_FAIL, DecodeFile(dir / "missing", GetParam(), plain.size(), out));
    Collect refusing(1000);
    EXPECT_EQ(E_FAIL, DecodeFile(dir / "packed", GetParam(), plain.size(), refusing));
}

// A copy judged whole is its stream and nothing else, wherever the decoder's reads end: bytes after
// the stream fail whether they come in the read that ends it or only by a later one (a stream that
// fills the reads exactly: zlib's of 256 KiB, the LZMA container's of 64 KiB after its header),
// and bytes past the length asked for are not the copy's.
TEST_P(StreamDecodeTest, AWholeCopyIsItsStreamAloneWhereverTheReadsEnd) {
    using Quor::Common::StreamDecode::DecodeWhole;
    using Quor::Common::StreamDecode::kToEnd;
    const bool zlib = GetParam() == Codec::kZlib;
    const std::string small = QuorTest::TextBytes(5000, 4);
    const std::string smallStream = QuorTest::ReadFile(Pack(small));
    const std::string filling = QuorTest::RandomBytes(zlib ? 262118 : 65532, 3);
    const std::string fillingStream =
        zlib ? QuorTest::ZlibStoredStream(filling) : QuorTest::LzmaUncompressedContainer(filling);
    ASSERT_EQ(fillingStream.size(), zlib ? 262144u : 9u + 65536u);
    const struct {
        const char* name;
        const std::string& plain;
        std::string bytes;
        uint64_t length;
        HRESULT result;
    } cases[] = {
        {"ends inside a read", small, smallStream, kToEnd, S_OK},
        {"ends inside a read, a byte after it", small, smallStream + "x", kToEnd, E_FAIL},
        {"ends with a read", filling, fillingStream, kToEnd, S_OK},
        {"ends with a read, a byte after it", filling, fillingStream + "x", kToEnd, E_FAIL},
        {"ends with a read and with the length asked for", filling, fillingStream + "x", fillingStream.size(), S_OK},
        {"ends with a read, its last byte gone", filling, fillingStream.substr(0, fillingStream.size() - 1), kToEnd,
         E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy lies after other bytes, as an archived one does in its data file.
        QuorTest::WriteFile(dir / "kept", "before" + c.bytes);
        const QuorTest::UniqueFd file(open((dir / "kept").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(file.valid());
        Collect out;
        EXPECT_EQ(c.result, DecodeWhole(file.get(), "kept", 6, c.length, GetParam(), c.plain.size(), out));
        if (c.result == S_OK) {
            EXPECT_TRUE(out.bytes == c.plain) << out.bytes.size() << " of " << c.plain.size() << " bytes";
        }
    }
}

// The caller's cancellation flag is watched between reads and writes: a flag raised while the
// stream is decoded ends it at the next step with E_ABORT, not at the stream's end; one raised
// before the start reads nothing.
TEST_P(StreamDecodeTest, AWholeCopyStopsAtTheNextStepOnceCancelled) {
    using Quor::Common::StreamDecode::DecodeWhole;
    using Quor::Common::StreamDecode::kToEnd;
    const std::string plain = QuorTest::RandomBytes(1 << 20, 5);  // several reads and writes
    const QuorTest::UniqueFd file(open(Pack(plain).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    signed char cancel = 0;
    struct RaiseAtFirstWrite final : Quor::Common::LzmaContainer::IByteWriter {
        explicit RaiseAtFirstWrite(signed char& flag) : cancel(flag) {}
        size_t Write(const void*, size_t size) override {
            ++writes;
            cancel = 1;
            return size;
        }
        signed char& cancel;
        int writes = 0;
    } raising(cancel);
    QuorTest::LogCapture log(Quor::Log::WARNING);
    EXPECT_EQ(E_ABORT, DecodeWhole(file.get(), "kept", 0, kToEnd, GetParam(), plain.size(), raising, &cancel));
    EXPECT_EQ(1, raising.writes);
    EXPECT_TRUE(log.Has(Quor::Log::WARNING, "Cancelled while decoding \"kept\"")) << log.All();
    EXPECT_FALSE(log.HasError("Failed to decode")) << log.Errors();

    Collect untouched;
    EXPECT_EQ(E_ABORT, DecodeWhole(file.get(), "kept", 0, kToEnd, GetParam(), plain.size(), untouched, &cancel));
    EXPECT_EQ(0u, untouched.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamDecodeTest, ::testing::Values(Codec::kZlib, Codec::kLzma),
                         [](const auto& test) { return test.param == Codec::kZlib ? "Zlib" : "Lzma"; });

}  // namespace
