#pragma once
// Helpers shared by the benchmark programs: a monotonic clock in seconds, the min and median of
// rounds, the machine's load averages, and a large file of incompressible bytes (xorshift output,
// the same bytes for the same size). Header-only: the
// benchmarks include it without a library of their own. Reentrant.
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
