// A large project (by default 100,000 managed and 100,000 archived small files) run through the
// kernel program from the loopback nginx, ours and a peer side by side:
//
//   update:  `Orvane -noupdate UpdateProject game` from an installed 0.0.0.1 to 0.0.0.2, which adds
//            one managed file and keeps every other entry, against `cp -a` of the installed
//            project folder (what copying the whole project costs). Before each side the installed
//            0.0.0.1 is put back as it was, the kernel's logs are removed and the disk is synced.
//            Goal: the update at most 0.5 x the copy.
//   held:    the same update of a project of few large files (by default 100 managed and 100
//            archived files of 16 MiB each), whose check of every copy the installed release holds
//            reads 3.2 GB, against one `md5sum` over the same copies (every managed copy and every
//            archive data file), run in the same state. Goal on 2 processors (`taskset -c 0,1`):
//            the update at most 0.65 x the md5sum, every processor hashing.
//   install: `Orvane -noupdate InstallProjectRelease game 0.0.0.1` into an empty project folder by
//            our kernel and by the kernel of another build (default: the build of the worktree
//            /work/wt/base-cba7bd7/out/build), each in a root of its own laid out alike. Goal:
//            ours at most 1.0 x the other build.
//
// Rounds take turns at going first; each prints wall and processor seconds (the kernel's or cp's,
// from the children's resource use), the bytes each side read (rchar) and the load average; min and
// median at the end, and the bytes of log each kernel run left. Every run's result is checked (S_OK, the
// added file's bytes, the managed copies on disk).
//
//   quor_bench_large_project update|install [files of each kind] [rounds] [other build folder]
//   (100,000 of each kind, 3 rounds)
//   quor_bench_large_project held [files of each kind] [rounds] [MiB each]  (100, 3, 16)
//
// QUOR_BENCH_LARGE_CONTENT=<folder> keeps the content tree there and reuses it when it was made for
// the same count. QUOR_BENCH_LARGE_LOGS=<folder> keeps there the log of each side's last kernel run
// ("ours-update.log", "ours-install.log", "other-install.log"). QUOR_BENCH_LARGE_WRAP="<command>" runs each
// kernel under a profiler (words split at spaces, the first a full path, "%s" in a word becomes
// "ours"/"other" and the mode), e.g.
// "/usr/bin/strace -c -f -o /tmp/large-%s" or "/usr/bin/perf record -g -o /tmp/large-%s.data":
// such runs are not fair figures.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "bench/support/KernelRun.h"
#include "bench/support/Md5sumRun.h"
#include "common/UsableProcessors.h"
#include "tests/kit/LoopbackSocket.h"
#include "tests/kit/NginxServer.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/orvane/OrvaneRoot.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace Quor::Tools::ContentTree;
using QuorBench::BytesRead;
using QuorBench::ChildrenCpu;
using QuorBench::CopyTree;
using QuorBench::Fail;
using QuorBench::Load;
using QuorBench::LogBytes;
using QuorBench::Median;
using QuorBench::Min;
using QuorBench::Now;
using QuorBench::RemoveTree;

constexpr DWORD kOld = 0x00000001, kNew = 0x00000002;
constexpr int kPerFolder = 200;
const char* const kAdded = "m/added.bin";

// Names sort in the order they are made (lower case, zero-padded): archived "a/", then managed "m/".
std::string Name(char kind, int i) {
    char name[64];
    std::snprintf(name, sizeof name, "%c/d%04d/f%07d.bin", kind, i / kPerFolder, i);
    return name;
}

// 256 to 2,303 bytes of text-like content, the same for the same seed.
std::string Content(unsigned seed) {
    static const char* const words[] = {"quor ", "release ", "manifest ", "archive ", "deploy ", "patch ",
                                        "file ", "server ",  "\n",        "0x1f ",    "entry ",  "version "};
    const size_t size = 256 + (seed * 37u) % 2048;
    std::string bytes;
    bytes.reserve(size + 16);
    unsigned state = seed * 2654435761u + 7;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        bytes += words[(state >> 16) % 12];
    }
    bytes.resize(size);
    return bytes;
}

