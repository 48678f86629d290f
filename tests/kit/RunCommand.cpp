/*
 * Spawns child processes for tests with posix_spawn and reaps them. RunCommand and HasCommand go
 * through /bin/sh -c and wait, while StartQuiet runs a program directly and leaves WaitForChild or
 * KillChild to the caller. Both waits retry waitpid on EINTR and give -1 on any other error.
 */
#include "tests/kit/RunCommand.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cerrno>

extern char** environ;

namespace QuorTest {

int RunCommand(const std::string& commandLine) {
    const char* argv[] = {"/bin/sh", "-c", commandLine.c_str(), nullptr};
    pid_t pid = 0;
    // With no file actions the shell shares the test's standard streams.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A shell ended by a signal also gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HasCommand(const std::string& program) {
    // `command -v` exits 0 only when the shell finds the name; its output is discarded.
    return RunCommand("command -v " + ShellQuote(program) + " >/dev/null 2>&1") == 0;
}

// Each quote closes the quoted text, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

pid_t StartQuiet(const std::string& program, const std::vector<std::string>& arguments) {
    // argv[0] is the program path itself; the pointers refer to the caller's strings, which live
    // through the spawn.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is inherited; only stdout and stderr go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

bool KillChild(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

int WaitForChild(pid_t pid) {
    if (pid <= 0) return -1;  // waitpid would take it for any child or a group
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // The raw status for the caller's WIFEXITED or WIFSIGNALED, unlike RunCommand's decoded exit
    // code.
    return status;
}

}  // namespace QuorTest
