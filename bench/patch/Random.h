#pragma once
// The seeded generator of the patch benchmark's contents: splitmix64, small, fast and the same on
// every machine (same seed, same numbers). Not thread-safe; one per generation.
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

}  // namespace PatchBench
