// An update of a project by the kernel program (Orvane -noupdate UpdateProject) from nginx, by
// patches against the same update by whole files.
//
// Why: the patch-step benchmark times the patch step alone; a user waits for the whole update,
// whose listing, manifests, package-manifest probes and steps each cost round trips of their own.
// The release is 1,004 files of 4-100 KiB (program-like bytes, bench/patch's generator) of which
// 202 changed by small edits (a few dozen bytes in a dozen places), so that the patches are about
// a hundredth of the changed files; the patches are made by our jdiff through the content-tree
// builder. Release 1.0.0.1 is installed once by the kernel; before every run the installed tree is
// put back as it was and flushed to the disk, and the update to 1.0.0.2 is timed from the
// kernel's start to its end.
//   ours: the update by patches (the server holds 1.0.0.1's patch manifest to 1.0.0.2);
//   peer: the same update by whole files (the patch manifests hidden from nginx, so the kernel
//         finds no patch and fetches the changed files).
// Two links: loopback as it is, and a distant server (bench/wan's delaying proxy in front of
// nginx, the given round trip, loopback bandwidth; a rate per connection may be added). Every run
// prints its requests, the connections they came on and the bytes nginx sent (its access log);
// the rounds take turns at going first; min and median of each side, with the load average
// beside every figure.
//
//   quor_bench_update [rounds] [ms round trip] [changed files] [files] [MiB/s of the distant link]
//   (5 rounds, 50 ms, 202 of 1,004, no rate limit by default)
//
// The same update by patches, our kernel against the kernel of another build (its Orvane bundle,
// crash reporter and patch tools) on the same content, on loopback, each run right after that
// kernel's own install of 1.0.0.1 as a user meets it (or, with "copy", after the kept installed
// copy was put back and the disk synced); wall, user and system seconds of each run (the kernel and
// the jpatch runs it waited for), rounds taking turns at going first, the load beside each round:
//
//   quor_bench_update builds [rounds] [changed files] [files] [other build folder] [install|copy]
//   (12 rounds, 2,000 of 10,000, /work/wt/base-af54f09/out/build, install by default)
//
// QUOR_BENCH_UPDATE_CONTENT=<folder> keeps the content there and reuses it in a later run for the
// same counts.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/patch/BenchPair.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/KernelRun.h"
#include "bench/wan/DelayProxy.h"
#include "common/Log.h"
#include "install/InstalledState.h"
#include "remote/RemoteFileServerHTTP.h"
#include "update/Validate.h"
#include "tests/kit/LoopbackSocket.h"
#include "tests/kit/NginxServer.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/orvane/OrvaneRoot.h"
#include "tests/kit/orvane/OrvaneRun.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace Quor::Tools::ContentTree;
using QuorBench::ChildrenTimes;
using QuorBench::Fail;
using QuorBench::Load;
using QuorBench::Median;
using QuorBench::Min;
using QuorBench::Now;

constexpr DWORD kOld = 0x01000001, kNew = 0x01000002;
constexpr unsigned kTransfersInFlight = 12;  // RemoteFileServerHTTP::kJobTransfersInFlight

std::string Name(int i) { return "data/d" + std::to_string(i / 50) + "/f" + std::to_string(i) + ".bin"; }

// 4 to 100 KiB, spread evenly (about 52 KiB on average).
size_t Size(int i) { return (4u << 10) + (static_cast<size_t>(i) * 2654435761u) % (96u << 10); }

// A small edit: `spots` runs of 24 bytes overwritten at places spread over the file.
std::string SmallEdit(std::string bytes, uint64_t seed, int spots = 40) {
    uint64_t x = 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull);
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int s = 0; s < spots && bytes.size() > 64; ++s) {
        const size_t at = next() % (bytes.size() - 32);
        for (size_t i = 0; i < 24; ++i) bytes[at + i] = static_cast<char>(next());
    }
    return bytes;
}

// Fail for a step that answers true or false.
bool Failed(const std::string& what) {
    Fail(what);
    return false;
}

// What nginx logged for one run.
struct Traffic {
    size_t requests = 0, connections = 0, patches = 0;
    unsigned long long bytes = 0;
};

