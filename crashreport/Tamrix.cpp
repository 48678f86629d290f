/*
 * Implements the Tamrix object, which keeps the report's settings. After each change it rebuilds a
 * CrashPlan (report path, sender path, executable name, sender arguments) and publishes it for the
 * signal handler. It can also start the sender itself through posix_spawn, with every descriptor
 * above standard error closed, and reaps that child on a detached thread. Paths come from
 * BundlePaths, so the report sits in the crash report folder and the sender inside the bundle.
 */
#include "crashreport/Tamrix.h"

#include <execinfo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "crashreport/BundlePaths.h"
#include "crashreport/CrashPlan.h"
#include "crashreport/TamrixSignalHandler.h"
#include "foundation/OsContext.h"

extern char** environ;

namespace Tamrix {

namespace {

// The spawn settings of the sender: it inherits standard input, output and error and no other
// descriptor of this process (none opened without close-on-exec either, such as a connection);
// the report and the files reach it by path.
class ClosingSpawnActions {
public:
    // m_made records whether destroy is owed; m_ready is false if either the init or the
    // close-from action failed, and then no spawn is tried.
    ClosingSpawnActions() : m_made(posix_spawn_file_actions_init(&m_actions) == 0) {
        m_ready = m_made && posix_spawn_file_actions_addclosefrom_np(&m_actions, 3) == 0;
    }
    ~ClosingSpawnActions() {
        if (m_made) posix_spawn_file_actions_destroy(&m_actions);
    }
    ClosingSpawnActions(const ClosingSpawnActions&) = delete;
    ClosingSpawnActions& operator=(const ClosingSpawnActions&) = delete;

    bool ready() const { return m_ready; }
    const posix_spawn_file_actions_t* get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_made = false;
    bool m_ready = false;
};

}  // namespace

Tamrix::Tamrix(const std::string& database, const std::string& appName, const std::string& version)
    : m_database(database), m_appName(appName), m_version(version) {
    // Publishing before the handlers are installed means a caught signal finds a plan from the
    // start.
    publish();
    InstallTamrixSignalHandlers();
    fprintf(stderr, "TamrixFramework: initWithDatabase: signal handlers are installed\n");
    tamrixhandler.store(this);
}

Tamrix::~Tamrix() {
    // The published plan outlives the object, so a later crash is still reported.
    const Tamrix* self = this;
    // The handler is cleared only while it is still this object, so a newer Tamrix stays
    // registered.
    tamrixhandler.compare_exchange_strong(self, nullptr);
}

void Tamrix::setDescription(const std::string& text) {
    m_description = text;
    publish();
}

void Tamrix::setQuietMode(bool value) {
    m_quietMode = value;
    publish();
}

void Tamrix::setSuppressReply(bool value) {
    m_suppressReply = value;
    publish();
}

void Tamrix::addAdditionalFile(const std::string& path) {
    m_additionalFiles.push_back(path);
    publish();
}

std::string Tamrix::getCrashReport() const {
    return CrashReportFolder() + ExecutableName() + ".crash.log";
}

std::string Tamrix::senderPath() const {
    return SenderPathInBundle(MainBundlePath());
}

std::vector<std::string> Tamrix::senderArguments(const std::string& reportPath) const {
    // Example: with description x, no added files and quiet mode on, the list ends in --f, the
    // path, --d, x, --q.
    std::vector<std::string> arguments = {"--c", m_database, "--a", m_appName, "--v", m_version, "--f", reportPath};
    if (!m_description.empty()) {
        arguments.push_back("--d");
        arguments.push_back(m_description);
    }
    for (const std::string& file : m_additionalFiles) {
        arguments.push_back("--x");
        arguments.push_back(file);
    }
    if (m_quietMode) arguments.push_back("--q");
    if (m_suppressReply) arguments.push_back("--r");
    return arguments;
}

void Tamrix::publish() const {
    auto plan = std::make_unique<CrashPlan>();
    plan->reportPath = getCrashReport();
    plan->senderPath = senderPath();
    plan->executableName = ExecutableName();
    plan->arguments = senderArguments(plan->reportPath);
    PublishCrashPlan(std::move(plan));
}

bool Tamrix::sendCrashReport(const std::string& reportPath) const {
    std::string sender = senderPath();
    // A missing sender is only logged; the spawn is still tried and reports its own failure.
    if (Vorn::Os().files.Access(sender.c_str(), F_OK) != 0)
        fprintf(stderr, "TamrixFramework: sendCrashReport: TamrixReporter not found: %s\n", sender.c_str());
    std::vector<std::string> arguments = senderArguments(reportPath);
    // argv points into sender and arguments, which stay alive until Spawn returns; argv[0] is the
    // sender's path.
    std::vector<char*> argv{sender.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ClosingSpawnActions actions;
    pid_t pid = 0;
    bool running = actions.ready() && Vorn::Os().processStarts.Spawn(&pid, sender.c_str(), actions.get(), nullptr,
                                                                     argv.data(), environ) == 0;
    fprintf(stderr, running ? "TamrixFramework: sendCrashReport: TamrixReporter is running\n"
                            : "TamrixFramework: sendCrashReport: TamrixReporter failed to launch\n");
    if (running) {
        // Not waited for by the caller, but reaped when it ends.
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
    }
    return running;
}

std::string Tamrix::getStackTrace() {
    void* frames[128];
    int count = backtrace(frames, 128);
    // backtrace_symbols returns one malloc block that holds all the strings, so a single free
    // releases it.
    std::unique_ptr<char*, decltype(&free)> symbols(backtrace_symbols(frames, count), &free);
    if (!symbols) return "No stack trace available.";
    std::string trace;
    for (int i = 0; i < count; ++i) trace += std::string(symbols.get()[i]) + "\n";
    return trace;
}

bool Tamrix::shouldHandleException(unsigned mask) const {
    // Only a mask of exactly 8 sends a report; 8 combined with other bits does not.
    if (mask == kUncaughtSystemExceptionMask) sendCrashReport(getCrashReport());
    return false;
}

// The caller owns the returned object.
Tamrix* CreateSampleTamrix() {
    return new Tamrix("SampleDatabase", "SampleApplication", "1.0");
}

}  // namespace Tamrix
