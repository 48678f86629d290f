/*
 * Builds synthetic old and new files for the patch benchmark from a seeded Random, so each result
 * depends only on its size and seed arguments. MakeOriginal mixes chunks of four kinds of content,
 * and MakeNewVersion edits a copy with scattered byte runs, inserted blocks and erased blocks.
 * MakeBlobs and MakeBlobNewVersion model a store of incompressible assets in which most assets are
 * kept whole and a few are rebuilt, dropped or added.
 */
#include "bench/patch/BenchPair.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/patch/Random.h"

namespace PatchBench {

std::string MakeOriginal(size_t size, uint64_t seed) {
    Random r(seed);
    std::vector<std::string> vocabulary(600);
    for (auto& word : vocabulary) word = r.Bytes(r.Between(2, 8));
    std::string out;
    // The loop stops only after the size is passed, so the extra room covers one chunk's
    // overshoot; the largest chunk is a blob of up to 65536 bytes.
    out.reserve(size + 70000);
    char text[64];
    while (out.size() < size) {
        const uint64_t kind = r.Below(100);
        if (kind < 50) {  // code: a few words are very common, most are rare
            for (int i = 0; i < 2000; ++i) {
                const uint64_t a = r.Below(600), b = r.Below(600);
                // The product of two draws below 600, divided by 600, skews toward low indices:
                // every pair with a*b < 600 (for example 10 and 30) picks word 0.
                out += vocabulary[(a * b) / 600];
            }
        } else if (kind < 70) {  // tables of small numbers
            for (int i = 0; i < 4000; ++i) {
                const uint32_t v = static_cast<uint32_t>(r.Below(301));
                // Stores the value as four little-endian bytes; since it is at most 300, the top
                // two bytes are always zero.
                for (int k = 0; k < 4; ++k) out += static_cast<char>(v >> (8 * k));
            }
        } else if (kind < 85) {  // strings
            for (int i = 0; i < 300; ++i) {
                const int n = snprintf(text, sizeof text, "resource/%05u/texture_%u.dds",
                                       static_cast<unsigned>(r.Below(100000)), static_cast<unsigned>(r.Below(1000)));
                // snprintf's count excludes the terminator, so n + 1 also appends the NUL that
                // ends each string.
                out.append(text, static_cast<size_t>(n) + 1);
            }
        } else {  // compressed data
            out += r.Bytes(r.Between(4096, 65536));
        }
    }
    // Cuts the last chunk's overshoot so the result is exactly size bytes.
    out.resize(size);
    return out;
}

std::string MakeNewVersion(const std::string& original, uint64_t seed) {
    Random r(seed);
    std::string s = original;
    // The edits below draw positions from s.size() - 8, which would wrap around for a tiny string.
    if (s.size() < 1024) return s + "x";
    // Short runs of 1 to 7 changed bytes, 4 on average: 2% of the bytes in all.
    for (size_t i = 0, n = s.size() / 200; i < n; ++i) {
        // Since at is below size - 8 and a run is at most 7 bytes, every write stays inside the
        // string.
        const size_t at = r.Below(s.size() - 8);
        for (uint64_t k = 0, run = r.Between(1, 7); k < run; ++k) s[at + k] = static_cast<char>(r.Next());
    }
    for (int i = 0; i < 4; ++i) s.insert(r.Below(s.size()), r.Bytes(r.Between(10000, 200000)));
    for (int i = 0; i < 4; ++i) {
        const size_t at = r.Below(s.size() / 2);
        // erase clamps the count to the bytes left, so an erase near the end just shortens the
        // string.
        s.erase(at, r.Between(10000, 200000));
    }
    return s;
}

namespace {
// Bounds of an asset's size: 16 KiB to 1 MiB.
constexpr uint64_t kBlobMin = 16u << 10;
constexpr uint64_t kBlobMax = 1u << 20;
}  // namespace

std::string MakeBlobs(size_t size, uint64_t seed) {
    Random r(seed);
    std::string out;
    out.reserve(size + kBlobMax);
    while (out.size() < size) out += r.Bytes(r.Between(kBlobMin, kBlobMax));
    return out;
}

std::string MakeBlobNewVersion(const std::string& original, uint64_t seed) {
    // The new version walks the original in pieces of asset size; each piece is one asset's fate.
    Random r(seed);
    std::string s;
    s.reserve(original.size() + original.size() / 10);
    for (size_t at = 0; at < original.size();) {
        // The last piece is clamped to what remains of the original.
        const size_t length = std::min<size_t>(original.size() - at, r.Between(kBlobMin, kBlobMax));
        // Per mille: below 50 (5%) the asset is rebuilt, 50 to 74 (2.5%) it is dropped, and the
        // rest (92.5%) is kept.
        const uint64_t fate = r.Below(1000);
        if (fate < 50) s += r.Bytes(length);                       // rebuilt asset
        else if (fate >= 75) s.append(original, at, length);       // kept (or dropped: 50..74)
        if (r.Below(1000) < 25) s += r.Bytes(r.Between(kBlobMin, kBlobMax));  // a new asset
        at += length;
    }
    return s;
}

}  // namespace PatchBench
