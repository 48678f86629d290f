#include "tools/jojodiff/ZstdPatchCodec.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_c_stableInBuffer: compress straight from the mapped file
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>

namespace JojoDiff {

namespace {

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using CCtxPtr = std::unique_ptr<ZSTD_CCtx, CCtxFree>;
using DCtxPtr = std::unique_ptr<ZSTD_DCtx, DCtxFree>;

CodecStatus CompressError(size_t code) {
    return ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation ? CodecStatus::OutOfMemory
                                                                     : CodecStatus::Failed;
}

// The settings, measured on libzstd 1.5.4 (Debian 12's, which the tools link statically):
// - the lazy parser of level 9;
// - once the window passes 32 MiB, a match table of a quarter of the window's positions (at most
//   2^26 entries);
// - long-distance matching on every window, keeping only its matches of 4 KiB and more (the most
//   the library allows), a candidate about every 512 bytes;
// - with no original, level 18's optimal parser and its own tables: the patch is then a plain
//   compression of the new file, where level 9 left machine code up to 1.4x xdelta3 -9's
//   LZMA-coded patch (level 18: at most 1.0x, at about half xdelta3's speed).
// The level's own table (2^21 entries at level 9) keeps a position only until about twice its size
// in newer positions has come after it (its rows hold the latest few of each hash): once original
// and new file together passed about 4 MiB the original dropped out of reach, and a patch of a 6
// MiB file held the whole file. The larger table reaches back across larger pairs, but not to a
// block moved from the original's start to the new file's end, nor past text whose common strings
// crowd its rows. The long-distance matcher indexes the whole original (later versions of the
// library index only a suffix of a large reference in the match table, whatever the settings) and
// finds every moved or kept run of 4 KiB or more, leaving the rest to the level's parser. Its
// shorter matches made patches of shared-library builds 20-30% larger (they displace the cheaper
// repeat-offset matches after each edit); at 4 KiB those patches are no larger than without it (a
// candidate every 1 KiB made one larger), and a nearly unchanged file pays about 2 bytes more for
// each 128 KiB block of the result. A candidate about every 512 bytes rather than the library's 128
// keeps those patches and less than half the work the matcher adds (instructions on a compiler's
// build pair: +21% against +51%). Measured (bench/patch): on a grid of incompressible, machine-code
// and text pairs of 64 KiB to 64 MiB every patch is within 1.10x of xdelta3 -9's plus 4 KiB where
// the format allows it (each 128 KiB block of the result costs at least about 14 bytes: 7 KiB for a
// 64 MiB file that did not change); patches of 30-200 MB builds are 8-31% smaller than xdelta3's
// (as large on already-compressed content) at about 0.04-0.09 s per MB on one core. libzstd's
// worker threads were no faster (one job covers the window) and doubled the memory. Tools_test.cpp
// fails when the library stops finding the whole original.
constexpr int kLevel = 9;
constexpr int kLevelWithoutOriginal = 18;
constexpr int kLargeTableFromWindowLog = 25;
constexpr int kTableLogMax = 26;
constexpr int kLongDistanceMinMatch = 4096;
constexpr int kLongDistanceSampleLog = 9;  // one candidate in about 2^9 bytes

constexpr size_t kBlockHeaderSize = 3;  // last-block bit, type (2 bits), size (21 bits), little-endian

}  // namespace

int PatchWindowLog(uint64_t originalSize, uint64_t inputSize) {
    const uint64_t reach = originalSize + inputSize;
    int log = ZSTD_WINDOWLOG_MIN;
    while (log < ZSTD_WINDOWLOG_MAX && (uint64_t{1} << log) < reach) ++log;
    return log;
}

CodecStatus CompressAgainst(const uint8_t* original, size_t originalSize, const uint8_t* input,
                            size_t inputSize, const FrameSink& sink) {
    CCtxPtr cctx(ZSTD_createCCtx());
    if (!cctx) return CodecStatus::OutOfMemory;
    const int windowLog = PatchWindowLog(originalSize, inputSize);
    const int hashLog =
        originalSize && windowLog >= kLargeTableFromWindowLog ? std::min(windowLog - 2, kTableLogMax) : 0;
    const size_t setup[] = {
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel,
                               originalSize ? kLevel : kLevelWithoutOriginal),
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog),
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_hashLog, hashLog),  // 0: the level's own
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, ZSTD_ps_enable),
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_ldmMinMatch, kLongDistanceMinMatch),
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_ldmHashRateLog, kLongDistanceSampleLog),
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 0),
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1),
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_stableInBuffer, 1),
        ZSTD_CCtx_setPledgedSrcSize(cctx.get(), inputSize),
        ZSTD_CCtx_refPrefix(cctx.get(), originalSize ? original : nullptr, originalSize),
    };
    for (size_t r : setup)
        if (ZSTD_isError(r)) return CompressError(r);

    const size_t chunk = ZSTD_CStreamOutSize();
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk]);
    if (!buffer) return CodecStatus::OutOfMemory;
    ZSTD_inBuffer in{input, inputSize, 0};
    for (;;) {
        ZSTD_outBuffer out{buffer.get(), chunk, 0};
        const size_t left = ZSTD_compressStream2(cctx.get(), &out, &in, ZSTD_e_end);
        if (ZSTD_isError(left)) return CompressError(left);
        if (out.pos && !sink(buffer.get(), out.pos)) return CodecStatus::SinkFailed;
        if (left == 0) return CodecStatus::Ok;
    }
}

