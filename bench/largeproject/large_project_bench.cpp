// A large project (by default 100,000 managed and 100,000 archived small files) run through the
// kernel program from the loopback nginx, ours and a peer side by side:
//
//   update:  `Orvane -noupdate UpdateProject game` from an installed 0.0.0.1 to 0.0.0.2, which adds
//            one managed file and keeps every other entry, against `cp -a` of the installed
//            project folder (what copying the whole project costs). Before each side the installed
//            0.0.0.1 is put back as it was, the kernel's logs are removed and the disk is synced.
//            Goal: the update at most 0.5 x the copy.
//   install: `Orvane -noupdate InstallProjectRelease game 0.0.0.1` into an empty project folder by
//            our kernel and by the kernel of another build (default: the build of the worktree
//            /work/wt/base-cba7bd7/out/build), each in a root of its own laid out alike. Goal:
//            ours at most 1.0 x the other build.
//
// Rounds take turns at going first; each prints wall and processor seconds (the kernel's or cp's,
// from the children's resource use) and the load average; min and median at the end, and the
// bytes of log each kernel run left. Every run's result is checked (S_OK, the added file's bytes,
// the managed copies on disk).
//
//   quor_bench_large_project update|install [files of each kind] [rounds] [other build folder]
//   (100,000 of each kind, 3 rounds)
//
// QUOR_BENCH_LARGE_CONTENT=<folder> keeps the content tree there and reuses it when it was made for
// the same count. QUOR_BENCH_LARGE_LOGS=<folder> keeps there the log of each side's last kernel run
// ("ours-update.log", "ours-install.log", "other-install.log"). QUOR_BENCH_LARGE_WRAP="<command>" runs each
// kernel under a profiler (words split at spaces, the first a full path, "%s" in a word becomes
// "ours"/"other" and the mode), e.g.
// "/usr/bin/strace -c -f -o /tmp/large-%s" or "/usr/bin/perf record -g -o /tmp/large-%s.data":
// such runs are not fair figures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "bench/support/OtherKernel.h"
#include "tests/kit/LoopbackSocket.h"
#include "tests/kit/NginxServer.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/orvane/OrvaneRoot.h"
#include "tests/kit/orvane/OrvaneRun.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace Quor::Tools::ContentTree;
using QuorBench::Load;
using QuorBench::Median;
using QuorBench::Min;
using QuorBench::Now;
using QuorBench::UseOtherKernel;
using QuorBench::WrapWords;

constexpr DWORD kOld = 0x00000001, kNew = 0x00000002;
constexpr int kPerFolder = 200;
const char* const kAdded = "m/added.bin";

int Fail(const std::string& what) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    return 1;
}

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

// Builds (or finds, made for the same count) the content tree: 0.0.0.1 of `files` archived and
// `files` managed files, 0.0.0.2 the same entries and one added managed file.
bool MakeContent(const std::string& folder, int files) {
    const std::string marker = folder + "/large-project-files";
    if (fs::exists(marker) && QuorTest::ReadFile(marker) == std::to_string(files)) {
        std::printf("reusing the content in %s\n", folder.c_str());
        return true;
    }
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) fs::remove_all(item.path(), ec);
    const double start = Now();
    ContentDescription description;
    ProductSpec& game = description.AddProject("game");
    ReleaseSpec& older = game.AddRelease(kOld, {"xx"});
    for (int i = 0; i < files; ++i) older.AddFile(Name('a', i), 0x02, Content(2 * i));
    for (int i = 0; i < files; ++i) older.AddFile(Name('m', i), 0x01, Content(2 * i + 1));
    ReleaseSpec& newer = game.AddRelease(kNew, {"xx"});
    newer.files = older.files;
    newer.AddFile(kAdded, 0x01, Content(0xADDED));
    std::string error;
    if (!BuildContentTree(description, folder, error)) {
        std::fprintf(stderr, "cannot build the content: %s\n", error.c_str());
        return false;
    }
    QuorTest::WriteFile(marker, std::to_string(files));
    std::printf("content of %d + %d files made in %.1f s\n", files, files, Now() - start);
    return true;
}

// The processor seconds of the children reaped so far.
double ChildrenCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program to its end; its exit status, -1 when it did not start or was killed.
int RunProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool Copy(const std::string& from, const std::string& to) {
    return RunProgram({"/bin/cp", "-a", from, to}) == 0;
}
bool Remove(const std::string& path) {
    return RunProgram({"/bin/rm", "-rf", path}) == 0;
}

