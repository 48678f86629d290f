/*
 * Tests ZStream by compressing and decompressing through its buffer-pointer interface in zlib, raw
 * and gzip formats, and checks its error codes and started state.
 */
#include "foundation/ZStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kit/TestData.h"

namespace {

using Vorn::ZStream;

std::vector<uint8_t> Deflate(const std::string& text, int windowBits) {
    ZStream z;
    EXPECT_EQ(z.InitDeflate(ZStream::kDefaultLevel, windowBits), ZStream::kOk);
    // DeflateBound plus slack leaves room for all output, so a single kFinish call must reach
    // kStreamEnd; TotalOut then gives the packed length.
    std::vector<uint8_t> out(ZStream::DeflateBound(text.size()) + 64);
    z.SetInput(text.data(), static_cast<uint32_t>(text.size()));
    z.SetOutput(out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(z.Deflate(ZStream::kFinish), ZStream::kStreamEnd);
    out.resize(z.TotalOut());
    return out;
}

// Inflates in small output steps so that the loop of a real caller is exercised.
int Inflate(const std::vector<uint8_t>& in, int windowBits, std::string& out) {
    ZStream z;
    int rc = z.InitInflate(windowBits);
    if (rc != ZStream::kOk) return rc;
    z.SetInput(in.data(), static_cast<uint32_t>(in.size()));
    char chunk[100];
    do {
        z.SetOutput(chunk, sizeof chunk);
        rc = z.Inflate(ZStream::kNoFlush);
        // Keeps only the bytes this pass wrote: a full pass leaves AvailOut 0 and appends all 100;
        // the loop stops at kStreamEnd or any error.
        out.append(chunk, sizeof chunk - z.AvailOut());
    } while (rc == ZStream::kOk);
    return rc;
}

TEST(ZStream, RoundTripsInEveryFormat) {
    const std::string text = QuorTest::SymbolBytes(20000, 7, "abcd");
    for (int bits : {ZStream::kZlibFormat, ZStream::kRawDeflate, ZStream::kGzipFormat}) {
        const auto packed = Deflate(text, bits);
        std::string back;
        EXPECT_EQ(Inflate(packed, bits, back), ZStream::kStreamEnd) << "window bits " << bits;
        EXPECT_EQ(back, text) << "window bits " << bits;
    }
}

TEST(ZStream, CorruptInputIsADataErrorAndStateIsReleased) {
    auto packed = Deflate(std::string(1000, 'x'), ZStream::kZlibFormat);
    // Flipping the first byte spoils the zlib header, so inflating fails with kDataError.
    packed[0] ^= 0xFF;  // broken header
    std::string out;
    EXPECT_EQ(Inflate(packed, ZStream::kZlibFormat, out), ZStream::kDataError);

    ZStream z;
    EXPECT_FALSE(z.IsStarted());
    EXPECT_EQ(z.Inflate(ZStream::kNoFlush), ZStream::kStreamError);  // not started
    ASSERT_EQ(z.InitInflate(), ZStream::kOk);
    EXPECT_EQ(z.Deflate(ZStream::kFinish), ZStream::kStreamError);   // wrong direction
    // Moving keeps the started inflate state; End may be called twice and leaves the stream not
    // started.
    ZStream moved(std::move(z));
    EXPECT_TRUE(moved.IsStarted());
    moved.End();
    moved.End();
    EXPECT_FALSE(moved.IsStarted());
}

}  // namespace
