// A solution release installed by the kernel program right after its projects were: `Orvane
// -noupdate InstallSolutionRelease suite 1.0.0.1 cfg` over four installed projects whose plain files
// the solution's deploy folder takes (523 files, 46 MiB by default: sizes from a few KiB to about
// 1.5 MiB, in 24 folders), from the loopback nginx, ours against the kernel of another build
// (default: the build of the worktree /work/wt/base-af54f09/out/build), each in a root of its own
// whose projects that build's kernel installed once.
//
// Before each run the side's projects are put back (`cp -a` of its installed copy) and the disk is
// synced; then, as right after a project's install, the sources' change times are fresh (each file
// set to its own mode: neither its bytes nor its modification time change), or with `seconds at
// rest` > 0 the run waits until the sources have been at rest that long. Rounds take turns at going
// first; each prints wall and processor seconds of the kernel (the children's resource use), the
// bytes it read (rchar: reads and the kernel's in-place copies) and the load average; min and
// median at the end. Every run's result is checked (S_OK, every deploy file's bytes). Goal, on 2
// processors (`taskset -c 0,1`) as on all: fresh sources at most 1.15 x the build before, and no
// source read more than twice (bytes read at most 2 x the sources, beside what the rest reads).
//
//   quor_bench_solution_install [rounds] [seconds at rest] [other build folder] [files] [MiB]
//   (7 rounds, 0 s: fresh sources, /work/wt/base-af54f09/out/build, 523 files, 46 MiB)
//
// QUOR_BENCH_SOLUTION_LOGS=<folder> keeps there the log of each side's last run ("ours.log",
// "other.log"); QUOR_BENCH_SOLUTION_WRAP="<command>" runs each kernel under a profiler ("%s"
// becomes "ours"/"other"; such runs are no figures), e.g.
// "/usr/bin/perf record -g -o /tmp/solution-%s.data".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "bench/support/KernelRun.h"
#include "common/UsableProcessors.h"
#include "tests/kit/LoopbackSocket.h"
#include "tests/kit/NginxServer.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/orvane/OrvaneRoot.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace Quor::Tools::ContentTree;
using QuorBench::Fail;
using QuorBench::Load;
using QuorBench::Median;
using QuorBench::Min;
using QuorBench::Now;

constexpr DWORD kProjectVersion = 0x00000001;   // 0.0.0.1
constexpr DWORD kSolutionVersion = 0x01000001;  // 1.0.0.1
constexpr int kProjects = 4;

std::string ProjectName(int p) {
    return "p" + std::to_string(p);
}

// The plain files of the projects: file i is project i % 4's, about `total` bytes in all (the sizes
// spread over a factor of 300), xorshift bytes. Adds them to the description; their sizes in all.
uint64_t AddFiles(ContentDescription& description, size_t count, uint64_t total) {
    std::vector<ReleaseSpec*> releases;
    for (int p = 0; p < kProjects; ++p)
        releases.push_back(&description.AddProject(ProjectName(p)).AddRelease(kProjectVersion, {"xx"}));
    uint64_t x = 0x9E3779B97F4A7C15ull, sum = 0;
    const std::vector<size_t> sizes = QuorBench::SpreadSizes(count, total);
    for (size_t i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "data/set%02zu/file_%04zu.bin", i % 24, i);
        releases[i % kProjects]->AddFile(name, 0, QuorBench::XorshiftBytes(sizes[i], x));
        sum += sizes[i];
    }
    return sum;
}

// The source deploy folder of each project in root.
std::vector<std::string> DeployFolders(const std::string& root) {
    std::vector<std::string> folders;
    for (int p = 0; p < kProjects; ++p)
        folders.push_back(root + "/projects/" + ProjectName(p) + "/releases/0.0.0.1/deploy");
    return folders;
}

// Every regular file below the projects' deploy folders of root.
std::vector<std::string> Sources(const std::string& root) {
    std::vector<std::string> files;
    for (const std::string& folder : DeployFolders(root))
        for (const auto& item : fs::recursive_directory_iterator(folder))
            if (item.is_regular_file()) files.push_back(item.path().string());
    return files;
}

