#pragma once
// Reproducible test contents from a seeded generator: incompressible bytes, bytes drawn from a
// few symbols, bytes shaped like program data, and compressible text (words and numbers in lines).
// Same arguments, same bytes; a longer call begins with the bytes of a shorter one of the same
// seed. Thread-safe (no shared state).
#include <cstddef>
#include <cstdint>
#include <string>

namespace QuorTest {

// Every byte value alike: does not compress.
std::string RandomBytes(size_t size, uint64_t seed = 1);
// Each byte one of `symbols` (not empty), alike: compresses a little, differs everywhere.
std::string SymbolBytes(size_t size, uint64_t seed, const std::string& symbols);
// Like program data: runs of slowly rising values with a random byte in about every fifth place;
// compresses somewhat, and a few edits make a small binary patch.
std::string ProgramBytes(size_t size, uint64_t seed);
std::string TextBytes(size_t size, uint32_t seed = 1);

}  // namespace QuorTest
