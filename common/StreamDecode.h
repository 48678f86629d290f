#pragma once
// Decoding a compressed file straight into a byte writer, for callers that place, hash or check
// the bytes as they come (one pass over the output, no second file): a zlib stream (RFC 1950) or
// the LZMA2 container of stored files (LzmaContainer.h). DecodeFile decodes the stream a file
// begins with; DecodeWhole judges a copy that must be one whole stream and nothing else.
//
// The decoded size is known from outside (a release manifest): output past it is refused before it
// reaches the writer, and a stream that ends short of it fails, so a hostile source never makes
// the writer take more than `size` bytes. Results: S_OK when the stream ended whole after exactly
// `size` bytes; E_FAIL after one ERROR line otherwise (the source cannot be opened or read, a
// corrupt or truncated stream, another size, a writer that took fewer bytes than it was given);
// E_ABORT when the caller's cancellation flag was found set between two reads or writes (at most
// 256 KiB apart), logged as such. The writer may have taken part of the output before a failure.
// Reentrant: the two 256 KiB buffers belong to the calling thread and are kept for its life.
#include <cstdint>
#include <string>

#include "common/Codec.h"
#include "common/LzmaContainer.h"
#include "foundation/Types.h"

namespace Quor::Common::StreamDecode {

HRESULT DecodeFile(const std::string& sourcePath, Codec codec, uint64_t size, LzmaContainer::IByteWriter& out);

// Stands for the rest of the file as DecodeWhole's length.
constexpr uint64_t kToEnd = UINT64_MAX;

// The same over `length` bytes at `offset` of the open file fd (kToEnd: up to its end), which must
// be one whole stream and nothing else: a stream that ends before its end (a zlib stream without
// its trailer, an LZMA2 stream without its end marker) fails as a corrupt one does, and so do
// bytes that follow its end within `length`. The file is read where it lies (pread): its position
// is not used. name says which copy it is, for the log. cancel: the caller's cancellation flag
// (null: none).
HRESULT DecodeWhole(int fd, const std::string& name, uint64_t offset, uint64_t length, Codec codec, uint64_t size,
                    LzmaContainer::IByteWriter& out, const signed char* cancel = nullptr);

}  // namespace Quor::Common::StreamDecode
