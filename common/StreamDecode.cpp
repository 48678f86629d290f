/*
 * Decodes a zlib stream or an LZMA2 container of known decoded size into an IByteWriter, from a
 * file by path (DecodeFile) or from a byte range of an open descriptor (DecodeWhole). Both go
 * through Decode, which picks Inflate or Unpack; each returns its failure text or null, which
 * Decoded turns into S_OK or a logged E_FAIL. DecodeWhole also requires that nothing follows the
 * stream in its range. It wraps reader and writer so that a set cancellation flag stops both and
 * the call returns E_ABORT.
 */
#include "common/StreamDecode.h"

#include <cerrno>
#include <memory>
#include <string>

#include "common/CompressionFiles.h"
#include "common/Log.h"
#include "common/LzmaAdapters.h"
#include "common/UniqueFile.h"
#include "foundation/CancelFlag.h"
#include "foundation/OsContext.h"
#include "foundation/ZStream.h"

namespace Quor::Common::StreamDecode {

namespace {

using Vorn::ZStream;

// Large steps: few reads, writes and hashing calls per file.
constexpr size_t kStep = 256 * 1024;

struct Buffers {
    std::unique_ptr<unsigned char[]> in{new unsigned char[kStep]};
    std::unique_ptr<unsigned char[]> out{new unsigned char[kStep]};
};

// Each thread gets its own Buffers on its first call and reuses them for every later Inflate on
// it, so files cost no allocation and threads share nothing.
Buffers& ThreadBuffers() {
    thread_local Buffers buffers;
    return buffers;
}

// Reads at most `length` bytes of fd from `offset` on (kToEnd: up to its end), each read filled
// unless the file ends; with a cancellation flag, one found set ends the reads and the writes.
class RangeReader final : public LzmaContainer::IByteReader {
public:
    RangeReader(int fd, uint64_t offset, uint64_t length, const signed char* cancel)
        : m_Fd(fd), m_At(offset), m_Left(length), m_Cancel(cancel) {}
    // Clamps the request to what remains of the range, then fills it with pread at m_At, retrying
    // on EINTR and stopping early only at end of file. E.g. with 100 bytes left, a kStep request
    // returns at most 100; 0 means nothing is left.
    int Read(void* data, size_t& size) override {
        if (Cancelled()) return LzmaContainer::kReadError;
        if (size > m_Left) size = static_cast<size_t>(m_Left);
        size_t done = 0;
        while (done < size) {
            const ssize_t got = Vorn::Os().files.PRead(m_Fd, static_cast<char*>(data) + done, size - done,
                                                       static_cast<off_t>(m_At + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return LzmaContainer::kReadError;
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        size = done;
        m_At += done;
        m_Left -= done;
        return LzmaContainer::kOk;
    }
    // Latches: once the flag is seen set, later calls stay true even if it is cleared, so writer
    // and DecodeWhole agree.
    bool Cancelled() {
        if (!m_Cancelled && Vorn::IsCancelSet(m_Cancel)) m_Cancelled = true;
        return m_Cancelled;
    }

private:
    int m_Fd;
    uint64_t m_At;
    uint64_t m_Left;
    const signed char* m_Cancel;
    bool m_Cancelled = false;
};

// Passes the decoded bytes on while the reader's cancellation flag is not set.
class WatchedWriter final : public LzmaContainer::IByteWriter {
public:
    WatchedWriter(LzmaContainer::IByteWriter& out, RangeReader& reader) : m_Out(out), m_Reader(reader) {}
    size_t Write(const void* data, size_t size) override {
        // Writing 0 bytes makes the write look failed to the decoder; DecodeWhole then finds the
        // flag latched and returns E_ABORT.
        return m_Reader.Cancelled() ? 0 : m_Out.Write(data, size);
    }

private:
    LzmaContainer::IByteWriter& m_Out;
    RangeReader& m_Reader;
};

constexpr const char* kTrailing = "bytes follow the end of the stream";

// The zlib stream of `in` into out; with `whole`, no byte may follow its end. The text of the
// failure, or null.
const char* Inflate(LzmaContainer::IByteReader& in, uint64_t size, LzmaContainer::IByteWriter& out,
                    bool whole) {
    Buffers& buffers = ThreadBuffers();
    ZStream stream;
    if (stream.InitInflate(ZStream::kZlibFormat) != ZStream::kOk) return "the decoder could not start";
    uint64_t produced = 0;
    int ret = ZStream::kOk;
    while (ret != ZStream::kStreamEnd) {
        size_t count = kStep;
        if (in.Read(buffers.in.get(), count) != LzmaContainer::kOk) return "the source could not be read";
        if (count == 0) return "the stream is truncated";
        stream.SetInput(buffers.in.get(), static_cast<uint32_t>(count));
        // A full output buffer means inflate may hold more for the same input, so it is called
        // again until output is left over or the stream ends.
        do {
            stream.SetOutput(buffers.out.get(), static_cast<uint32_t>(kStep));
            ret = stream.Inflate(ZStream::kNoFlush);
            // These codes are fatal; any other code continues the loops.
            if (ret == ZStream::kNeedDict || ret == ZStream::kDataError || ret == ZStream::kMemError ||
                ret == ZStream::kStreamError)
                return "the stream is corrupt";
            const size_t have = kStep - stream.AvailOut();
            // produced never exceeds size, so the subtraction cannot wrap; e.g. size 10, produced
            // 8 and have 5 fail before the excess is written.
            if (have > size - produced) return "the stream decodes to more bytes than expected";
            if (have && out.Write(buffers.out.get(), have) != have) return "the decoded bytes could not be written";
            produced += have;
        } while (stream.AvailOut() == 0 && ret != ZStream::kStreamEnd);
    }
    if (produced != size) return "the stream decodes to fewer bytes than expected";
    if (!whole) return nullptr;
    // Input left in the buffer after the stream end is trailing data; e.g. a 100-byte range whose
    // stream ends at byte 90 leaves 10 here.
    if (stream.AvailIn() != 0) return kTrailing;
    unsigned char next = 0;
    // A read of one more byte: any byte still in the source is trailing too, and 0 bytes means the
    // source ended with the stream.
    size_t count = 1;
    if (in.Read(&next, count) != LzmaContainer::kOk) return "the source could not be read";
    return count == 0 ? nullptr : kTrailing;
}

// The LZMA2 container of `in` into out; with `whole`, a container that ends with its end marker
// and nothing after it. The text of the failure, or null.
const char* Unpack(LzmaContainer::IByteReader& in, uint64_t size, LzmaContainer::IByteWriter& out,
                   bool whole) {
    uint64_t produced = 0;
    const int coded = whole ? LzmaContainer::DecodeWhole(in, &out, size, &produced)
                            : LzmaContainer::Decode(in, &out, &produced, size);
    if (coded == LzmaContainer::kWriteError) return "the decoded bytes could not be written";
    if (coded == LzmaContainer::kReadError) return "the source could not be read";
    if (coded == LzmaContainer::kTrailingData) return kTrailing;
    if (coded != LzmaContainer::kOk) return "the container is corrupt, truncated or of another size";
    return produced == size ? nullptr : "the container decodes to fewer bytes than expected";
}

const char* Decode(LzmaContainer::IByteReader& in, Codec codec, uint64_t size,
                   LzmaContainer::IByteWriter& out, bool whole) {
    return codec == Codec::kZlib ? Inflate(in, size, out, whole) : Unpack(in, size, out, whole);
}

// The result of a decode; a failure is logged under tag, with the range of name decoded (empty:
// the whole file).
HRESULT Decoded(const char* tag, const std::string& name, const std::string& range, const char* failure,
                uint64_t size) {
    // Nothing is logged on success. Otherwise, e.g. Failed to decode "x" (100 bytes at offset
    // 4096): the stream is truncated (expected 5000 bytes).
    if (!failure) return S_OK;
    QUOR_LOG_TAG(Log::ERROR, tag, "Failed to decode \"%s\"%s: %s (expected %llu bytes)", name.c_str(), range.c_str(),
                 failure, static_cast<unsigned long long>(size));
    return E_FAIL;
}

}  // namespace

HRESULT DecodeFile(const std::string& sourcePath, Codec codec, uint64_t size, LzmaContainer::IByteWriter& out) {
    QUOR_LOG(Log::VERBOSE, "%s, %s, %llu", sourcePath.c_str(), codec == Codec::kZlib ? "zlib" : "lzma2",
             static_cast<unsigned long long>(size));
    UniqueFile source;
    if (FAILED(CompressionFiles::OpenSource(__PRETTY_FUNCTION__, sourcePath, source))) return E_FAIL;
    LzmaContainer::FileReader reader(source.get());
    // whole is false here, so bytes after the stream in the file are not checked.
    return Decoded(__PRETTY_FUNCTION__, sourcePath, std::string(), Decode(reader, codec, size, out, false), size);
}

HRESULT DecodeWhole(int fd, const std::string& name, uint64_t offset, uint64_t length, Codec codec, uint64_t size,
                    LzmaContainer::IByteWriter& out, const signed char* cancel) {
    QUOR_LOG(Log::VERBOSE, "%s, %llu, %llu, %s, %llu", name.c_str(), static_cast<unsigned long long>(offset),
             static_cast<unsigned long long>(length), codec == Codec::kZlib ? "zlib" : "lzma2",
             static_cast<unsigned long long>(size));
    RangeReader reader(fd, offset, length, cancel);
    WatchedWriter watched(out, reader);
    const char* const failure = Decode(reader, codec, size, watched, true);
    // Checked only after a failure: a decode that succeeds returns S_OK even if the flag is set by
    // then. Any failure while the flag is set is reported as a cancellation warning, not an error.
    if (failure && reader.Cancelled()) {
        QUOR_LOG(Log::WARNING, "Cancelled while decoding \"%s\"", name.c_str());
        return E_ABORT;
    }
    const std::string range = length == kToEnd ? std::string()
                                                : " (" + std::to_string(length) + " bytes at offset " +
                                                      std::to_string(offset) + ")";
    return Decoded(__PRETTY_FUNCTION__, name, range, failure, size);
}

}  // namespace Quor::Common::StreamDecode