// Seconds since the newest change of any of the files (their change times, as the kernel sees them).
double SecondsAtRest(const std::vector<std::string>& files) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    double newest = 0;
    for (const std::string& file : files) {
        struct stat status {};
        if (lstat(file.c_str(), &status) == 0)
            newest =
                std::max(newest, static_cast<double>(status.st_ctim.tv_sec) + status.st_ctim.tv_nsec * 1e-9);
    }
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9 - newest;
}

// One side: a root with its kernel, and its projects as that kernel installed them.
struct Side {
    const char* label;
    QuorTest::OrvaneRoot root;
    QuorTest::TempDir installed{"quorsolutionprojects"};
    std::vector<double> wall, cpu, read, rest;

    Side(const char* name, const QuorTest::NginxServer& nginx)
        : label(name), root(nginx.baseUrl(), "/quor", "xx") {}

    int Run(const std::vector<std::string>& arguments, std::string& errors) {
        return QuorBench::RunKernel(root, arguments, label, errors, "QUOR_BENCH_SOLUTION_WRAP",
                                    "QUOR_BENCH_SOLUTION_LOGS");
    }

    // Installs the projects and keeps them.
    bool InstallProjects() {
        for (int p = 0; p < kProjects; ++p) {
            std::string errors;
            if (Run({"-noupdate", "InstallProjectRelease", ProjectName(p), "0.0.0.1"}, errors) != 0) {
                std::fprintf(stderr, "%s install of %s:\n%s\n", label, ProjectName(p).c_str(),
                             errors.c_str());
                return false;
            }
        }
        QuorBench::LogBytes(root.root(), true);
        return QuorBench::CopyTree(root.root() + "/projects", installed.path() + "/projects");
    }

