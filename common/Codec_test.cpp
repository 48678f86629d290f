// The codec a flag word names, and that each codec's operations are run by that codec's helper.
#include "common/Codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/BufferMalloc.h"
#include "common/LZMA.h"
#include "common/ZLibHelper.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"

namespace {

using Quor::Common::Codec;
using Quor::Common::CodecOf;
using Quor::Common::ReleaseManifest;

// Each row gives a flag word, the bit that means zlib and the bit that means LZMA, and the
// expected codec. For example, 0x03 with bits 0x01 and 0x02 has both bits set and names zlib. 0x0A
// with bits 0x01 and 0x04 has neither bit set and names no codec. 0x3B with bits 0x04 and 0x20
// lacks 0x04 but has 0x20, so it names LZMA.
TEST(Codec, FlagsNameTheirCodecAndZlibWinsOverLzma) {
    // The empty optional is the expected answer when the flag word sets neither codec bit.
    const std::optional<Codec> none;
    const struct {
        DWORD flags, zlibBit, lzmaBit;
        std::optional<Codec> codec;
    } cases[] = {
        {0x00, 0x01, 0x02, none},         {0x01, 0x01, 0x02, Codec::kZlib}, {0x02, 0x01, 0x02, Codec::kLzma},
        {0x03, 0x01, 0x02, Codec::kZlib}, {0x05, 0x01, 0x04, Codec::kZlib}, {0x0A, 0x01, 0x04, none},
        {0x14, 0x04, 0x20, Codec::kZlib}, {0x30, 0x04, 0x20, Codec::kLzma}, {0x3B, 0x04, 0x20, Codec::kLzma},
    };
    // Every row goes through the overload that takes explicit bits, so any bit pair can be tried.
    for (const auto& c : cases) {
        EXPECT_EQ(CodecOf(c.flags, c.zlibBit, c.lzmaBit), c.codec) << "flags 0x" << std::hex << c.flags;
        // Only rows whose two bits are the manifest's own zlib and LZMA flags are checked again
        // through the ENTRY overload, since that overload reads the manifest's flags.
        if (c.zlibBit != ReleaseManifest::FLAG_ZLIB || c.lzmaBit != ReleaseManifest::FLAG_LZMA) continue;
        ReleaseManifest::ENTRY entry;
        entry.flags = c.flags;
        EXPECT_EQ(CodecOf(entry), c.codec) << "entry flags 0x" << std::hex << c.flags;
    }
}

using FileDecode = HRESULT (*)(const std::string&, const std::string&, uint64_t);
// Plain function pointers let the loop pick a codec's own file decoder and the other codec's
// decoder by the same name.
const FileDecode kZlibDecode = &Quor::Common::ZLibHelper::DecompressFile;
const FileDecode kLzmaDecode = &Quor::Common::LZMA::DecompressFile;

// What one codec writes, its own helper reads and the other refuses; what its helper writes, the
// codec's decoders read.
TEST(Codec, EachCodecIsRunByItsOwnHelper) {
    // One temporary folder is shared by both passes, so each pass overwrites "packed", "own" and
    // "other".
    QuorTest::TempDir dir;
    const std::string plain = QuorTest::TextBytes(70000, 3);
    QuorTest::WriteFile(dir / "plain", plain);
    for (const Codec codec : {Codec::kZlib, Codec::kLzma}) {
        const bool zlib = codec == Codec::kZlib;
        SCOPED_TRACE(zlib ? "zlib" : "lzma2");
        // Flags 0 opens the destination "wb", so the second codec's stream replaces the first one
        // instead of following it.
        ASSERT_EQ(Quor::Common::CompressFile(codec, dir / "plain", dir / "packed", 0), S_OK);
        const FileDecode own = zlib ? kZlibDecode : kLzmaDecode, other = zlib ? kLzmaDecode : kZlibDecode;
        EXPECT_EQ(own(dir / "packed", dir / "own", UINT64_MAX), S_OK);
        EXPECT_TRUE(QuorTest::ReadFile(dir / "own") == plain);
        // The other codec's decoder must reject this stream rather than return some output.
        EXPECT_NE(other(dir / "packed", dir / "other", UINT64_MAX), S_OK);

        const std::string packed = QuorTest::ReadFile(dir / "packed");
        // The packed bytes are copied into a malloc-backed buffer of exactly their size, so the
        // in-memory decoders see only this stream.
        auto input =
            std::make_shared<Quor::Common::BufferMalloc>(static_cast<uint32_t>(packed.size()), nullptr);
        std::memcpy(input->GetBufferPointer(), packed.data(), packed.size());
        std::shared_ptr<Quor::API::IBuffer> out;
        // The decoded size is passed as exactly the plain length; the result must hold those
        // bytes.
        ASSERT_EQ(Quor::Common::DecompressToSize(codec, input, out, static_cast<DWORD>(plain.size())), S_OK);
        EXPECT_TRUE(std::string(static_cast<const char*>(out->GetBufferPointer()), out->GetBufferSize()) ==
                    plain);
        // The decoder writes into memory the caller sizes, here exactly the 70000 plain bytes.
        std::string into(plain.size(), '\0');
        EXPECT_EQ(Quor::Common::DecompressInto(codec, packed.data(), static_cast<uint32_t>(packed.size()),
                                               into.data(), static_cast<DWORD>(into.size())),
                  S_OK);
        EXPECT_TRUE(into == plain);
    }
}

}  // namespace
