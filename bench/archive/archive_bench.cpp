// Archive pairs, side by side with their peers (page cache warm, best of N rounds):
//
//   rewrite  adding one 1 MiB file to a pair of 1 GiB in 10,000 files and flushing, against
//            `cp` + `sync` of the 1 GiB data file (plain `cp` shown too; time and bytes written);
//   find     Manager::Find among 1,000 .. 100,000 stored paths (ns per look-up, and per log2 n),
//            against a std::map look-up with a case-insensitive order;
//   extract  ManagedFileHelper::ExtractFile of a stored 100 MiB file, against `cat file > copy`.
//
//   quor_bench_archive [rewrite|find|extract|all] [rounds]
//
// Ours and the peer take turns at going first. A failure is printed and ends the program with exit
// code 1 and no ratio. Works in a folder under $TMPDIR (or /tmp) and removes it at the end.
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveFileBuilder.h"
#include "archive/IArchiveMain.h"
#include "archive/ManagedFileHelper.h"
#include "common/Log.h"

// Passed to posix_spawnp so each child gets this program's environment, TMPDIR included.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Quor::FileSystem::Impl::ArchiveFileBuilder;

// Seconds of the steady clock as a double; only the difference between two calls means anything.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool MakeFile(const std::string& path, uint64_t size, uint64_t seed) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // One 1 MiB block of 2^17 words is refilled on each pass, and the last pass writes only what
    // is still needed. A file of 1 MiB + 8 bytes takes one full pass and then 8 bytes.
    std::vector<uint64_t> block(1 << 17);
    // The seed sets the start of a xorshift sequence, so equal seeds give equal bytes and the
    // seeds 1 to 4 used below give different files.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    bool ok = true;
    for (uint64_t written = 0; ok && written < size;) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size - written, block.size() * 8));
        ok = fwrite(block.data(), 1, n, f) == n;
        written += n;
    }
    // fclose runs even after a failed fwrite, so the stream is always closed; both steps must
    // succeed.
    return fclose(f) == 0 && ok;
}