// The requests logged after the first `from` once the log settled (a request's line comes just
// after its response).
Traffic TrafficSince(const QuorTest::NginxServer& nginx, size_t from) {
    size_t seen = 0;
    for (;;) {
        const size_t now = nginx.accessLog().size();
        if (now == seen) break;
        seen = now;
        nginx.WaitForAccessLog(now + 1, std::chrono::milliseconds(300));
    }
    Traffic traffic;
    std::set<unsigned long long> connections;
    const auto log = nginx.accessLog();
    for (size_t i = from; i < log.size(); ++i) {
        ++traffic.requests;
        connections.insert(log[i].connection);
        traffic.bytes += log[i].bodyBytes;
        if (log[i].uri.find("/patches/") != std::string::npos && log[i].status == 200) ++traffic.patches;
    }
    traffic.connections = connections.size();
    return traffic;
}

// The content's folder: the one QUOR_BENCH_UPDATE_CONTENT names (kept for the next run), else made.
std::string ContentFolder(const QuorTest::TempDir& made) {
    const char* kept = std::getenv("QUOR_BENCH_UPDATE_CONTENT");
    if (!kept || !*kept) return made.path();
    std::error_code ec;
    fs::create_directories(kept, ec);
    return kept;
}

// Makes in folder release 1.0.0.1 of `files` files and 1.0.0.2 in which `changedFiles` of them
// changed by small edits, with the patches from 1.0.0.1 made by our jdiff, or finds them there made
// for the same counts; changed: the names of the changed files.
bool MakeContent(const std::string& folder, int files, int changedFiles, std::vector<std::string>& changed) {
    const std::string marker = folder + "/update-bench-files";
    const std::string counts = std::to_string(files) + " " + std::to_string(changedFiles);
    const auto changes = [&](int i, int taken) {
        return static_cast<long long>(taken) * files < static_cast<long long>(i + 1) * changedFiles;
    };
    if (fs::exists(marker) && QuorTest::ReadFile(marker) == counts) {
        for (int i = 0; i < files; ++i)
            if (changes(i, static_cast<int>(changed.size()))) changed.push_back(Name(i));
        std::printf("reusing the release of %d files, %zu of them changed, in %s\n", files, changed.size(),
                    folder.c_str());
        return true;
    }
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) fs::remove_all(item.path(), ec);
    std::printf("making a release of %d files, %d of them changed by small edits, and its patches in %s ...\n", files,
                changedFiles, folder.c_str());
    const double built = Now();
    unsigned long long changedBytes = 0, allBytes = 0;
    {
        ContentDescription description;
        auto& game = description.AddProject("game");
        game.AddRelease(kOld, {"xx"});
        game.AddRelease(kNew, {"xx"});
        auto& older = *game.FindRelease(kOld);  // the vector of releases is complete now
        auto& newer = *game.FindRelease(kNew);
        newer.patches.push_back({kOld, 0, 0});
        // Release-manifest entries that did not change keep their version.
        for (int i = 0; i < files; ++i) {
            std::string original = PatchBench::MakeOriginal(Size(i), 1000 + i);
            allBytes += original.size();
            if (changes(i, static_cast<int>(changed.size()))) {
                changed.push_back(Name(i));
                changedBytes += original.size();
                newer.AddFile(Name(i), 0, SmallEdit(original, 5000 + i));
            } else {
                newer.AddFile(Name(i), 0, original).version = kOld;
            }
            older.AddFile(Name(i), 0, std::move(original));
        }
        QuorTest::QuorTree builder;  // the builder runs the jdiff of its working folder's tree
        builder.InstallPatchTools();
        std::string error;
        if (!BuildContentTree(description, folder, error)) return Failed(error);
    }
    unsigned long long patchBytes = 0;
    for (const auto& file : fs::recursive_directory_iterator(folder + "/quor/projects/game/releases/1.0.0.2/patches"))
        if (file.is_regular_file()) patchBytes += file.file_size();
    std::printf("  built in %.1f s: %.1f MiB in all, %zu files changed (%.2f MiB), patches %.1f KiB on the server\n",
                Now() - built, allBytes / 1048576.0, changed.size(), changedBytes / 1048576.0, patchBytes / 1024.0);
    QuorTest::WriteFile(marker, counts);
    return true;
}

// One run's wall seconds and the processor seconds of the processes it waited for (the kernel and
// what the kernel waited for: its jpatch runs), user and system.
struct Figures {
    double wall = 0, user = 0, system = 0;
    double Processor() const { return user + system; }
};

