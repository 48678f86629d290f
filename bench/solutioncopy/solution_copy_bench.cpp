// The copy step of a solution release's deploy folder (CopyUnmanagedFiles: each file of the
// providing project's deploy folder copied and checked against the project's entry, so that a
// damaged copy is never taken into the release) against the same copies without the check (the
// kernel's in-place copy of each file, its folder prepared once, as the step copied before it
// checked): 523 files of 46 MiB by default, sizes from a few KiB to about 1.5 MiB, in 24 folders.
// Before each run the solution's release folder is removed and the disk synced (not timed); the
// sources stay in the page cache. Wall seconds, processor seconds of the process (every thread, the
// pool's included) and of the calling thread (the step's own path: what the pool does not take
// off it), `rounds` rounds (default 7), ours and the peer taking turns at going first, each
// round's load printed; then the ratios of the least and the median figures. On a machine shared
// with other work the wall figures follow the load; the processor figures do not.
//
//   quor_bench_solution_copy [files] [MiB] [rounds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/AutoUpdateProgress.h"
#include "common/ConvertVersion.h"
#include "common/FileSysHelper.h"
#include "common/LocalFileSystem.h"
#include "common/LocalRootFolder.h"
#include "common/ReleaseManifest.h"
#include "common/ReleaseManifestCache.h"
#include "install/UpdateAndInstallSolutionShared.h"
#include "remote/MD5.h"
#include "tests/kit/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace Shared = Quor::User::UpdateAndInstallSolutionShared;
using QuorBench::Now;
using Quor::Common::ReleaseManifest;
using PROJECT = Quor::Common::SolutionManifest::PROJECT;

constexpr DWORD kProjectVersion = 0x01000001;   // 1.0.0.1
constexpr DWORD kSolutionVersion = 0x02000001;  // 2.0.0.1

// User + system seconds of the process (every thread) or of the calling thread.
double ProcessorSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Writes the project's release: `count` files of about `total` bytes in all (the sizes spread
// over a factor of 300), its release manifest with their digests, and "S_OK".
bool WriteProject(const std::string& root, size_t count, uint64_t total) {
    const std::string release = root + "/projects/game/releases/1.0.0.1";
    ReleaseManifest manifest;
    manifest.m_ProjectName = "game";
    manifest.m_ReleaseVersion = kProjectVersion;
    const std::vector<size_t> sizes = QuorBench::SpreadSizes(count, total);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < count; ++i) {
        const size_t size = sizes[i];
        const std::string bytes = QuorBench::XorshiftBytes(size, x);
        char name[64];
        snprintf(name, sizeof name, "data/set%02zu/file_%04zu.bin", i % 24, i);
        const std::string path = release + "/deploy/" + name;
        fs::create_directories(fs::path(path).parent_path());
        FILE* file = fopen(path.c_str(), "wb");
        if (!file) return false;
        const bool written = fwrite(bytes.data(), 1, size, file) == size;
        if (fclose(file) != 0 || !written) return false;
        MD5 md5;
        md5.Update(bytes.data(), static_cast<UINT>(size));
        md5.Final();
        manifest.AddUnsorted(name, kProjectVersion, md5.GetDigest(), 0, static_cast<DWORD>(size),
                             static_cast<DWORD>(size));
    }
    manifest.SortEntries(nullptr);
    FILE* ok = fopen((release + "/S_OK").c_str(), "wb");
    return ok && fclose(ok) == 0 && SUCCEEDED(manifest.Save(release + "/releasemanifest"));
}

