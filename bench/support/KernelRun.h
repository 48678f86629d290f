#pragma once
// What the benchmarks that run the kernel program share: a program run to its end, `cp -a` and
// `rm -rf` of a tree, the processor seconds and the bytes read of the children reaped so far, the
// bytes of log a kernel left in its root, one kernel run in a root (under a profiler given in the
// environment), and a root's kernel replaced by the one another build made (with its patch tools).
// Header-only, for one thread; every child is reaped before a function returns.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "tests/kit/orvane/OrvaneRoot.h"
#include "tests/kit/orvane/OrvaneRun.h"

namespace QuorBench {

// Runs a program (a full path) to its end; its exit status, -1 when it did not start or was killed.
inline int RunProgram(const std::vector<std::string>& words) {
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

inline bool CopyTree(const std::string& from, const std::string& to) {
    return RunProgram({"/bin/cp", "-a", from, to}) == 0;
}
inline bool RemoveTree(const std::string& path) {
    return RunProgram({"/bin/rm", "-rf", path}) == 0;
}

// The user and the system seconds of the children reaped so far.
inline std::pair<double, double> ChildrenTimes() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return {static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6,
            static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6};
}

// The processor seconds (user and system) of the children reaped so far.
inline double ChildrenCpu() {
    const auto [user, system] = ChildrenTimes();
    return user + system;
}

// The bytes this process and the children it reaped so far asked to read (rchar of /proc/self/io:
// reads and the kernel's in-place copies, from the page cache or not); 0 when it cannot be read.
inline unsigned long long BytesRead() {
    std::ifstream in("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// The bytes of every log file the kernel wrote in root, removing them when asked.
inline unsigned long long LogBytes(const std::string& root, bool remove) {
    namespace fs = std::filesystem;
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

// One kernel run in root with the arguments, to its end (its exit status; errors: what it wrote on
// stderr). With the environment variable `wrap` set, under that command (WrapWords, "%s" becoming
// label); with `logs` set to a folder, the kernel's log is kept there as label + ".log".
inline int RunKernel(const QuorTest::OrvaneRoot& root, const std::vector<std::string>& arguments,
                     const std::string& label, std::string& errors, const char* wrap, const char* logs) {
    std::vector<std::string> words = WrapWords(wrap, label);
    words.push_back(root.kernel());
    std::vector<std::string> rest(words.begin() + 1, words.end());
    rest.insert(rest.end(), arguments.begin(), arguments.end());
    QuorTest::OrvaneRun run(words.front(), root.system(), rest);
    const int status = run.Wait(4 * 3600);
    errors = run.Stderr();
    if (const char* folder = std::getenv(logs); folder && *folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::filesystem::copy_file(root.root() + "/quor_orvane.log",
                                   std::string(folder) + "/" + label + ".log",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    return status;
}

// Replaces the kernel of root by the one built in `build` (a build folder): its Orvane bundle, crash
// reporter and patch tools are copied over the ones the root was laid out with; false, with a
// message on stderr, when a file cannot be taken.
inline bool UseOtherKernel(const QuorTest::OrvaneRoot& root, const std::string& build) {
    std::error_code ec;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"Orvane.app/Contents/MacOS/Orvane",
                                                                       "Orvane.app/Contents/MacOS/Orvane"},
                                   {"Frameworks/Tamrix.framework/Versions/A/Tamrix",
                                    "Orvane.app/Contents/Frameworks/Tamrix.framework/Versions/A/Tamrix"},
                                   {"jpatch", "jpatch"},
                                   {"jdiff", "jdiff"}}) {
        std::filesystem::copy_file(build + "/" + from, root.system() + "/" + to,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "cannot take %s/%s: %s\n", build.c_str(), from.c_str(),
                         ec.message().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace QuorBench