    // The projects put back as installed, no solution, no log, the disk synced; then the sources
    // made fresh or left at rest for `atRest` seconds.
    bool Prepare(const int atRest) {
        if (!QuorBench::RemoveTree(root.root() + "/projects") ||
            !QuorBench::RemoveTree(root.root() + "/solutions/suite") ||
            !QuorBench::CopyTree(installed.path() + "/projects", root.root() + "/projects"))
            return false;
        QuorBench::LogBytes(root.root(), true);
        sync();
        const std::vector<std::string> sources = Sources(root.root());
        if (atRest == 0) {
            for (const std::string& file : sources) {
                struct stat status {};
                if (lstat(file.c_str(), &status) != 0 || chmod(file.c_str(), status.st_mode & 07777) != 0)
                    return false;
            }
        } else {
            while (SecondsAtRest(sources) < atRest)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        rest.push_back(SecondsAtRest(sources));
        return true;
    }

    // The timed install of the solution release, checked.
    bool InstallSolution(std::string& errors) {
        const double start = Now(), before = QuorBench::ChildrenCpu();
        const unsigned long long bytes = QuorBench::BytesRead();
        const int status = Run({"-noupdate", "InstallSolutionRelease", "suite", "1.0.0.1", "cfg"}, errors);
        wall.push_back(Now() - start);
        cpu.push_back(QuorBench::ChildrenCpu() - before);
        read.push_back(static_cast<double>(QuorBench::BytesRead() - bytes));
        if (status != 0) {
            errors = std::string(label) + " install ended with " + std::to_string(status) + ":\n" + errors;
            return false;
        }
        const std::string release = root.root() + "/solutions/suite/releases/1.0.0.1";
        if (!fs::exists(release + "/S_OK")) {
            errors = std::string(label) + " install left the solution release incomplete";
            return false;
        }
        size_t copies = 0;
        for (const std::string& folder : DeployFolders(root.root()))
            for (const auto& item : fs::recursive_directory_iterator(folder)) {
                if (!item.is_regular_file()) continue;
                ++copies;
                const std::string name = fs::relative(item.path(), folder).string();
                if (QuorTest::ReadFile(item.path().string()) !=
                    QuorTest::ReadFile(release + "/deploy/" + name)) {
                    errors = std::string(label) + " install's copy of " + name + " differs from its source";
                    return false;
                }
            }
        if (copies == 0) errors = "no sources";
        return copies > 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const int atRest = argc > 2 ? std::max(0, atoi(argv[2])) : 0;
    const std::string otherBuild = argc > 3 ? argv[3] : "/work/wt/base-af54f09/out/build";
    const size_t count = argc > 4 ? std::max(1, atoi(argv[4])) : 523;
    const uint64_t mib = argc > 5 ? std::max(1, atoi(argv[5])) : 46;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The kernels of this run: a semaphore suffix and a request port of their own.
    setenv("ORVANE_INSTANCE", ("solutionbench" + std::to_string(getpid())).c_str(), 1);
    setenv("ORVANE_PORT", std::to_string(QuorTest::FreeLoopbackPort()).c_str(), 1);

    QuorTest::TempDir content("quorsolutioncontent");
    ContentDescription description;
    const uint64_t total = AddFiles(description, count, mib << 20);
    ReleaseSpec& solution = description.AddSolution("suite").AddRelease(kSolutionVersion, {"xx"});
    std::vector<std::string> names;
    for (int p = 0; p < kProjects; ++p) {
        solution.projects.push_back({ProjectName(p), kProjectVersion, 1, 0});
        names.push_back(ProjectName(p));
    }
    solution.configurations = {{"cfg", names}};
    std::string error;
    if (!BuildContentTree(description, content.path(), error))
        return Fail("cannot build the content: " + error);
    QuorTest::NginxServer nginx(content.path());
    if (!nginx.started()) return Fail("nginx did not start");

    Side ours("ours", nginx), other("other", nginx);
    if (!QuorBench::UseOtherKernel(other.root, otherBuild)) return 1;
    if (!ours.InstallProjects() || !other.InstallProjects()) return Fail("the projects' install");
    std::printf(
        "solution install over %d projects: %zu plain files, %.1f MiB; the other kernel: %s\n"
        "%u processors usable; sources %s\n\n",
        kProjects, count, static_cast<double>(total) / 1048576.0, otherBuild.c_str(),
        Quor::Common::UsableProcessors(),
        atRest ? ("at rest " + std::to_string(atRest) + " s").c_str() : "fresh");
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        const std::string load = Load();
        for (Side* side : oursFirst ? std::vector<Side*>{&ours, &other} : std::vector<Side*>{&other, &ours}) {
            if (!side->Prepare(atRest))
                return Fail(std::string("cannot put back the projects of ") + side->label);
            if (!side->InstallSolution(error)) return Fail(error);
        }
        std::printf(
            "round %d (%s first, load %s): ours %.3f s (processor %.3f s, read %.1f MB, sources at rest "
            "%.1f s), other %.3f s (processor %.3f s, read %.1f MB), ratio %.3f\n",
            round + 1, oursFirst ? "ours" : "other", load.c_str(), ours.wall.back(), ours.cpu.back(),
            ours.read.back() / 1e6, ours.rest.back(), other.wall.back(), other.cpu.back(),
            other.read.back() / 1e6, ours.wall.back() / other.wall.back());
    }
    std::printf("\nsources %.1f MB\n", static_cast<double>(total) / 1e6);
    for (const Side* side : {&ours, &other})
        std::printf(
            "%-6s wall min %.3f s, median %.3f s; processor min %.3f s, median %.3f s; read median %.1f MB "
            "(%.2f x the sources)\n",
            side->label, Min(side->wall), Median(side->wall), Min(side->cpu), Median(side->cpu),
            Median(side->read) / 1e6, Median(side->read) / static_cast<double>(total));
    std::printf(
        "ratio ours/other: wall min/min %.3f, median/median %.3f; processor %.3f, %.3f (goal with fresh "
        "sources <= 1.15, read <= 2 x the sources; load now %s)\n",
        Min(ours.wall) / Min(other.wall), Median(ours.wall) / Median(other.wall),
        Min(ours.cpu) / Min(other.cpu), Median(ours.cpu) / Median(other.cpu), Load().c_str());
    return 0;
}