// The step as it copied before it checked: each file by the kernel's copy, its folder made once.
HRESULT CopyUnchecked(const std::vector<Shared::UNMANAGED_FILE>& files, const std::vector<PROJECT>& projects,
                      const std::string& root) {
    const std::string deploy = root + "/solutions/suite/releases/2.0.0.1/deploy/";
    std::set<std::string> prepared;
    for (const Shared::UNMANAGED_FILE& file : files) {
        const PROJECT& project = projects[file.projectIndex];
        const std::string source = root + "/projects/" + project.name + "/releases/" +
                                   Quor::Common::ConvertVersion::ToString(project.version) + "/deploy/" + file.name;
        const std::string destination = deploy + file.name;
        const std::string folder = destination.substr(0, destination.rfind('/'));
        if (prepared.insert(folder).second) {
            const HRESULT hr = Quor::Common::FileSysHelper::CreateDirectoryAndIntermediatePaths(folder.c_str());
            if (FAILED(hr)) return hr;
        }
        const HRESULT hr = Quor::Common::LocalFileSystem::CopyFile(source, destination, false);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

struct Figures {
    std::vector<double> wall, cpu, thread;
};

template <typename Run>
bool Timed(const std::string& root, Figures& figures, Run&& run) {
    std::error_code ec;
    fs::remove_all(root + "/solutions/suite/releases/2.0.0.1", ec);
    sync();
    const double wall = Now(), cpu = ProcessorSeconds(RUSAGE_SELF), thread = ProcessorSeconds(RUSAGE_THREAD);
    const HRESULT hr = run();
    figures.wall.push_back(Now() - wall);
    figures.cpu.push_back(ProcessorSeconds(RUSAGE_SELF) - cpu);
    figures.thread.push_back(ProcessorSeconds(RUSAGE_THREAD) - thread);
    if (FAILED(hr)) fprintf(stderr, "a copy failed: 0x%08x\n", static_cast<unsigned>(hr));
    return SUCCEEDED(hr);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 523;
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 46;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    if (count == 0 || mib == 0 || rounds <= 0) {
        fprintf(stderr, "usage: quor_bench_solution_copy [files] [MiB] [rounds]\n");
        return 1;
    }
    QuorTest::QuorTree tree;
    const std::string root = Quor::Common::LocalRootFolder::Get();
    if (!WriteProject(root, count, mib << 20)) {
        fprintf(stderr, "cannot write the project's files\n");
        return 1;
    }
    // The step takes a digest found ahead only for a source at rest for a few seconds (a file being
    // written may not show its last write in its times): as the deploy folders it copies from are.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<PROJECT> projects(1);
    projects[0].name = "game";
    projects[0].version = kProjectVersion;
    projects[0].priority = 1;
    Quor::Common::ReleaseManifestCache cache;
    std::vector<Shared::UNMANAGED_FILE> files;
    signed char cancel = 0;
    Quor::User::AutoUpdateProgress progress(nullptr, &cancel, 0);
    if (FAILED(Shared::GatherFiles(projects, cache, files, progress))) {
        fprintf(stderr, "cannot gather the files\n");
        return 1;
    }
    Quor::Common::LocalFileSystem fileSystem;
    const auto ours = [&] {
        return Shared::CopyUnmanagedFiles(files, projects, "suite", kSolutionVersion, fileSystem, progress);
    };
    const auto peer = [&] { return CopyUnchecked(files, projects, root); };

    printf("solution deploy copy of %zu files, %llu MiB: ours (each copy checked) against the copies without\n"
           "the check; wall s / processor s of all threads / of the calling thread\n\n",
           files.size(), static_cast<unsigned long long>(mib));
    printf("round   ours wall    cpu  thread   peer wall    cpu  thread   load\n");
    Figures o, p;
    bool ok = true;
    for (int r = 0; ok && r < rounds; ++r) {
        if (r % 2 == 0)
            ok = Timed(root, o, ours) && Timed(root, p, peer);
        else
            ok = Timed(root, p, peer) && Timed(root, o, ours);
        if (ok)
            printf("%5d   %9.3f  %5.3f   %5.3f   %9.3f  %5.3f   %5.3f   %s\n", r + 1, o.wall.back(), o.cpu.back(),
                   o.thread.back(), p.wall.back(), p.cpu.back(), p.thread.back(), QuorBench::Load().c_str());
        fflush(stdout);
    }
    if (!ok) return 1;
    using QuorBench::Median;
    using QuorBench::Min;
    for (const auto& [what, pick] : {std::pair<const char*, double (*)(const std::vector<double>&)>{"min", Min},
                                     {"median", [](const std::vector<double>& v) { return Median(v); }}}) {
        printf("\n%-6s  ours %.3f s wall, %.3f s cpu, %.3f s thread; peer %.3f s wall, %.3f s cpu, %.3f s thread\n"
               "        ratio ours/peer: wall %.2f, cpu %.2f, thread %.2f",
               what, pick(o.wall), pick(o.cpu), pick(o.thread), pick(p.wall), pick(p.cpu), pick(p.thread),
               pick(o.wall) / pick(p.wall), pick(o.cpu) / pick(p.cpu), pick(o.thread) / pick(p.thread));
    }
    printf("\n");
    return 0;
}
