/*
 * Runs the zlib stream loops behind ZLibHelper: it deflates one file into another, and it inflates
 * a file into a file, a file into a growing malloc block, or a memory buffer into one. Each loop
 * feeds CHUNK-sized input pieces to a ZStream and drains its output until the stream reports its
 * end. The malloc loops write straight into the Block's free space, which doubles as it fills and
 * never passes its limit. Results are ZStream codes: kOk only when the stream reached its end,
 * kErrno for a failed read or write, and a data error for a stream that ends short or outgrows its
 * limit.
 */
#include "common/ZPipe.h"

#include <cstdlib>
#include <cstring>

#include "foundation/OsContext.h"
#include "foundation/ZStream.h"

namespace Quor::Common::ZLibHelper {

using Vorn::ZStream;

namespace {

// The growing output block of the malloc loops; it never grows past limit (at most kMaxOutput).
struct Block {
    // These are references to the caller's pointer, size and capacity, so every growth is seen by
    // the loop and by the caller's out parameters at once.
    unsigned char*& data;
    size_t& size;
    size_t& capacity;
    size_t limit = kMaxOutput;

    // Makes room for `needed` more bytes: the first block gets `first` bytes (at least needed),
    // later the capacity doubles until they fit, both held at limit. False when out of memory or
    // past limit.
    bool Reserve(size_t needed, size_t first) {
        // The test is a subtraction so that size + needed cannot overflow; size never exceeds
        // limit, so limit - size does not wrap.
        if (needed > limit - size) return false;
        if (size + needed <= capacity) return true;
        // An empty block starts at first, or at needed when that is larger; an existing one
        // doubles from its capacity. Example: a full block of 100 with needed 50 grows to 200, and
        // an empty one with first 0 and needed 300 becomes 300.
        size_t grown = data ? capacity : (first > needed ? first : needed);
        while (grown < size + needed) grown = grown > limit / 2 ? limit : grown * 2;
        if (grown > limit) grown = limit;
        // Asking for one byte avoids a realloc of size zero; on failure the old block stays as it
        // was, still held by the caller.
        void* block = realloc(data, grown ? grown : 1);
        if (!block) return false;
        data = static_cast<unsigned char*>(block);
        capacity = grown;
        return true;
    }
};

// One inflate step's result as the loops report it.
int InflateResult(int ret) { return ret == ZStream::kNeedDict ? ZStream::kDataError : ret; }
// Only these results end a loop at once; any other result, such as a step that made no progress,
// is left to the loops' own tests.
bool IsFailure(int ret) {
    return ret == ZStream::kDataError || ret == ZStream::kMemError || ret == ZStream::kStreamError;
}

}  // namespace

// Reads until end of file and asks for kFinish with the last piece, so the trailer is written only
// once all input is in; each piece is drained until deflate leaves output space free.
int zpipe_def(FILE* source, FILE* dest, int level) {
    ZStream stream;
    int ret = stream.InitDeflate(level);
    if (ret != ZStream::kOk) return ret;
    unsigned char in[CHUNK];
    unsigned char out[CHUNK];
    ZStream::Flush flush = ZStream::kNoFlush;
    do {
        const size_t count = Vorn::Os().files.FRead(in, 1, CHUNK, source);
        if (ferror(source)) return ZStream::kErrno;
        flush = feof(source) ? ZStream::kFinish : ZStream::kNoFlush;
        stream.SetInput(in, static_cast<uint32_t>(count));
        do {
            stream.SetOutput(out, CHUNK);
            ret = stream.Deflate(flush);
            if (ret == ZStream::kStreamError) return ret;
            const size_t have = CHUNK - stream.AvailOut();
            if (have && (Vorn::Os().files.FWrite(out, 1, have, dest) != have || ferror(dest)))
                return ZStream::kErrno;
        } while (stream.AvailOut() == 0);
    } while (flush != ZStream::kFinish);
    // A finish that never reported stream end counts as a stream error.
    return ret == ZStream::kStreamEnd ? ZStream::kOk : ZStream::kStreamError;
}

// written counts the bytes already in dest; a piece that would pass limit is refused before it is
// written, so dest keeps exactly the bytes before it.
int zpipe_inf(FILE* source, FILE* dest, uint64_t limit) {
    uint64_t written = 0;
    ZStream stream;
    int ret = stream.InitInflate(ZStream::kZlibFormat);
    if (ret != ZStream::kOk) return ret;
    unsigned char in[CHUNK];
    unsigned char out[CHUNK];
    do {
        const size_t count = Vorn::Os().files.FRead(in, 1, CHUNK, source);
        if (ferror(source)) return ZStream::kErrno;
        // When the source runs out before the stream ends, the loop stops and the final test
        // reports a data error.
        if (count == 0) break;
        stream.SetInput(in, static_cast<uint32_t>(count));
        do {
            stream.SetOutput(out, CHUNK);
            ret = InflateResult(stream.Inflate(ZStream::kNoFlush));
            if (IsFailure(ret)) return ret;
            const size_t have = CHUNK - stream.AvailOut();
            if (have > limit - written) return ZStream::kDataError;
            written += have;
            if (have && (Vorn::Os().files.FWrite(out, 1, have, dest) != have || ferror(dest)))
                return ZStream::kErrno;
        } while (stream.AvailOut() == 0);
    } while (ret != ZStream::kStreamEnd);
    return ret == ZStream::kStreamEnd ? ZStream::kOk : ZStream::kDataError;
}

// This loop takes no limit beyond kMaxOutput and starts the block at CHUNK bytes; data is not
// freed here, even on failure.
int zpipe_inf_to_malloc(FILE* source, unsigned char*& data, size_t& size, size_t& capacity) {
    data = nullptr;
    size = capacity = 0;
    Block block{data, size, capacity};
    ZStream stream;
    int ret = stream.InitInflate(ZStream::kZlibFormat);
    if (ret != ZStream::kOk) return ret;
    if (!block.Reserve(CHUNK, CHUNK)) return ZStream::kMemError;
    unsigned char in[CHUNK];
    do {
        const size_t count = Vorn::Os().files.FRead(in, 1, CHUNK, source);
        if (ferror(source)) return ZStream::kErrno;
        if (count == 0) break;
        stream.SetInput(in, static_cast<uint32_t>(count));
        do {
            // Inflates straight into the block's free space; a full block doubles first.
            if (capacity == size && !block.Reserve(CHUNK, CHUNK)) return ZStream::kMemError;
            // Inflate gets at most CHUNK bytes of output at a time, fewer when the block has less
            // room left.
            const size_t room = capacity - size < CHUNK ? capacity - size : CHUNK;
            stream.SetOutput(data + size, static_cast<uint32_t>(room));
            ret = InflateResult(stream.Inflate(ZStream::kNoFlush));
            if (IsFailure(ret)) return ret;
            size += room - stream.AvailOut();
        } while (stream.AvailOut() == 0 && ret != ZStream::kStreamEnd);
    } while (ret != ZStream::kStreamEnd);
    return ret == ZStream::kStreamEnd ? ZStream::kOk : ZStream::kDataError;
}

int zpipe_inf_from_mem_to_malloc(const unsigned char* source, size_t sourceLength, unsigned char*& data, size_t& size,
                                 size_t& capacity) {
    return zpipe_inf_from_mem_to_malloc(source, sourceLength, data, size, capacity, kMaxOutput);
}

// capacity comes in as the size hint and goes out as the block's size, and limit is clamped to
// kMaxOutput. With a hint equal to the decoded size, every byte is inflated straight into the
// first block and it never grows.
int zpipe_inf_from_mem_to_malloc(const unsigned char* source, size_t sourceLength, unsigned char*& data, size_t& size,
                                 size_t& capacity, size_t limit) {
    data = nullptr;
    size = 0;
    if (limit > kMaxOutput) limit = kMaxOutput;
    const size_t first = capacity < limit ? capacity : limit;
    capacity = 0;
    Block block{data, size, capacity, limit};
    ZStream stream;
    int ret = stream.InitInflate(ZStream::kZlibFormat);
    if (ret != ZStream::kOk) return ret;
    // A zero hint defers the block until the first decoded piece, whose size then sets it.
    if (first != 0 && !block.Reserve(first, first)) return ZStream::kMemError;
    unsigned char in[CHUNK];
    unsigned char out[CHUNK];
    size_t position = 0;
    // The loop stops at stream end, so bytes after it are ignored; input that runs out first ends
    // in a data error.
    while (position < sourceLength && ret != ZStream::kStreamEnd) {
        const size_t count = freadFromMemory(in, 1, CHUNK, source, sourceLength, position);
        position += count;
        stream.SetInput(in, static_cast<uint32_t>(count));
        do {
            if (capacity > size) {
                // Room in the block: inflate straight into it.
                const size_t room = capacity - size < CHUNK ? capacity - size : CHUNK;
                stream.SetOutput(data + size, static_cast<uint32_t>(room));
                ret = InflateResult(stream.Inflate(ZStream::kNoFlush));
                if (IsFailure(ret)) return ret;
                size += room - stream.AvailOut();
            } else {
                // No room: inflate a piece, then grow the block for it.
                stream.SetOutput(out, CHUNK);
                ret = InflateResult(stream.Inflate(ZStream::kNoFlush));
                if (IsFailure(ret)) return ret;
                const size_t have = CHUNK - stream.AvailOut();
                if (have) {
                    // The stream holds more than the caller said it may: refused before it grows.
                    if (have > limit - size) return ZStream::kDataError;
                    // Reserve(have, have) sizes a first block to the piece, or doubles an existing
                    // one until the piece fits.
                    if (!block.Reserve(have, have)) return ZStream::kMemError;
                    std::memcpy(data + size, out, have);
                    size += have;
                }
            }
        } while (stream.AvailOut() == 0 && ret != ZStream::kStreamEnd);
    }
    return ret == ZStream::kStreamEnd ? ZStream::kOk : ZStream::kDataError;
}

// Copies whole items from source at position, as fread does: sourceLength 10, position 7, itemSize
// 1 and itemCount 4 copy 3 items. A null source, a zero item size or a position at or past the end
// gives 0.
size_t freadFromMemory(void* destination, size_t itemSize, size_t itemCount, const unsigned char* source,
                       size_t sourceLength, size_t position) {
    if (itemSize == 0 || !source || position >= sourceLength) return 0;
    size_t items = (sourceLength - position) / itemSize;
    if (items > itemCount) items = itemCount;
    if (items) std::memcpy(destination, source + position, items * itemSize);
    return items;
}

}  // namespace Quor::Common::ZLibHelper
