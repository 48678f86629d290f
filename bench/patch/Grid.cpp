#include "bench/patch/Grid.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "bench/patch/Corpus.h"
#include "bench/patch/Files.h"
#include "bench/patch/Random.h"

namespace PatchBench {

namespace {

namespace fs = std::filesystem;

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;
// The end of the text is kept for the bytes an edit adds, so that they are new to the original.
constexpr size_t kFreshTail = 8 * kMiB;
constexpr size_t kMaxSize = 64 * kMiB;
constexpr size_t kBlockOfFrame = 128 * kKiB;

const char* const kKinds[] = {"incompressible", "code", "text"};
const char* const kEdits[] = {"few", "insert", "moved", "same", "empty"};
// 4 to 8 MiB: where a match table too small for the pair used to lose the original.
const size_t kSizes[] = {64 * kKiB, 512 * kKiB, 2 * kMiB, 4089446,   4613734,   5138022,   5767168,
                         6291456,   7025459,    8074035,  12 * kMiB, 20 * kMiB, 32 * kMiB, kMaxSize};

uint64_t SeedOf(const std::string& name) {  // FNV-1a
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// The Boost headers in path order, joined until there is enough for the largest pair and its tail.
bool ReadText(std::string& text) {
    std::vector<std::string> headers;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/include/boost",
                                                    fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".hpp" && it->is_regular_file(ec))
            headers.push_back(it->path().string());
    }
    std::sort(headers.begin(), headers.end());
    std::string one;
    for (const std::string& header : headers) {
        if (!ReadAll(header, one)) return false;
        text += one;
        if (text.size() >= kMaxSize + 2 * kFreshTail) return true;
    }
    fprintf(stderr,
            "the Boost headers hold %zu bytes, too few for the grid (install libboost-dev: scripts/deps)\n",
            text.size());
    return false;
}

// source: what originals are cut from; fresh: what edits add (the end of source for text).
bool ReadSources(const std::string& kind, std::string& source, std::string& fresh) {
    if (kind == "text") {
        if (!ReadText(source)) return false;
        fresh = source.substr(source.size() - kFreshTail);
        source.resize(source.size() - kFreshTail);
        return true;
    }
    // The code an edit adds: gcc's compiler proper (scripts/deps installs build-essential).
    const std::string library = SystemLibrary("libLLVM-14.so.1"),
                      compiler = FirstMatch("/usr/lib/gcc/*/*/cc1");
    if (!ReadAll(library, source) || source.size() < kMaxSize) {
        fprintf(stderr, "%s is missing or too small (install libllvm14: scripts/deps)\n", library.c_str());
        return false;
    }
    if (compiler.empty() || !ReadAll(compiler, fresh) || fresh.size() < kMiB) {
        fprintf(stderr, "gcc's cc1 is missing under /usr/lib/gcc (install build-essential: scripts/deps)\n");
        return false;
    }
    return true;
}

}  // namespace

std::vector<GridPair> GridPairs() {
    std::vector<GridPair> pairs;
    for (size_t size : kSizes) {
        const int draws = size > 4 * kMiB && size <= 8 * kMiB ? 2 : 1;
        for (const char* kind : kKinds)
            for (int draw = 0; draw < draws; ++draw)
                for (const char* edit : kEdits)
                    pairs.push_back({std::string(kind) + "-" + std::to_string(size) + "-" + edit + "-" +
                                         std::to_string(draw),
                                     kind, size, edit, draw});
    }
    return pairs;
}

bool BuildGridPair(const std::string& name, const std::string& oldPath, const std::string& newPath) {
    const auto all = GridPairs();
    const auto it =
        std::find_if(all.begin(), all.end(), [&name](const GridPair& p) { return p.name == name; });
    if (it == all.end()) {
        fprintf(stderr, "no grid pair named %s\n", name.c_str());
        return false;
    }
    const GridPair& pair = *it;
    // The original depends on kind, size and draw only, so that every edit starts from the same one.
    Random r(SeedOf(pair.kind + std::to_string(pair.size) + "/" + std::to_string(pair.draw)));
    std::string source, added;
    if (pair.kind != "incompressible" && !ReadSources(pair.kind, source, added)) return false;
    // size bytes from a seeded place of from (seeded bytes when there is none).
    const auto slice = [&r](const std::string& from, size_t size) {
        return from.empty() ? r.Bytes(size) : from.substr(r.Below(from.size() - size + 1), size);
    };
    std::string original = slice(source, pair.size), updated = original;
    if (pair.edit == "few") {
        updated.replace(pair.size / 2, 18, "level 7 redesigned");
    } else if (pair.edit == "insert") {
        updated.insert(pair.size / 3, slice(added, 4 * kKiB));
        updated += slice(added, 64 * kKiB);
    } else if (pair.edit == "moved") {
        const size_t block = std::max(4 * kKiB, std::min(256 * kKiB, pair.size / 16));
        std::vector<std::pair<size_t, size_t>> blocks;
        for (size_t at = 0; at < pair.size; at += block)
            blocks.emplace_back(at, std::min(block, pair.size - at));
        for (size_t i = blocks.size(); i > 1; --i) std::swap(blocks[i - 1], blocks[r.Below(i)]);
        updated.clear();
        for (const auto& [at, length] : blocks) updated.append(original, at, length);
    } else if (pair.edit == "empty") {
        original.clear();
    }
    return WriteAll(oldPath, original) && WriteAll(newPath, updated);
}

size_t FrameFloor(size_t newSize) {
    return 48 + 14 + (newSize + kBlockOfFrame - 1) / kBlockOfFrame * 14;
}

}  // namespace PatchBench
