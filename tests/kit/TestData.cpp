/*
 * Deterministic generators: each call seeds its own Mersenne Twister from the seed argument, so
 * the output depends only on the arguments and no state is shared between calls.
 */
#include "tests/kit/TestData.h"

#include <random>

namespace QuorTest {

std::string RandomBytes(size_t size, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    size_t i = 0;
    while (i < size) {
        uint64_t value = generator();
        // Each 64-bit draw supplies up to 8 bytes, lowest byte first; size 10 uses two draws,
        // taking only the low two bytes of the second.
        for (int b = 0; b < 8 && i < size; ++b, ++i) bytes[i] = static_cast<char>(value >> (8 * b));
    }
    return bytes;
}

std::string SymbolBytes(size_t size, uint64_t seed, const std::string& symbols) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    // Requires non-empty symbols, since the index is a modulo by its size.
    for (char& byte : bytes) byte = symbols[generator() % symbols.size()];
    return bytes;
}

std::string ProgramBytes(size_t size, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        const uint64_t value = generator();
        // One draw per byte. A draw divisible by 5 contributes its bits 8..15. Otherwise the byte
        // is (i/16)&0x3F: bytes 0–15 are 0, bytes 16–31 are 1, and the pattern wraps to 0 after
        // 1024 bytes.
        bytes[i] = static_cast<char>(value % 5 == 0 ? value >> 8 : (i / 16) & 0x3F);
    }
    return bytes;
}

std::string TextBytes(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"release", "manifest", "archive", "progress", "folder",
                                         "update",  "install",  "patch",   "version",  "file"};
    std::mt19937 generator(seed);
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        text += kWords[generator() % 10];
        text += (generator() % 8 == 0) ? '\n' : ' ';
        if (generator() % 5 == 0) text += std::to_string(generator() % 100000) + ' ';
    }
    // The loop can overshoot by a word, a separator and a number; resize cuts to exactly size,
    // possibly mid-word, so a shorter call is a prefix of a longer one.
    text.resize(size);
    return text;
}

}  // namespace QuorTest