// Builds (or finds, made for the same count and size) the content tree: 0.0.0.1 of `files`
// archived and `files` managed files (small ones, or of `size` bytes each), 0.0.0.2 the same
// entries and one added small managed file.
bool MakeContent(const std::string& folder, int files, size_t size) {
    const std::string marker = folder + "/large-project-files";
    const std::string made = std::to_string(files) + (size ? " x " + std::to_string(size) : "");
    if (fs::exists(marker) && QuorTest::ReadFile(marker) == made) {
        std::printf("reusing the content in %s\n", folder.c_str());
        return true;
    }
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) fs::remove_all(item.path(), ec);
    const double start = Now();
    ContentDescription description;
    ProductSpec& game = description.AddProject("game");
    ReleaseSpec& older = game.AddRelease(kOld, {"xx"});
    const auto content = [size](unsigned seed) {
        uint64_t state = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(seed) << 20);
        return size ? QuorBench::XorshiftBytes(size, state) : Content(seed);
    };
    for (int i = 0; i < files; ++i) older.AddFile(Name('a', i), 0x02, content(2 * i));
    for (int i = 0; i < files; ++i) older.AddFile(Name('m', i), 0x01, content(2 * i + 1));
    ReleaseSpec& newer = game.AddRelease(kNew, {"xx"});
    newer.files = older.files;
    newer.AddFile(kAdded, 0x01, Content(0xADDED));
    std::string error;
    if (!BuildContentTree(description, folder, error)) {
        std::fprintf(stderr, "cannot build the content: %s\n", error.c_str());
        return false;
    }
    QuorTest::WriteFile(marker, made);
    std::printf("content of %d + %d files made in %.1f s\n", files, files, Now() - start);
    return true;
}

// One kernel run in root: its exit status, errors what it wrote on stderr (QUOR_BENCH_LARGE_WRAP,
// QUOR_BENCH_LARGE_LOGS apply).
int RunKernel(const QuorTest::OrvaneRoot& root, const std::vector<std::string>& arguments,
              const std::string& label, std::string& errors) {
    return QuorBench::RunKernel(root, arguments, label, errors, "QUOR_BENCH_LARGE_WRAP",
                                "QUOR_BENCH_LARGE_LOGS");
}

// One side's figures over the rounds.
struct Side {
    std::vector<double> wall, cpu, read;
    // Runs `what` (true when it succeeded) and adds its wall and processor seconds (the children's)
    // and the bytes read.
    template <typename Run>
    bool Add(Run&& what) {
        const double start = Now(), before = ChildrenCpu();
        const unsigned long long bytes = BytesRead();
        const bool ok = what();
        wall.push_back(Now() - start);
        cpu.push_back(ChildrenCpu() - before);
        read.push_back(static_cast<double>(BytesRead() - bytes));
        return ok;
    }
};

void Summary(const char* ours, const Side& a, const char* peer, const Side& b, const char* goal) {
    for (const auto& [name, side] : {std::pair<const char*, const Side*>{ours, &a}, {peer, &b}})
        std::printf(
            "%-28s wall min %.2f s, median %.2f s; processor min %.2f s, median %.2f s; read %.0f MB\n", name,
            Min(side->wall), Median(side->wall), Min(side->cpu), Median(side->cpu), Median(side->read) / 1e6);
    std::printf("ratio wall min/min %.3f, median/median %.3f; processor %.3f, %.3f (%s; load now %s)\n",
                Min(a.wall) / Min(b.wall), Median(a.wall) / Median(b.wall), Min(a.cpu) / Min(b.cpu),
                Median(a.cpu) / Median(b.cpu), goal, Load().c_str());
}

// Every copy the installed project holds: its managed copies and its archive data files.
std::vector<std::string> HeldCopies(const std::string& project) {
    std::vector<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(project + "/managedfiles"))
        if (item.is_regular_file()) paths.push_back(item.path().string());
    for (const auto& item : fs::recursive_directory_iterator(project + "/filearchives"))
        if (item.is_regular_file() && item.path().extension() == ".dat")
            paths.push_back(item.path().string());
    return paths;
}

