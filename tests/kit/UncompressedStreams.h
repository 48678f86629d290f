#pragma once
// Sound compressed streams written without a compressor: the plain bytes in stored blocks (zlib,
// RFC 1950/1951) or uncompressed chunks (the LZMA2 container of stored files: property byte, size,
// chunks, end marker). Another encoder's form of the same content, of a length known in advance:
// a copy that decodes rightly and is not the byte form a compressor writes, or a stream that ends
// exactly where a reader's buffer does. Pure functions, thread-safe.
#include <cstddef>
#include <string>

namespace QuorTest {

// plain + 6 bytes (header, Adler-32) + 5 bytes for each stored block of up to 65535 bytes (one at
// least).
std::string ZlibStoredStream(const std::string& plain);
constexpr size_t ZlibStoredStreamSize(size_t plainSize) {
    return plainSize + 6 + 5 * (plainSize == 0 ? 1 : (plainSize + 65534) / 65535);
}

// plain + 9 bytes (header stating the size) + 3 bytes for each chunk of up to 65536 bytes + 1 (the
// end marker).
std::string LzmaUncompressedContainer(const std::string& plain);
constexpr size_t LzmaUncompressedContainerSize(size_t plainSize) {
    return plainSize + 10 + 3 * ((plainSize + 65535) / 65536);
}

}  // namespace QuorTest