CodecStatus CheckFrame(const uint8_t* frame, size_t frameSize, uint64_t contentSize) {
    // Exactly one frame, stating the expected size; skippable frames and trailing bytes are refused.
    if (frameSize < ZSTD_FRAMEHEADERSIZE_PREFIX(ZSTD_f_zstd1) || ZSTD_isSkippableFrame(frame, frameSize))
        return CodecStatus::CorruptFrame;
    const size_t frameLength = ZSTD_findFrameCompressedSize(frame, frameSize);
    if (ZSTD_isError(frameLength) || frameLength != frameSize) return CodecStatus::CorruptFrame;
    ZSTD_frameHeader header;
    if (ZSTD_getFrameHeader(&header, frame, frameSize) != 0 || header.frameType != ZSTD_frame ||
        header.frameContentSize != contentSize)
        return CodecStatus::CorruptFrame;

    // What the blocks can give at most: a raw or RLE block its stated size, a compressed block one
    // block's worth. ZSTD_findFrameCompressedSize has walked these headers within the frame already.
    uint64_t bound = 0;
    size_t at = header.headerSize;
    for (;;) {
        if (frameSize - at < kBlockHeaderSize) return CodecStatus::CorruptFrame;
        const uint32_t blockHeader = frame[at] | (frame[at + 1] << 8) | (static_cast<uint32_t>(frame[at + 2]) << 16);
        at += kBlockHeaderSize;
        const bool last = blockHeader & 1;
        const uint32_t type = (blockHeader >> 1) & 3;
        const size_t size = blockHeader >> 3;
        const size_t stored = type == 1 ? 1 : size;  // RLE: one byte repeated size times
        if (type == 3 || frameSize - at < stored) return CodecStatus::CorruptFrame;
        bound += type == 2 ? header.blockSizeMax : size;
        at += stored;
        if (last) break;
    }
    return bound >= contentSize ? CodecStatus::Ok : CodecStatus::CorruptFrame;
}

CodecStatus DecompressAgainst(const uint8_t* original, size_t originalSize, const uint8_t* frame,
                              size_t frameSize, uint8_t* output, size_t outputSize) {
    if (CheckFrame(frame, frameSize, outputSize) != CodecStatus::Ok) return CodecStatus::CorruptFrame;

    DCtxPtr dctx(ZSTD_createDCtx());
    if (!dctx) return CodecStatus::OutOfMemory;
    const size_t setup[] = {
        ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, PatchWindowLog(originalSize, outputSize)),
        ZSTD_DCtx_refPrefix(dctx.get(), originalSize ? original : nullptr, originalSize),
    };
    for (size_t r : setup)
        if (ZSTD_isError(r))
            return ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation ? CodecStatus::OutOfMemory
                                                                          : CodecStatus::CorruptFrame;
    const size_t written = ZSTD_decompressDCtx(dctx.get(), output, outputSize, frame, frameSize);
    if (ZSTD_isError(written)) {
        return ZSTD_getErrorCode(written) == ZSTD_error_memory_allocation ? CodecStatus::OutOfMemory
                                                                          : CodecStatus::CorruptFrame;
    }
    return written == outputSize ? CodecStatus::Ok : CodecStatus::CorruptFrame;
}

}  // namespace JojoDiff
