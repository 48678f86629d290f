// The kernel application's construction and its one pass from start-up to shutdown (Run).
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <ctime>
#include <memory>

#include "archive/ManagedFileHelper.h"
#include "common/ErrorCodes.h"
#include "common/ErrorHelper.h"
#include "common/FolderExposure.h"
#include "common/InstanceMarker.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "foundation/CStd/CStd.h"
#include "foundation/Semaphore.h"
#include "foundation/SharedMutex.h"
#include "foundation/WaitResult.h"
#include "kernel/AddressRanges.h"
#include "kernel/Application.h"
#include "kernel/CommandLine.h"
#include "kernel/KernelThread.h"
#include "kernel/OutputDialog.h"
#include "kernel/SingleInstance.h"
#include "kernel/SocketError.h"
#include "kernel/SplashScreen.h"
#include "platform/QuitRequest.h"
#include "platform/ShellServices.h"
#include "protocol/Port.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/ServerSettings.h"
#include "remote/TelvoLogger.h"
#include "remote/process/Process.h"
#include "remote/process/ProcessHelper.h"
#include "install/StoreTidy.h"
#include "update/VerifyLocalRootFolder.h"

namespace Quor::Orvane {

namespace {

// The tag of every line that Run and its shutdown lambda log, written as Run's pretty function
// name.
constexpr const char* kRunTag = "HRESULT Quor::Orvane::Application::Run()";
// Printed in the first USER line of each run.
constexpr const char* kVersion = "1.0.1.3";

// Shows the message text of E_QUOR_CASE_SENSITIVE_ERROR in an OK-only box with an empty title; Run
// ends right after it.
void PromptFileSystemCaseSensitive() {
    QUOR_LOG_TAG(Log::DEBUG, "void Quor::Orvane::<anonymous namespace>::PromptFileSystemCaseSensitive()",
                 "File System is Case Sensitive");
    std::string text;
    Common::ErrorHelper::GetWindowsMessage(static_cast<DWORD>(E_QUOR_CASE_SENSITIVE_ERROR), text);
    Platform::MessageBox(text.c_str(), "", Platform::MB_STYLE_OK);
}

// True only for exactly one argument that ends in ".vexl" in any case, such as "a.VEXL"; the
// length check keeps the pointer to the last five characters inside the string.
bool IsReplayArgument(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].size() < 5) return false;
    return strcasecmp(args[0].c_str() + args[0].size() - 5, ".vexl") == 0;
}

// Compares only the first argument, ignoring case, so "STOPKERNEL x" matches "stopkernel"; an
// empty list never matches.
bool IsWord(const std::vector<std::string>& args, const char* word) {
    return !args.empty() && strcasecmp(args[0].c_str(), word) == 0;
}

// A kernel started by another kernel (the next link of a self-update) first lets that one end, so
// that it does not count its own starter as a second instance.
void WaitForStartingKernel() {
    // The parent id is read once, and the loop below compares against it, so the wait ends as soon
    // as the process has a different parent.
    const pid_t parent = getppid();
    char path[1024];
    // When the parent's path cannot be read, or its last component is not exactly "Orvane",
    // nothing is waited for.
    if (!Vorn::processGetPath(static_cast<Vorn::ProcessId>(parent), sizeof path, path)) return;
    const char* name = std::strrchr(path, '/');
    if (std::strcmp(name ? name + 1 : path, "Orvane") != 0) return;
    // Polls every 20 ms for at most 5000 ms (up to 250 sleeps), stopping as soon as getppid
    // returns a different id.
    for (int waited = 0; waited < 5000 && getppid() == parent; waited += 20) Vorn::std_sleep(20);
}

// The command line without the program path at its front (quoted or not) and the blanks after it.
std::string WithoutProgramPath(const std::string& line) {
    // A line made only of blanks comes back unchanged.
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return line;
    // For "\"/a b/Orvane\" help", start is 0 and end is the closing quote at 12, which becomes 13,
    // and the first non-blank after it is at 14, giving "help"; for "Orvane help", end is the
    // blank at 6 and the result starts at 7.
    size_t end = line[start] == '"' ? line.find('"', start + 1) : line.find(' ', start);
    // An unclosed quote, or a program path with no blank after it, leaves an empty line.
    if (end == std::string::npos) return std::string();
    if (line[start] == '"') ++end;
    end = line.find_first_not_of(' ', end);
    return end == std::string::npos ? std::string() : line.substr(end);
}

}  // namespace

