// Decoding a compressed file into a writer against the size the caller expects: both codecs, the
// exact size, streams that decode to more or fewer bytes, and damaged or missing sources.
#include "common/StreamDecode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/Codec.h"
#include "foundation/ByteOrder.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"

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

INSTANTIATE_TEST_SUITE_P(Codecs, StreamDecodeTest, ::testing::Values(Codec::kZlib, Codec::kLzma),
                         [](const auto& test) { return test.param == Codec::kZlib ? "Zlib" : "Lzma"; });

}  // namespace

namespace {

// A zlib stream that ends exactly at the end of the decoder's first read (256 KiB): what follows
// it comes only by a further read, and is found as bytes in the first read are.
TEST(StreamDecodeWholeProbe, BytesAfterTheStreamInALaterReadAreDamage) {
    QuorTest::TempDir dir;
    const std::string random = QuorTest::RandomBytes(262144, 3);
    std::string packed;
    size_t n = 262000;
    for (; n < 262144; ++n) {
        QuorTest::WriteFile(dir / "plain", random.substr(0, n));
        ASSERT_EQ(S_OK, Quor::Common::CompressFile(Codec::kZlib, dir / "plain", dir / "packed", 0));
        packed = QuorTest::ReadFile(dir / "packed");
        if (packed.size() == 262144) break;
    }
    ASSERT_EQ(packed.size(), 262144u);
    for (const auto& [bytes, expected] : {std::pair<std::string, HRESULT>{packed, S_OK}, {packed + "x", E_FAIL}}) {
        QuorTest::WriteFile(dir / "kept", bytes);
        FILE* file = fopen((dir / "kept").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        Collect out;
        EXPECT_EQ(expected, Quor::Common::StreamDecode::DecodeWhole(file, "kept", Quor::Common::StreamDecode::kToEnd,
                                                                    Codec::kZlib, n, out))
            << bytes.size();
        fclose(file);
    }
}

}  // namespace