// The bytes of every log file the kernel wrote in root, removing them when asked.
unsigned long long LogBytes(const std::string& root, bool remove) {
    unsigned long long bytes = 0;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(root, ec)) {
        const std::string name = item.path().filename().string();
        if (name.rfind("quor_orvane", 0) != 0 && name.rfind("self_update", 0) != 0) continue;
        bytes += item.file_size(ec);
        if (remove) fs::remove(item.path(), ec);
    }
    return bytes;
}

// With QUOR_BENCH_LARGE_LOGS set: the kernel's log of the run named label is kept there.
void KeepLog(const std::string& root, const std::string& label) {
    const char* folder = std::getenv("QUOR_BENCH_LARGE_LOGS");
    if (!folder || !*folder) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::copy_file(root + "/quor_orvane.log", std::string(folder) + "/" + label + ".log",
                  fs::copy_options::overwrite_existing, ec);
}

// One kernel run in root with the arguments; with QUOR_BENCH_LARGE_WRAP under that command.
int RunKernel(const QuorTest::OrvaneRoot& root, const std::vector<std::string>& arguments,
              const std::string& label, std::string& errors) {
    std::vector<std::string> words = WrapWords("QUOR_BENCH_LARGE_WRAP", label);
    words.push_back(root.kernel());
    std::vector<std::string> rest(words.begin() + 1, words.end());
    rest.insert(rest.end(), arguments.begin(), arguments.end());
    QuorTest::OrvaneRun run(words.front(), root.system(), rest);
    const int status = run.Wait(4 * 3600);
    errors = run.Stderr();
    KeepLog(root.root(), label);
    return status;
}

// One side's figures over the rounds.
struct Side {
    std::vector<double> wall, cpu;
    void Add(double w, double c) {
        wall.push_back(w);
        cpu.push_back(c);
    }
};

void Summary(const char* ours, const Side& a, const char* peer, const Side& b, const char* goal) {
    std::printf("%-28s wall min %.2f s, median %.2f s; processor min %.2f s, median %.2f s\n", ours,
                Min(a.wall), Median(a.wall), Min(a.cpu), Median(a.cpu));
    std::printf("%-28s wall min %.2f s, median %.2f s; processor min %.2f s, median %.2f s\n", peer,
                Min(b.wall), Median(b.wall), Min(b.cpu), Median(b.cpu));
    std::printf("ratio wall min/min %.3f, median/median %.3f; processor %.3f, %.3f (%s; load now %s)\n",
                Min(a.wall) / Min(b.wall), Median(a.wall) / Median(b.wall), Min(a.cpu) / Min(b.cpu),
                Median(a.cpu) / Median(b.cpu), goal, Load().c_str());
}

int Update(const std::string& content, const QuorTest::NginxServer& nginx, int files, int rounds) {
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
    if (!Copy(project, pristine.path() + "/game")) return Fail("cannot keep the installed release");
    const std::string added =
        QuorTest::ReadFile(content + "/quor/projects/game/releases/0.0.0.2/files/" + kAdded);

    // The installed 0.0.0.1 as it was, the logs gone, the disk synced.
    const auto restore = [&] {
        const bool ok = Remove(project) && Copy(pristine.path() + "/game", project);
        LogBytes(root.root(), true);
        sync();
        return ok;
    };
    Side ours, copy;
    unsigned long long logBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        const std::string load = Load();
        double oursWall = 0, oursCpu = 0, copyWall = 0, copyCpu = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if (!restore()) return Fail("cannot put the installed release back");
            if ((turn == 0) == oursFirst) {
                start = Now();
                cpu = ChildrenCpu();
                const int status =
                    RunKernel(root, {"-noupdate", "UpdateProject", "game"}, "ours-update", errors);
                oursWall = Now() - start;
                oursCpu = ChildrenCpu() - cpu;
                if (status != 0)
                    return Fail("the update ended with " + std::to_string(status) + ":\n" + errors);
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
            } else {
                start = Now();
                cpu = ChildrenCpu();
                const bool copied = Copy(project, peer.path() + "/game");
                copyWall = Now() - start;
                copyCpu = ChildrenCpu() - cpu;
                if (!copied || !Remove(peer.path() + "/game")) return Fail("cp -a of the installed project");
            }
        }
        ours.Add(oursWall, oursCpu);
        copy.Add(copyWall, copyCpu);
        std::printf(
            "round %d (%s first, load %s): update %.2f s (processor %.2f s), cp -a %.2f s (processor %.2f "
            "s), "
            "ratio %.3f\n",
            round + 1, oursFirst ? "update" : "cp -a", load.c_str(), oursWall, oursCpu, copyWall, copyCpu,
            oursWall / copyWall);
    }
    std::printf(
        "\nupdate of one added file in a project of %d managed and %d archived files (log left: %.1f MiB)\n",
        files, files, logBytes / 1048576.0);
    Summary("UpdateProject:", ours, "cp -a of the project:", copy, "goal <= 0.5");
    return 0;
}