// The update of one added file against cp -a of the project or, with `hashPeer`, one md5sum over
// every copy it holds.
int Update(const std::string& content, const QuorTest::NginxServer& nginx, int files, int rounds,
           bool hashPeer) {
    QuorTest::OrvaneRoot root(nginx.baseUrl(), "/quor", "xx");
    QuorTest::TempDir pristine("quorlargeinstalled");
    QuorTest::TempDir peer("quorlargecopy");
    const std::string project = root.root() + "/projects/game";
    std::string errors;
    sync();
    double start = Now(), cpu = ChildrenCpu();
    if (RunKernel(root, {"-noupdate", "InstallProjectRelease", "game", "0.0.0.1"}, "ours-install", errors) !=
        0)
        return Fail("the install of 0.0.0.1:\n" + errors);
    std::printf("install of 0.0.0.1: %.2f s, processor %.2f s, log %.1f MiB\n", Now() - start,
                ChildrenCpu() - cpu, LogBytes(root.root(), true) / 1048576.0);
    if (!CopyTree(project, pristine.path() + "/game")) return Fail("cannot keep the installed release");
    const std::string added =
        QuorTest::ReadFile(content + "/quor/projects/game/releases/0.0.0.2/files/" + kAdded);
    const std::vector<std::string> held = HeldCopies(project);
    const char* peerName = hashPeer ? "md5sum" : "cp -a";

    // The installed 0.0.0.1 as it was, the logs gone, the disk synced.
    const auto restore = [&] {
        const bool ok = RemoveTree(project) && CopyTree(pristine.path() + "/game", project);
        LogBytes(root.root(), true);
        sync();
        return ok;
    };
    const auto update = [&] {
        const int status = RunKernel(root, {"-noupdate", "UpdateProject", "game"}, "ours-update", errors);
        if (status != 0) errors = "the update ended with " + std::to_string(status) + ":\n" + errors;
        return status == 0;
    };
    const auto other = [&] {
        if (hashPeer) return QuorBench::RunMd5sum(held);
        return CopyTree(project, peer.path() + "/game") && RemoveTree(peer.path() + "/game");
    };
    Side ours, theirs;
    unsigned long long logBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        const std::string load = Load();
        for (int turn = 0; turn < 2; ++turn) {
            if (!restore()) return Fail("cannot put the installed release back");
            if ((turn == 0) != oursFirst) {
                if (!theirs.Add(other)) return Fail(std::string(peerName) + " of the installed project");
                continue;
            }
            if (!ours.Add(update)) return Fail(errors);
            logBytes = LogBytes(root.root(), false);
            const std::string release = project + "/releases/0.0.0.2";
            if (!fs::exists(release + "/S_OK") || fs::exists(project + "/releases/0.0.0.1"))
                return Fail("the update did not leave 0.0.0.2 alone and complete");
            if (QuorTest::ReadFile(project + "/managedfiles/0.0.0.2/" + kAdded) != added)
                return Fail("the added file is not the new release's");
            size_t managed = 0;
            for (const auto& item : fs::recursive_directory_iterator(project + "/managedfiles"))
                managed += item.is_regular_file();
            if (managed != static_cast<size_t>(files) + 1)
                return Fail(std::to_string(managed) + " managed copies after the update");
        }
        std::printf(
            "round %d (%s first, load %s): update %.2f s (processor %.2f s, read %.0f MB), %s %.2f s "
            "(processor %.2f s, read %.0f MB), ratio %.3f\n",
            round + 1, oursFirst ? "update" : peerName, load.c_str(), ours.wall.back(), ours.cpu.back(),
            ours.read.back() / 1e6, peerName, theirs.wall.back(), theirs.cpu.back(), theirs.read.back() / 1e6,
            ours.wall.back() / theirs.wall.back());
    }
    std::printf(
        "\nupdate of one added file in a project of %d managed and %d archived files (log left: %.1f MiB)\n",
        files, files, logBytes / 1048576.0);
    if (hashPeer)
        Summary("UpdateProject:", ours, "md5sum of the held copies:", theirs, "goal <= 0.65 on 2 processors");
    else
        Summary("UpdateProject:", ours, "cp -a of the project:", theirs, "goal <= 0.5");
    return 0;
}

