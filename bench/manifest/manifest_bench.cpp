// Release manifest speed, ours beside a plain peer doing the least the same result needs:
//   load   ReleaseManifest::Load of a saved manifest of N entries (default 200,000), against reading
//          the file's bytes and sorting the same names with strcasecmp;
//   build  AddUnsorted of n entries + SortEntries for n = N/8, N/4, N/2, N, against std::sort of
//          the same entries with ENTRY::PredicateByName; the time per n*log2(n) shows the growth;
//   text   PatchManifest::Load and PackageManifest::Load of files of kMaxManifestEntries entries (the
//          most the limits admit) written in ascending, descending and shuffled order, against
//          reading the file's bytes and sorting the same names with strcasecmp; wall and processor
//          seconds of the loading thread (the machine is shared: the processor time is the steadier).
// Best of `rounds` (default 5) for each figure, ours and the peer taking turns at going first. The file is
// made in $TMPDIR (or /tmp) and removed.
//
//   quor_bench_manifest [entries] [rounds] [release|text]   (both parts unless one is named)
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/ManifestFile.h"
#include "common/ReleaseManifest.h"
#include "remote/PackageManifest.h"
#include "remote/PatchManifest.h"

using Quor::Common::PackageManifest;
using Quor::Common::PatchManifest;
using Quor::Common::ReleaseManifest;

namespace {

using QuorBench::Now;

// Best of `rounds` for ours and the peer, taking turns at going first.
template <typename O, typename P>
void BestOfBoth(int rounds, O&& ours, P&& peer, double& bestOurs, double& bestPeer) {
    bestOurs = bestPeer = 1e30;
    const auto time = [](auto& run, double& best) {
        const double start = Now();
        run();
        best = std::min(best, Now() - start);
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            time(ours, bestOurs);
            time(peer, bestPeer);
        } else {
            time(peer, bestPeer);
            time(ours, bestOurs);
        }
    }
}

// Processor seconds of the calling thread (only differences mean anything).
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename F>
double Best(int rounds, F&& run) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const double start = Now();
        run();
        best = std::min(best, Now() - start);
    }
    return best;
}

// Names spread over a few hundred folders two levels deep, in a shuffled order.
std::vector<std::string> MakeNames(size_t count) {
    static const char* const ext[] = {".dds", ".bin", ".lua", ".ogg", ".txt"};
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char name[96];
        snprintf(name, sizeof name, "Data/Folder%03zu/Sub%02zu/file_%06zu%s", i % 311, (i / 311) % 17, i,
                 ext[i % 5]);
        names.emplace_back(name);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(42));
    return names;
}

void Fill(ReleaseManifest& m, const std::vector<std::string>& names, size_t count) {
    unsigned char md5[16] = {};
    for (size_t i = 0; i < count; ++i) {
        md5[0] = static_cast<unsigned char>(i);
        m.AddUnsorted(names[i], 0x01000000u + static_cast<DWORD>(i % 7), md5, 0x12, static_cast<DWORD>(i),
                      static_cast<DWORD>(i / 2));
    }
}