int Install(const QuorTest::NginxServer& nginx, int files, int rounds, const std::string& otherBuild) {
    QuorTest::OrvaneRoot ours(nginx.baseUrl(), "/quor", "xx");
    QuorTest::OrvaneRoot other(nginx.baseUrl(), "/quor", "xx");
    if (!UseOtherKernel(other, otherBuild)) return 1;
    std::printf("the other kernel: %s\n", otherBuild.c_str());
    Side oursSide, otherSide;
    unsigned long long oursLog = 0, otherLog = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        const std::string load = Load();
        double wall[2] = {}, cpu[2] = {};
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (turn == 0) == oursFirst;
            const QuorTest::OrvaneRoot& root = isOurs ? ours : other;
            // Both sides start from empty project folders, without logs, the disk synced.
            for (const QuorTest::OrvaneRoot* r : {&ours, &other}) {
                if (!Remove(r->root() + "/projects/game")) return Fail("cannot empty " + r->root());
                LogBytes(r->root(), true);
            }
            sync();
            std::string errors;
            const double start = Now(), before = ChildrenCpu();
            const int status = RunKernel(root, {"-noupdate", "InstallProjectRelease", "game", "0.0.0.1"},
                                         isOurs ? "ours-install" : "other-install", errors);
            wall[isOurs ? 0 : 1] = Now() - start;
            cpu[isOurs ? 0 : 1] = ChildrenCpu() - before;
            if (status != 0)
                return Fail(std::string(isOurs ? "our" : "the other") + " install ended with " +
                            std::to_string(status) + ":\n" + errors);
            if (!fs::exists(root.root() + "/projects/game/releases/0.0.0.1/S_OK"))
                return Fail("the install left 0.0.0.1 incomplete");
            (isOurs ? oursLog : otherLog) = LogBytes(root.root(), false);
        }
        oursSide.Add(wall[0], cpu[0]);
        otherSide.Add(wall[1], cpu[1]);
        std::printf(
            "round %d (%s first, load %s): ours %.2f s (processor %.2f s), other %.2f s (processor %.2f s), "
            "ratio %.3f\n",
            round + 1, oursFirst ? "ours" : "other", load.c_str(), wall[0], cpu[0], wall[1], cpu[1],
            wall[0] / wall[1]);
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
    if (mode != "update" && mode != "install") {
        std::fprintf(stderr, "usage: %s update|install [files of each kind] [rounds] [other build folder]\n",
                     argv[0]);
        return 2;
    }
    const int files = argc > 2 ? std::max(1, atoi(argv[2])) : 100000;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const std::string otherBuild = argc > 4 ? argv[4] : "/work/wt/base-cba7bd7/out/build";
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The kernels of this run: a semaphore suffix and a request port of their own.
    setenv("ORVANE_INSTANCE", ("largebench" + std::to_string(getpid())).c_str(), 1);
    setenv("ORVANE_PORT", std::to_string(QuorTest::FreeLoopbackPort()).c_str(), 1);

    QuorTest::TempDir made("quorlargecontent");
    const char* kept = std::getenv("QUOR_BENCH_LARGE_CONTENT");
    const std::string content = kept && *kept ? kept : made.path();
    std::error_code ec;
    fs::create_directories(content, ec);
    if (!MakeContent(content, files)) return 1;
    QuorTest::NginxServer nginx(content);
    if (!nginx.started()) return Fail("nginx did not start");
    return mode == "update" ? Update(content, nginx, files, rounds)
                            : Install(nginx, files, rounds, otherBuild);
}
