/*
 * Starts a program as a child with posix_spawn and tracks it by pid until it is reaped, and finds
 * other processes by the folder their executable lies in. Start builds the environment and
 * arguments and sends the child's standard streams to files in m_output. Running polls without
 * blocking and, once the child has ended, stores its status and clears m_pid; Wait, the destructor
 * and started() rely on that. The helpers read the /proc/<pid>/exe links.
 */
#include "tests/kit/orvane/OrvaneRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "tests/kit/orvane/OrvaneRoot.h"

extern char** environ;

namespace QuorTest {

namespace {

// Calls visit(pid, executable path) for every process whose executable can be read.
template <typename Visit>
void ForEachProcess(Visit visit) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        // Only names under /proc made of digits alone are processes; others, such as "self", are
        // skipped.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        std::string exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).string();
        // Some links cannot be read, for instance those of other users' processes; those processes
        // are passed over.
        if (linkError) continue;
        const std::string deleted = " (deleted)";
        // Linux adds " (deleted)" to the link of a program whose file was removed or replaced;
        // cutting it lets the process still match its folder.
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.erase(exe.size() - deleted.size());
        visit(static_cast<pid_t>(std::stol(pid)), exe);
    }
}

// Calls visit(pid) for every process whose executable lies below folder; how many there were.
template <typename Visit>
unsigned VisitBelow(const std::string& folder, Visit visit) {
    // The trailing "/" keeps "/tmp/a" from matching programs in "/tmp/ab".
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    unsigned count = 0;
    ForEachProcess([&](pid_t pid, const std::string& exe) {
        if (exe.compare(0, prefix.size(), prefix) != 0) return;
        visit(pid);
        ++count;
    });
    return count;
}

}  // namespace

OrvaneRun::OrvaneRun(const OrvaneRoot& root, const std::vector<std::string>& arguments, const Environment& extra) {
    Start(root.kernel(), root.system(), arguments, extra);
}

OrvaneRun::OrvaneRun(const std::string& program, const std::string& folder, const std::vector<std::string>& arguments,
                     const Environment& extra) {
    Start(program, folder, arguments, extra);
}

void OrvaneRun::Start(const std::string& program, const std::string& folder,
                      const std::vector<std::string>& arguments, const Environment& extra) {
    // A map keeps each name once and lets a later assignment win: inherited values first, then the
    // two fixed ones, then extra, which can replace either.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["vorn_launched"] = "true";
    variables["ORVANE_ANSWERS"] = "1,1,1,1,1,1,1,1";
    for (const auto& [key, value] : extra) variables[key] = value;
    std::vector<std::string> envText;
    for (const auto& [key, value] : variables) envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    // These pointers point into envText and argvText, which outlive the posix_spawn call.
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads /dev/null, and output and error are truncated files in m_output, so
    // each run starts them empty.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (m_output / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (m_output / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        // With m_pid at -1, started() is false and the destructor kills nothing.
        m_pid = -1;
        ADD_FAILURE() << "cannot start " << program;
    }
    posix_spawn_file_actions_destroy(&actions);
}

OrvaneRun::~OrvaneRun() {
    // Reaping after the kill keeps the child from staying a zombie.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool OrvaneRun::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs.
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
    // A reaped pid cannot be waited for again, so its status is kept here: exiting with 3 gives
    // m_status 3 and m_signal 0, and a SIGKILL gives -1 and 9.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    m_pid = -1;
    return false;
}

int OrvaneRun::Wait(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polls every 5 ms; on timeout it kills and reaps the child itself instead of leaving that to
    // the destructor.
    while (Running()) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "the kernel did not end within " << seconds << " s; stderr:\n" << Stderr();
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

std::string OrvaneRun::Stdout() const {
    // Can be read while the program still writes; the result holds what has been written so far.
    std::ifstream in(m_output / "stdout");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string OrvaneRun::Stderr() const {
    std::ifstream in(m_output / "stderr");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunOrvane(const OrvaneRoot& root, const std::vector<std::string>& arguments, const OrvaneRun::Environment& extra,
              std::string* stderrText) {
    OrvaneRun run(root, arguments, extra);
    const int status = run.Wait();
    // Read before run dies, while run and its output files still exist.
    if (stderrText) *stderrText = run.Stderr();
    return status;
}

unsigned KillProcessesBelow(const std::string& folder) {
    // The count includes every match, whether or not the kill succeeded.
    return VisitBelow(folder, [](pid_t pid) { ::kill(pid, SIGKILL); });
}

bool WaitForNoProcessBelow(const std::string& folder, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The visitor does nothing; only the count matters, and it is taken anew every 10 ms.
    while (VisitBelow(folder, [](pid_t) {}) > 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace QuorTest
