#pragma once
// Helpers shared by the benchmark programs: a monotonic clock in seconds, the min and median of
// rounds, the machine's load averages, a failed run's message, incompressible bytes (xorshift
// output, the same bytes for the same seed) in memory and as a large file, and the sizes of a
// solution's mix of files. Header-only: the benchmarks include it without a library of their own.
// Reentrant.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace QuorBench {

// Seconds on the steady clock (only differences mean anything).
inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The median and the least of a non-empty list of figures.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
inline double Min(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// The machine's 1, 5 and 15 minute load averages as /proc/loadavg gives them (the machine is shared).
inline std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Prints what failed on stderr; 1, the exit status of a failed run.
inline int Fail(const std::string& what) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    return 1;
}

// `size` bytes of xorshift output from `state`, which moves on (the same bytes for the same state).
inline std::string XorshiftBytes(size_t size, uint64_t& state) {
    std::string bytes(size, '\0');
    for (size_t k = 0; k < size; k += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (size_t b = 0; b < 8 && k + b < size; ++b) bytes[k + b] = static_cast<char>(state >> (8 * b));
    }
    return bytes;
}

// The sizes of `count` files of about `total` bytes in all, spread over a factor of 300 (the mix
// of a solution's deploy files: a few KiB to about 1.5 MiB for 523 files of 46 MiB), each at least 1.
inline std::vector<size_t> SpreadSizes(size_t count, uint64_t total) {
    const auto weight = [](size_t i) { return 1.0 + static_cast<double>((i * 7919) % 300); };
    double weights = 0;
    for (size_t i = 0; i < count; ++i) weights += weight(i);
    std::vector<size_t> sizes;
    for (size_t i = 0; i < count; ++i)
        sizes.push_back(
            std::max<size_t>(1, static_cast<size_t>(static_cast<double>(total) * weight(i) / weights)));
    return sizes;
}

// Writes size bytes (rounded up to whole MiB) of xorshift output to path; true when all were
// written and the file closed.
inline bool MakeXorshiftFile(const std::string& path, uint64_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<uint64_t> block(1 << 17);  // 1 MiB of xorshift output
    uint64_t x = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (uint64_t written = 0; ok && written < size; written += block.size() * 8) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        ok = fwrite(block.data(), 8, block.size(), f) == block.size();
    }
    return fclose(f) == 0 && ok;
}

// The words of a profiler's command given in an environment variable (split at spaces, the first a
// full path), "%s" in a word replaced by label; none when the variable is unset or empty.
inline std::vector<std::string> WrapWords(const char* variable, const std::string& label) {
    std::vector<std::string> words;
    const char* wrap = std::getenv(variable);
    if (!wrap) return words;
    std::string word;
    for (const char* c = wrap;; ++c) {
        if (*c && *c != ' ') {
            word += *c;
            continue;
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (!*c) break;
    }
    for (std::string& w : words)
        if (const size_t at = w.find("%s"); at != std::string::npos) w.replace(at, 2, label);
    return words;
}

}  // namespace QuorBench