class Bench {
public:
    Bench(const std::string& content, QuorTest::OrvaneRoot& root, const std::string& pristine,
          const std::vector<std::string>& changed)
        : m_content(content), m_root(root), m_pristine(pristine), m_changed(changed) {}

    // One update from the installed 1.0.0.1 to 1.0.0.2; patches or whole files.
    bool Run(const QuorTest::NginxServer& nginx, bool patches, Figures& figures, Traffic& traffic) {
        const std::string releases = m_content + "/quor/projects/game/releases/1.0.0.2/";
        std::error_code ec;
        if (patches && fs::exists(releases + "patchmanifests.hidden"))
            fs::rename(releases + "patchmanifests.hidden", releases + "patchmanifests", ec);
        else if (!patches && fs::exists(releases + "patchmanifests"))
            fs::rename(releases + "patchmanifests", releases + "patchmanifests.hidden", ec);
        if (ec) return Failed("cannot switch the patch manifests: " + ec.message());
        const std::string project = m_root.root() + "/projects/game";
        fs::remove_all(project, ec);
        if (ec) return Failed("cannot remove the project: " + ec.message());
        if (m_installFirst) {
            // As a user runs it: the update comes right after the kernel's own install of 1.0.0.1.
            std::string errors;
            if (QuorTest::RunOrvane(m_root, {"-noupdate", "InstallProjectRelease", "game", "1.0.0.1"}, {}, &errors) != 0)
                return Failed("the install of 1.0.0.1:\n" + errors);
        } else {
            fs::copy(m_pristine, project, fs::copy_options::recursive, ec);
            if (ec) return Failed("cannot put the installed release back: " + ec.message());
            sync();
        }

        const size_t mark = nginx.accessLog().size();
        std::string errors;
        const auto [user, system] = ChildrenTimes();
        const double start = Now();
        const int status = RunUpdate(patches, errors);
        figures.wall = Now() - start;
        const auto [userAfter, systemAfter] = ChildrenTimes();
        figures.user = userAfter - user;
        figures.system = systemAfter - system;
        if (status != 0) return Failed("the kernel's update ended with " + std::to_string(status) + ":\n" + errors);
        traffic = TrafficSince(nginx, mark);
        KeepLog(nginx, mark, patches);
        // The update is complete, and the changed files are the new release's.
        const std::string deploy = project + "/releases/1.0.0.2/deploy/";
        if (!fs::exists(project + "/releases/1.0.0.2/S_OK") || fs::exists(project + "/releases/1.0.0.1"))
            return Failed("the update did not end with 1.0.0.2 alone and complete");
        for (const std::string& name : m_changed)
            if (QuorTest::ReadFile(deploy + name) != QuorTest::ReadFile(m_content + "/quor/projects/game/releases/1.0.0.2/files/" + name))
                return Failed("\"" + name + "\" is not the new release's");
        if (patches != (traffic.patches == m_changed.size()))
            return Failed(std::to_string(traffic.patches) + " patches fetched by the update " +
                          (patches ? "by patches" : "by whole files"));
        return true;
    }

    // Which link the runs are on ("loopback", "distant"), for the names of kept logs and traces.
    void SetLink(const std::string& link) { m_link = link; }
    // Before every run the kernel installs 1.0.0.1 afresh in place of putting the kept copy back.
    void InstallFirst() { m_installFirst = true; }

private:
    // The kernel's update; with QUOR_BENCH_UPDATE_WRAP set, under that command (words split at
    // spaces, the first a full path; "%s" in a word becomes the side and link, e.g.
    // "/usr/bin/strace -f -ttt -o /tmp/trace-%s"), for profiling: such runs are not fair figures.
    int RunUpdate(bool patches, std::string& errors) const {
        const std::vector<std::string> arguments{"-noupdate", "UpdateProject", "game"};
        const std::vector<std::string> words =
            QuorBench::WrapWords("QUOR_BENCH_UPDATE_WRAP", (patches ? "patches-" : "whole-") + m_link);
        if (words.empty()) return QuorTest::RunOrvane(m_root, arguments, {}, &errors);
        std::vector<std::string> rest(words.begin() + 1, words.end());
        rest.push_back(m_root.kernel());
        rest.insert(rest.end(), arguments.begin(), arguments.end());
        QuorTest::OrvaneRun run(words.front(), m_root.system(), rest);
        const int status = run.Wait();
        errors = run.Stderr();
        return status;
    }

