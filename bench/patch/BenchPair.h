#pragma once
// The file pair of the patch benchmark: a binary-like original and a new version of it.
//
// MakeOriginal gives about size bytes mixing what program and data files hold: machine-code-like
// runs of a small skewed vocabulary, tables of small numbers, runs of path strings and blocks that
// look compressed. MakeNewVersion changes about 2% of the bytes in short scattered runs, inserts
// four blocks and removes four.
//
// MakeBlobs gives about size bytes of already-compressed assets (incompressible blocks of 16 KiB to
// 1 MiB, one after another); MakeBlobNewVersion replaces about 5% of the assets with new bytes,
// drops about 2.5% and inserts about 2.5% new ones, keeping the order of the rest.
// All are pure functions of their arguments (same seed, same bytes), as is Random (splitmix64:
// small, fast and the same on every machine).
#include <cstddef>
#include <cstdint>
#include <string>

namespace PatchBench {

class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t n) { return Next() % n; }
    uint64_t Between(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }
    std::string Bytes(size_t n) {  // incompressible
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(Next());
        return s;
    }

private:
    uint64_t m_state;
};

std::string MakeOriginal(size_t size, uint64_t seed);
std::string MakeNewVersion(const std::string& original, uint64_t seed);
std::string MakeBlobs(size_t size, uint64_t seed);
std::string MakeBlobNewVersion(const std::string& original, uint64_t seed);

}  // namespace PatchBench