// Runs a program with its standard output sent to `out` (or inherited when empty); true on exit 0.
bool Spawn(std::vector<std::string> args, const std::string& out = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptor 1 is opened on `out`, truncated first, so each call starts from an
    // empty output file.
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up on PATH, so the tools are named without a folder.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, or one that exits with a nonzero code, counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint64_t FileSize(const std::string& path) {
    struct stat st;
    // 0 when the file cannot be stat'ed, so a missing file adds nothing to the bytes reported for
    // the rewrite.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string PairIndex(const std::string& folder) {
    // The first entry ending in .zef that the listing yields; with several, which one comes back
    // depends on directory order. Empty when there is none.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".zef") return e.path().string();
    return {};
}

// Prints what failed in which round; false, so that a failure reads `return Failed(...)`.
bool Failed(const char* what, int round) {
    // Round -1 marks the set-up steps; rounds are printed counting from 1.
    if (round < 0) std::fprintf(stderr, "FAILED: %s (setting up)\n", what);
    else std::fprintf(stderr, "FAILED: %s (round %d)\n", what, round + 1);
    return false;
}

// ---- rewrite ------------------------------------------------------------------------------------

bool BenchRewrite(const std::string& work, int rounds) {
    constexpr uint64_t kPair = 1ull << 30;
    constexpr unsigned kFiles = 10000;
    const std::string folder = work + "/rewrite";
    fs::create_directories(folder);
    std::printf("rewrite: building a pair of %u files, 1 GiB ...\n", kFiles);
    const std::string big = work + "/big.bin";
    // Different seeds keep the added file's bytes unlike any stretch of big.bin.
    if (!MakeFile(big, kPair, 1) || !MakeFile(work + "/one_mib.bin", 1 << 20, 2)) return Failed("writing the content", -1);
    {
        // The builder lives only in this block, so it is destroyed before big.bin is removed
        // below.
        ArchiveFileBuilder builder(0);
        const uint64_t each = kPair / kFiles;
        for (unsigned i = 0; i < kFiles; ++i) {
            // Each file gets kPair / kFiles = 107,374 bytes, and the last takes the remainder:
            // 1,073,741,824 - 107,374 * 9,999 = 109,198 bytes.
            const uint64_t size = i + 1 == kFiles ? kPair - each * i : each;
            // Entry i names the stretch of big.bin at offset each * i. The paths spread over the
            // 100 folders dir0 to dir99.
            builder.AddStretch("data/dir" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin", big,
                               static_cast<unsigned>(each * i), static_cast<unsigned>(size));
        }
        // The index actually written is found again by listing the folder, not by this name.
        if (FAILED(builder.Write(folder + "/Archive_1.zef", nullptr))) return Failed("writing the pair", -1);
    }
    // The pair has been written by now, so its source is not needed any more.
    fs::remove(big);
    const std::string data = PairIndex(folder) + ".dat";
    // One read of the data file into the page cache, so the first round's cp does not wait on the
    // disk; its result is not checked.
    Spawn({"cat", data}, "/dev/null");  // warm

    // Starting values so large that the first round's times always replace them.
    double bestOurs = 1e30, bestCp = 1e30, bestCpSync = 1e30;
    uint64_t written = 0;
    for (int r = 0; r < rounds; ++r) {
        // Each step starts with no dirty pages left by the step before; ours and cp take turns at
        // going first.
        double cpTime = 0, cpSyncTime = 0, ourTime = 0;
        // cpTime measures cp alone, while cpSyncTime also includes the sync that writes the copy
        // to the disk. The sync before t0 flushes whatever the previous step left dirty.
        const auto copy = [&] {
            ::sync();
            const double t0 = Now();
            if (!Spawn({"cp", data, work + "/copy.bin"})) return Failed("cp of the data file", r);
            const double t1 = Now();
            ::sync();
            cpTime = t1 - t0;
            cpSyncTime = Now() - t0;
            fs::remove(work + "/copy.bin");
            return true;
        };
        // The timed span covers opening the pair, adding the file, flushing and tearing the
        // manager down.
        const auto ours = [&] {
            ::sync();
            const double t0 = Now();
            std::shared_ptr<Quor::FileSystem::IManager> manager;
            if (!Quor::FileSystem::Instance().CreateManager(manager, folder, "")) return Failed("opening the pair", r);
            const std::string source = work + "/one_mib.bin";
            // Each round adds under a new path: round0.bin, round1.bin and so on.
            const std::string path = "added/round" + std::to_string(r) + ".bin";
            if (!manager->Add(path, &source, nullptr) || !manager->WriteArchiveFiles(false, nullptr))
                return Failed("adding 1 MiB and flushing", r);
            // The manager is destroyed before the clock is read, so its teardown counts in
            // ourTime.
            manager.reset();
            ourTime = Now() - t0;
            return true;
        };
        // Even rounds copy first and odd rounds run ours first. A failure in either ends the
        // benchmark; the lambda has already printed it through Failed.
        if (r % 2 == 0 ? !(copy() && ours()) : !(ours() && copy())) return false;
        // The pair grows every round, so the size printed at the end is the one after the last
        // round.
        written = FileSize(PairIndex(folder)) + FileSize(PairIndex(folder) + ".dat");
        bestCp = std::min(bestCp, cpTime);
        bestCpSync = std::min(bestCpSync, cpSyncTime);
        bestOurs = std::min(bestOurs, ourTime);
        std::printf("round %d: cp %.2f s (with sync %.2f s), add 1 MiB + flush %.2f s\n", r + 1, cpTime, cpSyncTime,
                    ourTime);
    }
    std::printf("rewrite      pair of %u files, %.0f MiB; one 1 MiB file added per round\n", kFiles,
                static_cast<double>(kPair) / (1 << 20));
    // 1024 / seconds treats the copy as 1,024 MiB to give MiB/s.
    std::printf("cp 1 GiB     %.2f s (%.0f MiB/s), best of %d\n", bestCp, 1024 / bestCp, rounds);
    std::printf("cp + sync    %.2f s (the copy on the disk)\n", bestCpSync);
    std::printf("ours         %.2f s, %.1f MiB written (data and index, flushed to disk), best of %d\n", bestOurs,
                static_cast<double>(written) / (1 << 20), rounds);
    // Above 1 means our add and flush finished sooner than copying the data file and syncing it.
    std::printf("ratio        %.3f (cp + sync time / our time; goal vs cp + sync >= 1.0)\n", bestCpSync / bestOurs);
    std::printf("ratio        %.3f (cp time / our time; no goal: plain cp leaves its copy in the page cache)\n\n",
                bestCp / bestOurs);
    fs::remove_all(folder);
    return true;
}

// ---- find ---------------------------------------------------------------------------------------

struct NoCase {
    // strcasecmp orders the keys so that paths differing only in the case of letters compare
    // equal.
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

bool BenchFind(const std::string& work, int rounds) {
    const std::string tiny = work + "/tiny.bin";
    // Every entry below stores 8 bytes of this 1 MiB file, at offset i % 1000.
    if (!MakeFile(tiny, 1 << 20, 3)) return Failed("writing the content", -1);
    std::printf("find: look-ups of stored paths (random order)\n");
    std::printf("%10s %14s %16s %14s %8s\n", "entries", "ours ns/find", "ns per log2(n)", "map ns/find", "ratio");
    for (unsigned n : {1000u, 10000u, 100000u}) {
        const std::string folder = work + "/find" + std::to_string(n);
        fs::create_directories(folder);
        std::vector<std::string> paths;
        ArchiveFileBuilder builder(0);
        for (unsigned i = 0; i < n; ++i) {
            // Multiplying by 7919 spreads the numbers so the paths do not sort in the order they
            // are added. At 100,000 entries the largest product, 99,999 * 7,919 = 791,892,081,
            // still fits in unsigned, so all paths are distinct.
            paths.push_back("Data/Level" + std::to_string(i % 37) + "/Mesh_" + std::to_string(i * 7919u) + ".bin");
            builder.AddStretch(paths.back(), tiny, i % 1000, 8);
        }
        if (FAILED(builder.Write(folder + "/Archive_1.zef", nullptr))) return Failed("writing the pair", -1);
        std::map<std::string, unsigned, NoCase> peer;
        for (unsigned i = 0; i < n; ++i) peer.emplace(paths[i], i);
        std::vector<std::string> probes;  // copies in probe order: the harness reads them in sequence
        std::mt19937 random(7);
        // The fixed seed gives the same 200,000 probes to both sides in every round. Every probe
        // is a stored path, so peer.find below never yields end().
        for (int i = 0; i < 200000; ++i) probes.push_back(paths[random() % n]);

        std::shared_ptr<Quor::FileSystem::IManager> manager;
        if (!Quor::FileSystem::Instance().CreateManager(manager, folder, "")) return Failed("opening the pair", -1);
        double bestOurs = 1e30, bestPeer = 1e30;
        uint64_t sink = 0;
        for (int r = 0; r < rounds; ++r) {
            std::string name;
            uint32_t offset = 0, size = 0;
            const auto ours = [&] {
                const double t0 = Now();
                // A hit adds its offset and a miss adds 2^31, so each look-up's result feeds sink.
                for (const std::string& p : probes) sink += manager->Find(p, name, offset, size) ? offset : 1u << 31;
                bestOurs = std::min(bestOurs, Now() - t0);
            };
            const auto map = [&] {
                const double t0 = Now();
                for (const std::string& p : probes) sink += peer.find(p)->second;
                bestPeer = std::min(bestPeer, Now() - t0);
            };
            // The comma operator runs the left call first: ours leads in even rounds and the map
            // in odd ones.
            if (r % 2 == 0) ours(), map();
            else map(), ours();
        }
        if (sink >> 63) std::printf(" ");  // keep the loops
        // Best time per probe in ns; for example, 0.02 s for 200,000 probes gives 100 ns per find.
        const double ours = bestOurs * 1e9 / probes.size(), theirs = bestPeer * 1e9 / probes.size();
        std::printf("%10u %14.0f %16.1f %14.0f %8.2f\n", n, ours, ours / std::log2(n), theirs, theirs / ours);
        // The manager is closed before its folder is deleted.
        manager.reset();
        fs::remove_all(folder);
    }
    std::printf("(ratio: std::map time / our time; goal: ns per log2(n) flat, ratio vs std::map >= 1 at 100,000)\n\n");
    fs::remove(tiny);
    return true;
}

// ---- extract ------------------------------------------------------------------------------------

bool BenchExtract(const std::string& work, int rounds) {
    constexpr uint64_t kSize = 100ull << 20;
    const std::string root = work + "/QUOR";
    fs::create_directories(root + "/system");
    fs::create_directories(root + "/temp");
    const std::string cwd = fs::current_path().string();
    // The helper calls run with the working folder inside root/system; the old folder is restored
    // after Release.
    fs::current_path(root + "/system");
    const std::string source = work + "/hundred.bin";
    if (!MakeFile(source, kSize, 4)) return Failed("writing the content", -1);
    using namespace Quor::User::ManagedFileHelper;
    if (FAILED(AddFile("game", 0x01000000, "data/hundred.bin", source)) || FAILED(Flush(0))) return false;
    const std::string data = PairIndex(root + "/projects/game/filearchives/1.0.0.0") + ".dat";
    // Loads the stored data file into the page cache before the timed rounds.
    Spawn({"cat", data}, "/dev/null");

    double bestOurs = 1e30, bestCat = 1e30, bestRead = 1e30;
    for (int r = 0; r < rounds; ++r) {
        // Ours and cat take turns at going first; each starts with no dirty pages left by the other.
        const auto cat = [&] {
            ::sync();
            const double t0 = Now();
            // cat's output goes to a real file, so this side both reads and writes 100 MiB.
            if (!Spawn({"cat", source}, work + "/catcopy.bin")) return Failed("cat > copy", r);
            bestCat = std::min(bestCat, Now() - t0);
            return true;
        };
        const auto ours = [&] {
            ::sync();
            const double t0 = Now();
            if (FAILED(ExtractFile("game", 0x01000000, "data/hundred.bin", 0, work + "/extracted.bin")))
                return Failed("ExtractFile", r);
            bestOurs = std::min(bestOurs, Now() - t0);
            return true;
        };
        if (r % 2 == 0 ? !(cat() && ours()) : !(ours() && cat())) return false;
        // A plain read of the source to /dev/null, timed outside the alternation after both sides
        // and with no sync before it.
        const double t2 = Now();
        if (!Spawn({"cat", source}, "/dev/null")) return Failed("cat > /dev/null", r);
        bestRead = std::min(bestRead, Now() - t2);
        // Both copies are deleted so the next round writes new files.
        fs::remove(work + "/catcopy.bin");
        fs::remove(work + "/extracted.bin");
    }
    Release();
    fs::current_path(cwd);
    std::printf("extract      stored file of 100 MiB, flags 0\n");
    // 100 / seconds gives MiB/s for the 100 MiB file.
    std::printf("cat > /dev/null  %.0f MiB/s (best of %d)\n", 100 / bestRead, rounds);
    std::printf("cat > copy   %.0f MiB/s (read and write)\n", 100 / bestCat);
    std::printf("ours         %.0f MiB/s\n", 100 / bestOurs);
    // For example, cat > copy at 0.10 s and ours at 0.125 s give 0.8.
    std::printf("ratio        %.3f (ours / cat > copy; goal vs cat > copy >= 0.8)\n\n", bestCat / bestOurs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Quor::Log::SetLogLevel(Quor::Log::USER);
    const std::string which = argc > 1 ? argv[1] : "all";
    // At least one round; atoi returns 0 for text that is not a number, and that becomes 1.
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const char* tmp = getenv("TMPDIR");
    // The process id keeps concurrent runs in separate folders; an empty TMPDIR falls back to
    // /tmp.
    const std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor_bench_archive." + std::to_string(getpid());
    fs::create_directories(work);
    bool ok = true;
    // The order is find, extract, rewrite, and a failure skips the later ones. An unknown name
    // runs none of them and exits with 0.
    if (ok && (which == "all" || which == "find")) ok = BenchFind(work, rounds);
    if (ok && (which == "all" || which == "extract")) ok = BenchExtract(work, rounds);
    if (ok && (which == "all" || which == "rewrite")) ok = BenchRewrite(work, rounds);
    // The work folder is deleted on failure as well.
    fs::remove_all(work);
    if (!ok) std::fprintf(stderr, "benchmark FAILED: no further ratios printed\n");
    return ok ? 0 : 1;
}