    // With QUOR_BENCH_UPDATE_LOGS set to a folder: the kernel's log and nginx's access-log lines of
    // the last run of each side are copied there ("patches.log", "whole.log", "*.access").
    void KeepLog(const QuorTest::NginxServer& nginx, size_t mark, bool patches) const {
        const char* folder = std::getenv("QUOR_BENCH_UPDATE_LOGS");
        if (!folder || !*folder) return;
        const std::string base = std::string(folder) + "/" + (patches ? "patches-" : "whole-") + m_link;
        std::error_code ec;
        fs::create_directories(folder, ec);
        fs::copy_file(m_root.root() + "/quor_orvane.log", base + ".log", fs::copy_options::overwrite_existing, ec);
        std::ofstream access(base + ".access");
        const auto lines = nginx.accessLogLines();
        for (size_t i = mark; i < lines.size(); ++i) access << lines[i] << "\n";
    }

    std::string m_content;
    QuorTest::OrvaneRoot& m_root;
    std::string m_pristine;
    std::vector<std::string> m_changed;
    std::string m_link;
    bool m_installFirst = false;
};

// What every measured update starts from: the content (made or found), nginx serving it, a kernel
// root in which the root's own kernel installed 1.0.0.1, and a kept copy of the installed project.
struct Installed {
    QuorTest::TempDir made{"quorupdatecontent"};
    QuorTest::TempDir pristine{"quorupdateinstalled"};
    std::string content;
    std::vector<std::string> changed;
    std::unique_ptr<QuorTest::NginxServer> nginx;
    std::unique_ptr<QuorTest::OrvaneRoot> root;

    // False, the failure printed, when any part could not be made.
    bool Make(int files, int changedFiles) {
        content = ContentFolder(made);
        if (!MakeContent(content, files, changedFiles, changed)) return false;
        nginx = std::make_unique<QuorTest::NginxServer>(content);
        if (!nginx->started()) return Failed("nginx did not start");
        root = std::make_unique<QuorTest::OrvaneRoot>(nginx->baseUrl(), "/quor", "xx");
        std::string errors;
        if (QuorTest::RunOrvane(*root, {"-noupdate", "InstallProjectRelease", "game", "1.0.0.1"}, {}, &errors) != 0)
            return Failed("the install of 1.0.0.1:\n" + errors);
        std::error_code ec;
        fs::remove(pristine.path(), ec);
        fs::copy(root->root() + "/projects/game", pristine.path(), fs::copy_options::recursive, ec);
        if (ec) return Failed("cannot keep the installed release: " + ec.message());
        return true;
    }
};

// `rounds` rounds over one link; whole files first in odd rounds.
int Measure(Bench& bench, QuorTest::OrvaneRoot& root, const QuorTest::NginxServer& nginx, const std::string& link,
            std::chrono::milliseconds roundTrip, int rounds) {
    std::string address, failure;
    const std::unique_ptr<QuorBench::DelayProxy> proxy = QuorBench::DelayInFront(nginx.port(), roundTrip, address, failure);
    if (!failure.empty()) return Fail(failure);
    root.WriteSystemConfig(address, "/quor", "xx");
    bench.SetLink(roundTrip.count() > 0 ? "distant" : "loopback");
    std::printf("\n%s\n", link.c_str());
    std::vector<double> whole, patched;
    Traffic wholeTraffic, patchTraffic;
    for (int round = 0; round < rounds; ++round) {
        const bool patchesFirst = round % 2 == 1;
        const std::string load = Load();
        Figures wholeRun, patchRun;
        for (int side = 0; side < 2; ++side) {
            const bool patches = (side == 0) == patchesFirst;
            if (!bench.Run(nginx, patches, patches ? patchRun : wholeRun, patches ? patchTraffic : wholeTraffic))
                return Fail(patches ? "the update by patches" : "the update by whole files");
        }
        const double wholeTime = wholeRun.wall, patchTime = patchRun.wall;
        whole.push_back(wholeTime);
        patched.push_back(patchTime);
        std::printf("round %d (%s first, load %s): whole %.3f s, patches %.3f s, ratio %.3f\n", round + 1,
                    patchesFirst ? "patches" : "whole", load.c_str(), wholeTime, patchTime, patchTime / wholeTime);
    }
    const double mib = 1.0 / (1 << 20);
    std::printf("by whole files: min %.3f s, median %.3f s; %zu requests on %zu connections, %.2f MiB sent\n",
                Min(whole), Median(whole), wholeTraffic.requests, wholeTraffic.connections, wholeTraffic.bytes * mib);
    std::printf("by patches:     min %.3f s, median %.3f s; %zu requests on %zu connections, %.2f MiB sent "
                "(%zu patches)\n",
                Min(patched), Median(patched), patchTraffic.requests, patchTraffic.connections,
                patchTraffic.bytes * mib, patchTraffic.patches);
    std::printf("time patches / whole: min %.3f, median %.3f (goal <= 1.0; load now %s)\n", Min(patched) / Min(whole),
                Median(patched) / Median(whole), Load().c_str());
    return 0;
}