bool CaseLess(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// The names in the order of the file: ascending, descending (without regard to case) or as shuffled.
std::vector<std::string> InOrder(std::vector<std::string> names, const std::string& order) {
    if (order != "shuffled") std::sort(names.begin(), names.end(), CaseLess);
    if (order == "descending") std::reverse(names.begin(), names.end());
    return names;
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && written;
}

std::string PatchText(const std::vector<std::string>& names) {
    std::string text = "bench\n1.0.0.1,1.0.0.2\n";
    char tail[64];
    for (size_t i = 0; i < names.size(); ++i) {
        snprintf(tail, sizeof tail, ",1.0.0.1,1.0.0.2,%zu,%zu\n", 1000 + i, i % 16);
        text += names[i] + tail;
    }
    return text;
}

std::string PackageText(const std::vector<std::string>& names) {
    std::string text = "PKG1\n";
    char tail[64];
    for (size_t i = 0; i < names.size(); ++i) {
        snprintf(tail, sizeof tail, ",bin%03zu,%zu,%zu,0\n", i % 97, i * 100, 100 + i % 50);
        text += names[i] + tail;
    }
    return text;
}

// Each text manifest in each order: Load against reading the bytes and sorting the names. Returns
// false when a load failed or lost entries.
bool TextManifests(const std::string& folder, int rounds) {
    const size_t count = Quor::Common::kMaxManifestEntries;
    const std::vector<std::string> names = MakeNames(count);
    printf("\ntext manifests of %zu entries, best of %d (wall s / processor s of the loading thread)\n",
           count, rounds);
    printf("kind     order        bytes       ours wall  ours cpu   peer wall   ratio wall   load\n");
    const std::string path = folder + "/textmanifest";
    for (const char* kind : {"patch", "package"}) {
        for (const char* order : {"ascending", "descending", "shuffled"}) {
            const std::vector<std::string> ordered = InOrder(names, order);
            const bool patch = std::strcmp(kind, "patch") == 0;
            const std::string text = patch ? PatchText(ordered) : PackageText(ordered);
            if (!WriteText(path, text)) return false;
            size_t loaded = 0;
            HRESULT hr = S_OK;
            double wall = 0, peer = 0, cpu = 1e30;
            BestOfBoth(
                rounds,
                [&] {
                    const double startCpu = ThreadSeconds();
                    if (patch) {
                        PatchManifest m;
                        hr = m.Load(path, nullptr);
                        loaded = m.m_Entries.size();
                    } else {
                        PackageManifest m;
                        hr = m.Load(path, nullptr);
                        loaded = m.m_Entries.size();
                    }
                    cpu = std::min(cpu, ThreadSeconds() - startCpu);
                },
                [&] {
                    std::vector<char> data(text.size());
                    FILE* in = fopen(path.c_str(), "rb");
                    if (!in || fread(data.data(), 1, data.size(), in) != data.size()) std::abort();
                    fclose(in);
                    std::vector<std::string> copy = ordered;
                    std::sort(copy.begin(), copy.end(), CaseLess);
                },
                wall, peer);
            if (FAILED(hr) || loaded != count) {
                fprintf(stderr, "%s manifest, %s: 0x%08x, %zu entries of %zu\n", kind, order,
                        static_cast<unsigned>(hr), loaded, count);
                return false;
            }
            printf("%-8s %-10s %9zu   %9.3f  %9.3f   %9.3f   %10.2f   %s\n", kind, order, text.size(), wall,
                   cpu, peer, wall / peer, QuorBench::Load().c_str());
            fflush(stdout);
        }
    }
    unlink(path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string part = argc > 3 ? argv[3] : "";
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor_bench_manifest_XXXXXX";
    if (!mkdtemp(folder.data())) {
        perror("mkdtemp");
        return 1;
    }
    if (part == "text") {
        const bool ok = TextManifests(folder, rounds);
        rmdir(folder.c_str());
        return ok ? 0 : 1;
    }
    const std::string path = folder + "/releasemanifest";
    const std::vector<std::string> names = MakeNames(entries);

    ReleaseManifest built;
    built.m_ProjectName = "bench";
    built.m_ReleaseVersion = 0x01000000;
    Fill(built, names, entries);
    built.SortEntries(nullptr);
    double saveTime = Best(1, [&] {
        if (FAILED(built.Save(path))) std::abort();
    });
    FILE* f = fopen(path.c_str(), "rb");
    fseek(f, 0, SEEK_END);
    const long bytes = ftell(f);
    fclose(f);
    printf("release manifest: %zu entries, %ld bytes (saved in %.3f s)\n\n", entries, bytes, saveTime);

    // Load against: read the bytes, sort the names.
    size_t loaded = 0;
    double ours = 0, peer = 0;
    BestOfBoth(
        rounds,
        [&] {
            ReleaseManifest m;
            if (FAILED(m.Load(path, nullptr))) std::abort();
            loaded = m.m_Entries.size();
        },
        [&] {
        std::vector<char> data(static_cast<size_t>(bytes));
        FILE* in = fopen(path.c_str(), "rb");
        if (fread(data.data(), 1, data.size(), in) != data.size()) std::abort();
        fclose(in);
        std::vector<std::string> copy = names;
        std::sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
        },
        ours, peer);
    if (loaded != entries) {
        fprintf(stderr, "loaded %zu entries of %zu\n", loaded, entries);
        return 1;
    }
    printf("load   %-8zu ours %8.3f s   peer (read + sort names) %8.3f s   ratio ours/peer %.2f\n", entries,
           ours, peer, ours / peer);

    // AddUnsorted + SortEntries against std::sort with the plain predicate.
    printf("\nbuild  entries     ours (s)   ns per n*log2(n)   peer std::sort (s)   ratio ours/peer\n");
    for (size_t n : {entries / 8, entries / 4, entries / 2, entries}) {
        double o = 0, p = 0;
        BestOfBoth(
            rounds,
            [&] {
                ReleaseManifest m;
                Fill(m, names, n);
                if (FAILED(m.SortEntries(nullptr))) std::abort();
            },
            [&] {
                ReleaseManifest m;
                Fill(m, names, n);
                std::sort(m.m_Entries.begin(), m.m_Entries.end(), ReleaseManifest::ENTRY::PredicateByName);
            },
            o, p);
        const double nlogn = static_cast<double>(n) * std::log2(static_cast<double>(n));
        printf("       %-10zu %9.3f   %16.1f   %18.3f   %15.2f\n", n, o, o * 1e9 / nlogn, p, o / p);
    }

    unlink(path.c_str());
    const bool ok = part == "release" || TextManifests(folder, rounds);
    rmdir(folder.c_str());
    return ok ? 0 : 1;
}
