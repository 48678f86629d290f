/*
 * Builds compressed-format streams by hand: the plain bytes are framed as zlib stored blocks with
 * an Adler-32 trailer, or as LZMA2 uncompressed chunks behind a property byte and size header.
 */
#include "tests/kit/UncompressedStreams.h"

#include <algorithm>
#include <cstdint>

namespace QuorTest {

std::string ZlibStoredStream(const std::string& plain) {
    std::string stream = "\x78\x01";
    // Adler-32 per RFC 1950: a starts at 1, both sums are taken modulo 65521, and the result is
    // written big-endian after the last block.
    uint32_t a = 1, b = 0;
    for (const unsigned char c : plain) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    size_t at = 0;
    // A do-while, so empty input still gets one final empty block (11 bytes in all); 70000 bytes
    // make blocks of 65535 and 4465, and only the second sets BFINAL.
    do {
        const size_t n = std::min<size_t>(65535, plain.size() - at);
        stream += static_cast<char>(at + n == plain.size() ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        // LEN, then its one's complement NLEN, each little-endian.
        for (const uint16_t v : {static_cast<uint16_t>(n), static_cast<uint16_t>(~n)}) {
            stream += static_cast<char>(v & 0xFF);
            stream += static_cast<char>(v >> 8);
        }
        stream.append(plain, at, n);
        at += n;
    } while (at < plain.size());
    const uint32_t adler = (b << 16) | a;
    for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((adler >> shift) & 0xFF);
    return stream;
}

std::string LzmaUncompressedContainer(const std::string& plain) {
    std::string container(1, '\x16');  // a dictionary of 8 MiB, as the encoder's default preset
    // The uncompressed size as eight little-endian bytes.
    for (int shift = 0; shift < 64; shift += 8)
        container += static_cast<char>((static_cast<uint64_t>(plain.size()) >> shift) & 0xFF);
    for (size_t at = 0; at < plain.size();) {
        const size_t n = std::min<size_t>(65536, plain.size() - at);
        container += static_cast<char>(at == 0 ? 0x01 : 0x02);  // uncompressed; the first resets the dictionary
        // The chunk size minus one, big-endian: 65536 bytes give 0xFF 0xFF. Empty input writes no
        // chunks, only header and end marker (10 bytes).
        container += static_cast<char>((n - 1) >> 8);
        container += static_cast<char>((n - 1) & 0xFF);
        container.append(plain, at, n);
        at += n;
    }
    container += '\0';  // end marker
    return container;
}

}  // namespace QuorTest