// The other roads that fetch many files, each timed once over the distant link with its requests
// and connections: a solution of `projects` projects installed fresh, updated to a release whose
// projects each changed a fifth of their files (by patches), validated after damage to a fifth
// of every project's files (ValidateSolution, in this process), and a repair after the same damage.
int Roads(std::chrono::milliseconds roundTrip, int projects, int files) {
    constexpr DWORD kSuite1 = 0x02000001, kSuite2 = 0x02000002;
    QuorTest::TempDir content("quorroadscontent");
    std::vector<std::string> names;
    {
        ContentDescription description;
        for (int p = 0; p < projects; ++p) {
            names.push_back("p" + std::to_string(p));
            auto& project = description.AddProject(names.back());
            project.AddRelease(kOld, {"xx"});
            project.AddRelease(kNew, {"xx"});
            auto& older = *project.FindRelease(kOld);
            auto& newer = *project.FindRelease(kNew);
            newer.patches.push_back({kOld, 0, 0});
            for (int i = 0; i < files; ++i) {
                std::string original = PatchBench::MakeOriginal(Size(i) / 4, 100 * p + i);
                if (i % 5 == 0)
                    newer.AddFile(Name(i), 0, SmallEdit(original, 7000 + 100 * p + i));
                else
                    newer.AddFile(Name(i), 0, original).version = kOld;
                older.AddFile(Name(i), 0, std::move(original));
            }
        }
        auto& suite = description.AddSolution("suite");
        for (DWORD version : {kSuite1, kSuite2}) {
            auto& release = suite.AddRelease(version, {"xx"});
            for (int p = 0; p < projects; ++p)
                release.projects.push_back({names[p], version == kSuite1 ? kOld : kNew, static_cast<DWORD>(p + 1), 0});
            release.configurations = {{"en_US", names}};
        }
        QuorTest::QuorTree builder;
        builder.InstallPatchTools();
        std::string error;
        if (!BuildContentTree(description, content.path(), error)) return Fail(error);
    }
    QuorTest::NginxServer nginx(content.path());
    if (!nginx.started()) return Fail("nginx did not start");
    std::string address, failure;
    const std::unique_ptr<QuorBench::DelayProxy> proxy = QuorBench::DelayInFront(nginx.port(), roundTrip, address, failure);
    if (!failure.empty()) return Fail(failure);
    QuorTest::OrvaneRoot root(address, "/quor", "xx");
    std::printf("\nroads over a %lld ms round trip: a solution of %d projects of %d files (%d changed in each)\n",
                static_cast<long long>(roundTrip.count()), projects, files, (files + 4) / 5);
    std::printf("%-44s %8s %12s %8s  %s\n", "road", "requests", "connections", "seconds", "load");
    const auto report = [&](const char* road, size_t mark, double seconds) {
        const Traffic traffic = TrafficSince(nginx, mark);
        if (const char* folder = std::getenv("QUOR_BENCH_UPDATE_LOGS"); folder && *folder) {
            std::error_code ec;
            fs::create_directories(folder, ec);
            std::ofstream access(std::string(folder) + "/" + std::string(road).substr(0, std::string(road).find(' ', 9)) + ".access");
            const auto lines = nginx.accessLogLines();
            for (size_t i = mark; i < lines.size(); ++i) access << lines[i] << "\n";
        }
        std::printf("%-44s %8zu %12zu %8.3f  %s\n", road, traffic.requests, traffic.connections, seconds, Load().c_str());
    };
    const auto kernel = [&](const char* road, const std::vector<std::string>& arguments) {
        sync();
        const size_t mark = nginx.accessLog().size();
        std::string errors;
        const double start = Now();
        const int status = QuorTest::RunOrvane(root, arguments, {}, &errors);
        const double seconds = Now() - start;
        if (status != 0) return Fail(std::string(road) + " ended with " + std::to_string(status) + ":\n" + errors);
        report(road, mark, seconds);
        return 0;
    };
    // A fifth of every project's files of the installed release damaged.
    const auto damage = [&](DWORD version) {
        for (const std::string& name : names)
            for (int i = 0; i < files; i += 5)
                QuorTest::WriteFile(root.root() + "/projects/" + name + "/releases/" +
                                        (version == kOld ? "1.0.0.1" : "1.0.0.2") + "/deploy/" + Name(i + 1),
                                    "damaged");
    };
    if (int failed = kernel("solution install (fresh)", {"-noupdate", "InstallSolutionRelease", "suite", "2.0.0.1", "en_US"}))
        return failed;
    if (int failed = kernel("solution update (by patches)", {"-noupdate", "UpdateSolution", "suite", "en_US"}))
        return failed;
    damage(kNew);
    {
        // In this process: the validation has no command line of its own.
        const QuorTest::ScopedCwd cwd(root.system());
        Quor::User::RegisterInstalledStateServices();
        HRESULT result = S_OK;
        Quor::User::RemoteFileServerHTTP server(result, address, kTransfersInFlight);
        if (FAILED(result)) return Fail("server object");
        Quor::Common::LocalFileSystem fileSystem;
        signed char cancel = 0;
        Quor::User::AutoUpdateProgress progress(nullptr, &cancel, 1000);
        sync();
        const size_t mark = nginx.accessLog().size();
        const double start = Now();
        if (FAILED(Quor::User::ValidateSolution("suite", fileSystem, server, progress)))
            return Fail("the validation of the solution");
        report("solution validation (a fifth damaged)", mark, Now() - start);
    }
    damage(kNew);
    return kernel("repair (a fifth damaged)", {"-noupdate", "Repair"});
}