Application::Application(int argc, const char** argv)
    : m_Pool(Common::ThreadPool::CreatePool(0, 0)), m_Argc(argc), m_Argv(argv) {
    Log::SetLogLevel(Log::DEBUG);
    for (int i = 1; i < argc; ++i) {
        // An argument holding a blank (a path such as ".../My Replays/a.vexl") is quoted, so that
        // it stays one argument when the line is cut into words again.
        const std::string argument = argv[i];
        // An argument that already holds a quote stays bare; each argument is followed by one
        // blank, so a b and -x give "a b" -x with a trailing blank.
        const bool group = argument.find(' ') != std::string::npos && argument.find('"') == std::string::npos;
        m_CommandLine += group ? "\"" + argument + "\"" : argument;
        m_CommandLine += ' ';
    }
    SetLogFile();
}

Application::Application(const std::string& commandLine)
    : m_CommandLine(commandLine), m_Pool(Common::ThreadPool::CreatePool(0, 0)) {
    // The root folder is set before SetLogFile, which builds the log path from it.
    Common::LocalRootFolder::SetToCurrentWorkingDirectory();
    Log::SetLogLevel(Log::DEBUG);
    // The given line still starts with the program path; only the words after it are kept.
    m_CommandLine = WithoutProgramPath(m_CommandLine);
    SetLogFile();
}

void Application::SetLogFile() const {
    // The log goes to quor_orvane.log directly in the local root folder.
    Log::SetLogFile((Common::LocalRootFolder::Get() + "/quor_orvane.log").c_str(), 9);
}

std::vector<std::string> Application::Arguments() const {
    std::vector<std::string> arguments;
    // With argv at hand, the words are taken as the system split them, without parsing, and no
    // option words are added.
    if (m_Argv) {
        for (int i = 1; i < m_Argc; ++i) arguments.push_back(m_Argv[i]);
        return arguments;
    }
    DWORD options = 0;
    // Otherwise the stored line is parsed again, and each option bit found there is appended as
    // its own word.
    ParseCommandLine(m_CommandLine, arguments, options, true);
    if (options & OPTION_NOUPDATE) arguments.push_back("-noupdate");
    if (options & OPTION_TSR) arguments.push_back("-tsr");
    if (options & OPTION_DEBUG) arguments.push_back("-debug");
    return arguments;
}