int Install(const QuorTest::NginxServer& nginx, int files, int rounds, const std::string& otherBuild) {
    QuorTest::OrvaneRoot ours(nginx.baseUrl(), "/quor", "xx");
    QuorTest::OrvaneRoot other(nginx.baseUrl(), "/quor", "xx");
    if (!QuorBench::UseOtherKernel(other, otherBuild)) return 1;
    std::printf("the other kernel: %s\n", otherBuild.c_str());
    Side oursSide, otherSide;
    unsigned long long oursLog = 0, otherLog = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        const std::string load = Load();
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (turn == 0) == oursFirst;
            const QuorTest::OrvaneRoot& root = isOurs ? ours : other;
            // Both sides start from empty project folders, without logs, the disk synced.
            for (const QuorTest::OrvaneRoot* r : {&ours, &other}) {
                if (!RemoveTree(r->root() + "/projects/game")) return Fail("cannot empty " + r->root());
                LogBytes(r->root(), true);
            }
            sync();
            std::string errors;
            int status = 0;
            (isOurs ? oursSide : otherSide).Add([&] {
                status = RunKernel(root, {"-noupdate", "InstallProjectRelease", "game", "0.0.0.1"},
                                   isOurs ? "ours-install" : "other-install", errors);
                return status == 0;
            });
            if (status != 0)
                return Fail(std::string(isOurs ? "our" : "the other") + " install ended with " +
                            std::to_string(status) + ":\n" + errors);
            if (!fs::exists(root.root() + "/projects/game/releases/0.0.0.1/S_OK"))
                return Fail("the install left 0.0.0.1 incomplete");
            (isOurs ? oursLog : otherLog) = LogBytes(root.root(), false);
        }
        std::printf(
            "round %d (%s first, load %s): ours %.2f s (processor %.2f s), other %.2f s (processor %.2f s), "
            "ratio %.3f\n",
            round + 1, oursFirst ? "ours" : "other", load.c_str(), oursSide.wall.back(), oursSide.cpu.back(),
            otherSide.wall.back(), otherSide.cpu.back(), oursSide.wall.back() / otherSide.wall.back());
    }
    std::printf(
        "\nfresh install of %d managed and %d archived files (log left: ours %.1f MiB, other %.1f MiB)\n",
        files, files, oursLog / 1048576.0, otherLog / 1048576.0);
    Summary("ours:", oursSide, "the other build:", otherSide, "goal <= 1.0");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "update" && mode != "install" && mode != "held") {
        std::fprintf(stderr,
                     "usage: %s update|install [files of each kind] [rounds] [other build folder]\n"
                     "       %s held [files of each kind] [rounds] [MiB each]\n",
                     argv[0], argv[0]);
        return 2;
    }
    const bool held = mode == "held";
    const int files = argc > 2 ? std::max(1, atoi(argv[2])) : held ? 100 : 100000;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const std::string otherBuild = argc > 4 && !held ? argv[4] : "/work/wt/base-cba7bd7/out/build";
    const size_t size = held ? static_cast<size_t>(argc > 4 ? std::max(1, atoi(argv[4])) : 16) << 20 : 0;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The kernels of this run: a semaphore suffix and a request port of their own.
    setenv("ORVANE_INSTANCE", ("largebench" + std::to_string(getpid())).c_str(), 1);
    setenv("ORVANE_PORT", std::to_string(QuorTest::FreeLoopbackPort()).c_str(), 1);

    QuorTest::TempDir made("quorlargecontent");
    const char* kept = std::getenv("QUOR_BENCH_LARGE_CONTENT");
    const std::string content = kept && *kept ? kept : made.path();
    std::error_code ec;
    fs::create_directories(content, ec);
    if (!MakeContent(content, files, size)) return 1;
    QuorTest::NginxServer nginx(content);
    if (!nginx.started()) return Fail("nginx did not start");
    std::printf("%u processors usable, load %s\n", Quor::Common::UsableProcessors(), Load().c_str());
    return mode == "install" ? Install(nginx, files, rounds, otherBuild)
                             : Update(content, nginx, files, rounds, held);
}
