// quor-content's cost on a large description, the files named in ascending, descending (without
// regard to case) and shuffled order, beside a bare peer doing the least the same tree needs:
//   ours  ReadContentDescription + BuildContentTree (what quor-content build does) of a project
//         whose release 0.0.0.1 has N files (default 200,000; a third each plain, managed and
//         archived) and whose release 0.0.0.2 keeps every one ("same") and adds one, with a patch
//         from 0.0.0.1 (no file changes, so no jdiff runs): release, patch and package manifests
//         of N entries each;
//   peer  reading the same description's lines, writing each file of 0.0.0.1 at its server path
//         (its folder made once), looking each file of 0.0.0.2 up on the disk, and sorting each
//         release's names with strcasecmp.
// Wall and processor seconds (user + system of the process), best of `rounds` (default 3), ours
// and the peer taking turns at going first; the load beside each order. The trees are removed
// between runs (not timed) and the folder at the end.
//
//   quor_bench_content [entries] [rounds]
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "tools/contenttree/ContentDescription.h"
#include "tools/contenttree/ContentTreeBuilder.h"

namespace {

namespace fs = std::filesystem;
using QuorBench::Now;

// User + system seconds of the process (only differences mean anything).
double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct File {
    std::string name;
    size_t number;
};

// Names spread over a few hundred folders two levels deep, each with its number.
std::vector<File> MakeFiles(size_t count, const std::string& order) {
    static const char* const ext[] = {".dds", ".bin", ".lua", ".ogg", ".txt"};
    std::vector<File> files;
    files.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char name[96];
        snprintf(name, sizeof name, "Data/Folder%03zu/Sub%02zu/file_%06zu%s", i % 311, (i / 311) % 17, i, ext[i % 5]);
        files.push_back({name, i});
    }
    if (order == "shuffled") {
        std::shuffle(files.begin(), files.end(), std::mt19937(42));
    } else {
        std::sort(files.begin(), files.end(),
                  [](const File& a, const File& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
        if (order == "descending") std::reverse(files.begin(), files.end());
    }
    return files;
}

std::string Description(const std::vector<File>& files) {
    std::string text = "project big\n  release 0.0.0.1\n";
    for (const File& file : files)
        text += "    file " + file.name + " - " + std::to_string(file.number % 3) + " text:" +
                std::to_string(file.number) + "\n";
    text += "  release 0.0.0.2\n";
    for (const File& file : files)
        text += "    file " + file.name + " 0.0.0.1 " + std::to_string(file.number % 3) + " same\n";
    text += "    file Data/added.txt - 0 text:added\n    patch 0.0.0.1\n";
    return text;
}

bool Ours(const std::string& descriptionPath, const std::string& out) {
    Quor::Tools::ContentTree::ContentDescription description;
    std::string error;
    if (!Quor::Tools::ContentTree::ReadContentDescription(descriptionPath, description, error) ||
        !Quor::Tools::ContentTree::BuildContentTree(description, out, error)) {
        fprintf(stderr, "quor-content: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Reads the description's file lines (name, entry version, content), writes the first release's
// files and finds the second's, and sorts each release's names.
bool Peer(const std::string& descriptionPath, const std::string& out) {
    std::ifstream in(descriptionPath);
    std::vector<std::vector<std::string>> releases;
    std::set<std::string> folders;
    const std::string files = out + "/quor/projects/big/releases/0.0.0.1/files/";
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string keyword, name, version, flags, content;
        words >> keyword;
        if (keyword == "release") releases.emplace_back();
        if (keyword != "file") continue;
        words >> name >> version >> flags >> content;
        releases.back().push_back(name);
        const std::string path = files + name;
        if (content == "same") {
            struct stat status {};
            if (stat(path.c_str(), &status) != 0) return false;
            continue;
        }
        const std::string folder = path.substr(0, path.rfind('/'));
        if (folders.insert(folder).second) fs::create_directories(folder);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string bytes = content.substr(5);
        const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (fd < 0 || close(fd) != 0 || !written) return false;
    }
    for (std::vector<std::string>& names : releases)
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    return true;
}

struct Best {
    double wall = 1e30, cpu = 1e30;
};

bool Timed(bool (*run)(const std::string&, const std::string&), const std::string& description,
           const std::string& out, Best& best) {
    std::error_code ec;
    fs::remove_all(out, ec);
    sync();
    const double wall = Now(), cpu = ProcessSeconds();
    const bool ok = run(description, out);
    best.wall = std::min(best.wall, Now() - wall);
    best.cpu = std::min(best.cpu, ProcessSeconds() - cpu);
    fs::remove_all(out, ec);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor_bench_content_XXXXXX";
    if (entries == 0 || rounds <= 0 || !mkdtemp(folder.data())) {
        fprintf(stderr, "usage: quor_bench_content [entries] [rounds]\n");
        return 1;
    }
    const std::string description = folder + "/description", out = folder + "/out";
    printf("quor-content build of two releases of %zu files (the second keeps them all and adds one, with a\n"
           "patch), best of %d: wall s / processor s; the peer writes the files and sorts the names\n\n",
           entries, rounds);
    printf("order        ours wall  ours cpu   peer wall  peer cpu   ratio wall  ratio cpu   load\n");
    bool ok = true;
    for (const char* order : {"ascending", "descending", "shuffled"}) {
        std::ofstream(description) << Description(MakeFiles(entries, order));
        Best ours, peer;
        for (int r = 0; ok && r < rounds; ++r) {
            if (r % 2 == 0)
                ok = Timed(Ours, description, out, ours) && Timed(Peer, description, out, peer);
            else
                ok = Timed(Peer, description, out, peer) && Timed(Ours, description, out, ours);
        }
        if (!ok) {
            fprintf(stderr, "a run failed (%s order)\n", order);
            break;
        }
        printf("%-10s   %9.2f  %8.2f   %9.2f  %8.2f   %10.2f  %9.2f   %s\n", order, ours.wall, ours.cpu, peer.wall,
               peer.cpu, ours.wall / peer.wall, ours.cpu / peer.cpu, QuorBench::Load().c_str());
        fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return ok ? 0 : 1;
}