// Our kernel's update by patches against the same update by the kernel of another build, on
// loopback: one content and one kernel root for both, the side's kernel laid into the root's
// kernel folder before each of its runs (so that both write the same temp folder and find the same
// file system state), the kernel's logs removed; before every run 1.0.0.1 is installed afresh by
// the same kernel (installFirst) or the kept installed copy is put back and the disk synced. Rounds
// take turns at going first; wall, user and system seconds of each run (the kernel and the jpatch
// runs it waited for), the load beside every round and the processors this process may run on
// (taskset holds them, and the kernels it starts).
int Builds(int rounds, int files, int changedFiles, const std::string& otherBuild, bool installFirst) {
    Installed installed;
    if (!installed.Make(files, changedFiles)) return 1;
    QuorTest::OrvaneRoot& root = *installed.root;
    const QuorTest::NginxServer& nginx = *installed.nginx;
    const auto useKernel = [&](bool ours) {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(root.root(), ec))
            if (item.path().filename().string().rfind("quor_orvane", 0) == 0) fs::remove(item.path(), ec);
        if (ours) QuorTest::LayOutKernelFolder(root.system());
        return ours || QuorBench::UseOtherKernel(root, otherBuild);
    };
    Bench bench(installed.content, root, installed.pristine.path(), installed.changed);
    if (installFirst) bench.InstallFirst();
    cpu_set_t processors;
    CPU_ZERO(&processors);
    sched_getaffinity(0, sizeof processors, &processors);
    std::printf("\nthe update by patches on loopback, ours against %s, on %d processors, each run %s\n",
                otherBuild.c_str(), CPU_COUNT(&processors),
                installFirst ? "right after the same kernel's install of 1.0.0.1"
                             : "after the installed 1.0.0.1 was put back (a kept copy) and the disk synced");
    std::vector<Figures> oursRuns, otherRuns;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        const std::string load = Load();
        Figures figures[2];
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (turn == 0) == oursFirst;
            Traffic traffic;
            bench.SetLink(isOurs ? "ours" : "other");
            if (!useKernel(isOurs)) return 1;
            if (!bench.Run(nginx, true, figures[isOurs ? 0 : 1], traffic))
                return Fail(isOurs ? "our update" : "the other build's update");
        }
        oursRuns.push_back(figures[0]);
        otherRuns.push_back(figures[1]);
        ratios.push_back(figures[0].Processor() / figures[1].Processor());
        std::printf("round %d (%s first, load %s): ours %.2f s (user %.2f s, system %.2f s), other %.2f s (user %.2f s, "
                    "system %.2f s), processor ratio %.3f, wall ratio %.3f\n",
                    round + 1, oursFirst ? "ours" : "other", load.c_str(), figures[0].wall, figures[0].user,
                    figures[0].system, figures[1].wall, figures[1].user, figures[1].system, ratios.back(),
                    figures[0].wall / figures[1].wall);
    }
    const auto column = [](const std::vector<Figures>& runs, double (*of)(const Figures&)) {
        std::vector<double> values;
        for (const Figures& run : runs) values.push_back(of(run));
        return values;
    };
    const auto wall = [](const Figures& f) { return f.wall; };
    const auto user = [](const Figures& f) { return f.user; };
    const auto system = [](const Figures& f) { return f.system; };
    const auto processor = [](const Figures& f) { return f.Processor(); };
    for (const auto& [name, runs] : {std::pair<const char*, const std::vector<Figures>*>{"ours:", &oursRuns},
                                     {"the other build:", &otherRuns}})
        std::printf("%-17s wall min %.2f s, median %.2f s; processor min %.2f s, median %.2f s (user median %.2f s, "
                    "system median %.2f s)\n",
                    name, Min(column(*runs, wall)), Median(column(*runs, wall)), Min(column(*runs, processor)),
                    Median(column(*runs, processor)), Median(column(*runs, user)), Median(column(*runs, system)));
    std::printf("processor ratio per round: median %.3f, range %.3f-%.3f; median/median %.3f; wall median/median %.3f "
                "(goal: processor <= 1.05; load now %s)\n",
                Median(ratios), Min(ratios), *std::max_element(ratios.begin(), ratios.end()),
                Median(column(oursRuns, processor)) / Median(column(otherRuns, processor)),
                Median(column(oursRuns, wall)) / Median(column(otherRuns, wall)), Load().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The kernels of this run: a semaphore suffix and a request port of their own.
    setenv("ORVANE_INSTANCE", ("updatebench" + std::to_string(getpid())).c_str(), 1);
    setenv("ORVANE_PORT", std::to_string(QuorTest::FreeLoopbackPort()).c_str(), 1);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "roads") {
        Quor::Log::SetLogLevel(Quor::Log::USER);  // the in-process validation's own lines stay out of the table
        return Roads(std::chrono::milliseconds(argc > 2 ? std::max(1, atoi(argv[2])) : 50),
                     argc > 3 ? std::max(1, atoi(argv[3])) : 4, argc > 4 ? std::max(5, atoi(argv[4])) : 250);
    }
    if (mode == "builds") {
        const int changedFiles = argc > 3 ? std::max(1, atoi(argv[3])) : 2000;
        return Builds(argc > 2 ? std::max(1, atoi(argv[2])) : 12, argc > 4 ? std::max(changedFiles, atoi(argv[4])) : 10000,
                      changedFiles, argc > 5 ? argv[5] : "/work/wt/base-af54f09/out/build",
                      argc <= 6 || std::string(argv[6]) != "copy");
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const std::chrono::milliseconds roundTrip(argc > 2 ? std::max(1, atoi(argv[2])) : 50);
    const int changedFiles = argc > 3 ? std::max(1, atoi(argv[3])) : 202;
    const int files = argc > 4 ? std::max(changedFiles, atoi(argv[4])) : 1004;
    const unsigned long long distantMiB = argc > 5 ? std::max(0, atoi(argv[5])) : 0;

    Installed installed;
    if (!installed.Make(files, changedFiles)) return 1;
    QuorTest::OrvaneRoot& root = *installed.root;
    const QuorTest::NginxServer& nginx = *installed.nginx;
    Bench bench(installed.content, root, installed.pristine.path(), installed.changed);

    if (int failed = Measure(bench, root, nginx, "loopback without a limit", {}, rounds)) return failed;
    std::string link = "a distant server, " + std::to_string(roundTrip.count()) + " ms round trip (delaying proxy)";
    if (distantMiB == 0)
        return Measure(bench, root, nginx, link + ", loopback bandwidth", roundTrip, rounds);
    // nginx limits each connection: the link's rate is shared out among the transfers in flight.
    QuorTest::NginxServer limited(installed.content, {}, (distantMiB << 20) / kTransfersInFlight);
    if (!limited.started()) return Fail("the limited nginx did not start");
    return Measure(bench, root, limited, link + ", " + std::to_string(distantMiB) + " MiB/s", roundTrip, rounds);
}