HRESULT Application::Run() {
    HRESULT hr = S_OK;
    std::vector<std::string> args;
    DWORD options = 0;
    // Every road out of the run passes here (the shutdown).
    auto shutdown = [&hr]() {
        User::TelvoLogger::Shutdown();
        if (std::shared_ptr<SplashScreen>& splash = GetSplashScreen()) {
            splash->DestroyWindow();
            splash.reset();
        }
        User::ManagedFileHelper::Release();
        QUOR_LOG_TAG(Log::DEBUG, kRunTag, "Returning 0x%08lx", static_cast<unsigned long>(static_cast<DWORD>(hr)));
        return hr;
    };

    QUOR_LOG_TAG(Log::USER, kRunTag, "Quor content kernel Orvane (version %s)", kVersion);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    QUOR_LOG_TAG(Log::USER, kRunTag, "Running at %02d:%02d:%02d on %02d/%02d/%04d", local.tm_hour, local.tm_min,
                 local.tm_sec, local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    // The splash screen may not exist; its window is started only when it does.
    if (GetSplashScreen()) GetSplashScreen()->StartWindow();
    // Once a run: the log and everything the kernel installs stand below {root}.
    const std::string exposed = Common::FolderWritableByOthers(Common::LocalRootFolder::Get());
    // FolderWritableByOthers names the folder that others can change; an empty result means the
    // warning is not needed.
    if (!exposed.empty())
        QUOR_LOG_TAG(Log::WARNING, kRunTag,
                     "%s can be changed by other users of this machine: they could replace or plant files in %s.",
                     exposed.c_str(), Common::LocalRootFolder::Get().c_str());

    bool blocked = false;
    // A failure to evaluate the blocked address ranges ends the run with that failure code.
    hr = IsHostAddressBlocked(Common::GetSystemSettings().Get(Common::SETTING_BLOCKED_ADDRESS_RANGES), blocked);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kRunTag, "Failed to determine if address is blocked");
        return shutdown();
    }

    QUOR_LOG_TAG(Log::DEBUG, kRunTag, "Command line: \"%s\"", m_CommandLine.c_str());
    hr = ParseCommandLine(m_CommandLine, args, options, true);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kRunTag, "ParseCommandLine failed.");
        return shutdown();
    }
    // With the debug option, log output is also sent to the output dialog.
    if (options & OPTION_DEBUG) Log::SetIWrite(&OutputDialog::GetOutput());

    const std::string root = Common::LocalRootFolder::Get();
    hr = User::VerifyLocalRootFolder(root, m_FileSystem);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kRunTag, "VerifyLocalRootFolder failed.");
        return shutdown();
    }
    // hr still holds the successful result of VerifyLocalRootFolder here, so the run ends with a
    // success code after the message.
    if (IsVolumeCaseSensitive(root.c_str())) {
        PromptFileSystemCaseSensitive();
        return shutdown();
    }

    bool terminate = false;
    // Unless -noupdate is given, SelfUpdate runs and may ask the run to end; with -noupdate only
    // VerifyFiles runs, and its out flag is discarded.
    if (!(options & OPTION_NOUPDATE)) {
        hr = SelfUpdate(terminate);
        if (FAILED(hr)) {
            QUOR_LOG_TAG(Log::ERROR, kRunTag, "SelfUpdate failed.");
            return shutdown();
        }
    } else {
        bool unused = false;
        hr = VerifyFiles(false, unused);
        if (FAILED(hr)) {
            QUOR_LOG_TAG(Log::ERROR, kRunTag, "File verification failed.");
            return shutdown();
        }
    }
    if (terminate) {
        QUOR_LOG_TAG(Log::DEBUG, kRunTag, "Terminating after SelfUpdate.");
        return shutdown();
    }
    if (Platform::QuitRequested()) {
        // The system asked the program to end while it brought its folder up to date.
        QUOR_LOG_TAG(Log::ERROR, kRunTag, "Quit requested before the command; the run ends.");
        // The run ends with E_ABORT, not with the success code left over from the update.
        hr = E_ABORT;
        return shutdown();
    }

    // With no arguments, the usage text is printed and the run ends with a success code.
    if (args.empty()) {
        PrintUsageMessage();
        return shutdown();
    }
    if (IsWord(args, "stopkernel")) {
        // stopkernel acts only when a kernel is running; the result of terminating it becomes the
        // exit code.
        if (IsKernelRunning()) {
            QUOR_LOG_TAG(Log::USER, kRunTag, "Looking for and terminating any running kernel.");
            hr = FindAndTerminateExistingProcess();
            if (FAILED(hr)) QUOR_LOG_TAG(Log::ERROR, kRunTag, "FindAndTerminateExistingProcess failed.");
        }
        return shutdown();
    }
    if (IsWord(args, "help") || IsWord(args, "usage")) {
        PrintUsageMessage();
        return shutdown();
    }
    if (IsReplayArgument(args)) {
        const std::string replay = args[0];
        QUOR_LOG_TAG(Log::DEBUG, kRunTag, "Launching replay: %s", replay.c_str());
        std::shared_ptr<Vorn::SharedMutex> orchestrator = Vorn::SharedMutex::Find("VORN_OSTREL_MUTEX");
        // A valid Ostrel mutex means the replay is handed over by signal and this run ends;
        // otherwise the arguments are rewritten into an updateandrun command and the run goes on.
        if (orchestrator && orchestrator->IsValid()) {
            QUOR_LOG_TAG(Log::DEBUG, kRunTag, "Ostrel running, sending message and closing");
            SignalReplayLaunch(replay);
            hr = S_OK;
            return shutdown();
        }
        QUOR_LOG_TAG(Log::DEBUG, kRunTag, "Ostrel not running, starting launcher");
        DWORD unused = 0;
        // The replay path is quoted so that a blank keeps it one word; the options of this parse
        // go to a throwaway, so the options from the real command line stay in force.
        hr = ParseCommandLine("updateandrun kiv_launcher KivLauncher.app \"" + replay + "\"", args, unused, false);
        if (FAILED(hr)) return shutdown();
    }

    WaitForStartingKernel();
    bool otherStays = false;
    // Two or more kernels under this root mean one already waits behind a running one, so this run
    // ends; exactly one means this run waits for it to exit and, if it does not, asks whether to
    // kill it.
    const unsigned others = Common::ProcessHelper::CountProcessesByName("Orvane", OwnRootScope());
    if (others >= 2) {
        QUOR_LOG_TAG(Log::DEBUG, kRunTag, "An instance is waiting to run, shutting down");
        return shutdown();
    }
    if (others == 1) {
        QUOR_LOG_TAG(Log::DEBUG, kRunTag, "An instance is running, waiting for it to close");
        if (!Common::ProcessHelper::WaitForProcessesToExit("Orvane", 0, OwnRootScope())) otherStays = !PromptToKillOtherInstances();
    }
    // A semaphore left by a kernel that died; the sign of a server that still runs stays, also
    // that of a kernel of this user at another root folder.
    if (Common::ProbeInstanceMarker() != Common::InstanceMark::kHeld &&
        Common::ProcessHelper::CountProcessesByName("Orvane", AnyRootScope()) == 0)
        Vorn::Semaphore::Cleanup(KernelThread::kInstanceMutexName);
    // This exit comes only after the stale-semaphore check, so that check runs even when another
    // kernel stays.
    if (otherStays) return shutdown();

    // Temporary files are deleted only after the instance checks have let this run continue.
    Common::DeleteTemporaryFiles();
    // A kernel killed during an archive change left it unfinished: it is finished before any job.
    User::TidyArchiveFolders(m_FileSystem);
    // KivLauncher processes under this root are ended before the command runs.
    Common::ProcessHelper::TerminateProcessesByName("KivLauncher", OwnRootScope());

    std::unique_ptr<KernelThread> server;
    // A request server is made only when no kernel serves already; its constructor reports failure
    // through hr.
    if (!IsKernelRunning()) {
        server = std::make_unique<KernelThread>(m_Pool, hr);
        if (FAILED(hr)) {
            QUOR_LOG_TAG(Log::ERROR, kRunTag, "The request server did not start (0x%08lx).",
                         static_cast<unsigned long>(static_cast<DWORD>(hr)));
            // The extra line is logged only when the port was taken and some Orvane process runs
            // under any root folder.
            if (hr == WinSock::SocketErrorResult(EADDRINUSE) &&
                Common::ProcessHelper::AnyProcessRunning("Orvane", AnyRootScope()))
                QUOR_LOG_TAG(
                    Log::ERROR, kRunTag,
                    "Another kernel holds port %u: one kernel of a user and instance serves, whatever "
                    "its root folder.",
                    static_cast<unsigned>(OrvaneProtocol::GetOrvanePort()));
            server.reset();
            return shutdown();
        }
    }
    // Staying resident needs this run to own the server; without one, -tsr ends the run with
    // E_FAIL.
    if (!server && (options & OPTION_TSR)) {
        // Asked to stay resident and serve, while another kernel of this user holds the semaphore.
        QUOR_LOG_TAG(Log::ERROR, kRunTag, "Asked to stay resident, but another kernel serves: this one cannot.");
        hr = E_FAIL;
        return shutdown();
    }

    Platform::HideMainWindow();
    HRESULT commandResult = S_OK;
    // hr says whether the command could be carried out; commandResult holds the command's own
    // outcome.
    hr = DoUserCommand(args, options, commandResult);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kRunTag, "User command failed.");
    } else {
        GetSplashScreen().reset();
        // A join with a zero timeout only tests whether the server thread still runs; if it does
        // and -tsr was given, the run blocks until it ends.
        if (server && server->GetThread() && (options & OPTION_TSR) &&
            Vorn::threadJoin(server->GetThread(), 0) == Vorn::WAIT_TIMEOUT) {
            if (Vorn::threadJoin(server->GetThread(), Vorn::INFINITE) != Vorn::WAIT_OBJECT_0) {
                // A failed wait takes its code from the last system error.
                hr = Log::Internal::LogGetLastError(kRunTag);
                if (FAILED(hr)) QUOR_LOG_TAG(Log::ERROR, kRunTag, "Failed while waiting for kernelThread thread.");
            } else {
                hr = S_OK;
            }
        }
    }
    // The server is destroyed before shutdown runs, so its thread is gone before telemetry and
    // managed files are released.
    server.reset();
    // The exit status tells of a command that failed (its reasons are in the log already).
    if (SUCCEEDED(hr) && FAILED(commandResult)) hr = commandResult;
    return shutdown();
}

}  // namespace Quor::Orvane
