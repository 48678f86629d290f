/*
 * Runs one command-line command on a thread of its own, as a client of the kernel. The constructor
 * starts the thread on ThreadEntry, which hands control to ThreadProc; ThreadProc logs the words,
 * calls RunCommand, drops the main object and stores the result that GetResult reads. RunCommand
 * serves noop and checksum without a kernel; every other word needs a connected main object, then
 * a known command and a fitting word count. Request commands go to SendRequestCommand; Run and the
 * update-and-run pair end in RunAndWait, which starts the program through the kernel and waits for
 * it to exit.
 */
#include "kernel/UserCommandThread.h"

#include "api/Blocking.h"
#include "common/Log.h"
#include "foundation/WaitResult.h"
#include "kernel/Checksum.h"
#include "kernel/SplashScreen.h"
#include "kernel/UserCommands.h"
#include "platform/ShellServices.h"
#include "remote/process/Process.h"

namespace Quor::Orvane {

namespace {

constexpr const char* kTag = kUserCommandTag;

// Draws the update's download progress on the application's tile and keeps the interface alive.
class ProgressBarUpdateProgress : public Quor::API::IUpdateProgress {
public:
    // The fraction is bytes done over bytes to download, for example 25 of 100 gives 0.25. With a
    // total of zero the tile is left as it is, so there is no division by zero, but events are
    // still pumped on every call.
    void UpdateProgress(const Quor::API::Progress& progress) override {
        const float done = static_cast<float>(progress.m_BytesDownloaded);
        const float total = static_cast<float>(progress.m_BytesToDownload);
        if (total > 0.0f) Platform::DockTileProgressSet(done / total);
        Platform::PumpEvents(nullptr);
    }
};

// Logs the usage line and returns the same result as an unknown command word.
HRESULT InvalidCommandLine(const char* usage) {
    QUOR_LOG_TAG(Log::ERROR, kTag, "Invalid command line.");
    QUOR_LOG_TAG(Log::USER, kTag, "%s", usage);
    return kInvalidCommand;
}

}  // namespace

// The options are taken and not used: no command reads them.
UserCommandThread::UserCommandThread(const std::vector<std::string>& args, const DWORD /*options*/,
                                     HRESULT& hr)
    : m_Args(args) {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    hr = S_OK;
    // m_Args is already filled by the initializer list, so the new thread can read it as soon as
    // it starts.
    m_Thread = Vorn::threadCreate(&UserCommandThread::ThreadEntry, this);
    if (!m_Thread) {
        // The last error can read as success; it is then forced to E_FAIL so that a thread that
        // never started is never reported as S_OK.
        hr = Log::Internal::LogGetLastError(__PRETTY_FUNCTION__);
        if (SUCCEEDED(hr)) hr = E_FAIL;
        QUOR_LOG(Log::ERROR, "Failed to create thread.");
    }
}

UserCommandThread::~UserCommandThread() {
    QUOR_LOG(Log::VERBOSE, "()");
    // The thread uses this object: wait for its end, however long the command takes.
    if (m_Thread && Vorn::threadJoin(m_Thread, Vorn::INFINITE) != Vorn::WAIT_OBJECT_0)
        QUOR_LOG(Log::ERROR, "Failed while waiting for the command thread.");
}

// self is the this passed to threadCreate; the HRESULT's bits become the thread's exit code.
Vorn::uint32 UserCommandThread::ThreadEntry(void* self) {
    return static_cast<Vorn::uint32>(static_cast<UserCommandThread*>(self)->ThreadProc());
}

Vorn::uint32 UserCommandThread::ThreadProc() {
    QUOR_LOG_TAG(Log::VERBOSE, kTag, "()");
    // Each word is bracketed, so ["Run", "x"] logs "Command Line: [Run] [x] " and empty or spaced
    // words stay visible.
    std::string text = "Command Line: ";
    for (const std::string& word : m_Args) text += "[" + word + "] ";
    QUOR_LOG_TAG(Log::DEBUG, kTag, "%s", text.c_str());
    const HRESULT hr = RunCommand();
    // The kernel connection is released on this thread, once the command has ended and before the
    // result is stored.
    m_Main.reset();
    m_Result = hr;
    return static_cast<Vorn::uint32>(hr);
}

HRESULT UserCommandThread::RunCommand() {
    if (m_Args.empty()) return S_OK;
    const std::string& command = m_Args[0];
    const UserCommand* found = FindUserCommand(command);
    // noop and checksum are served before any connection is made, so they work with no kernel
    // running.
    if (found && found->action == UserCommand::Action::Noop) {
        QUOR_LOG_TAG(Log::VERBOSE, kTag, "noop");
        GetSplashScreen().reset();
        return S_OK;
    }
    if (found && found->action == UserCommand::Action::Checksum) {
        QUOR_LOG_TAG(Log::VERBOSE, kTag, "checksum");
        return Checksum::ChecksumAllFilesInQuorDirectories();
    }

    // The main object is made whether or not a kernel answers: only its flags tell.
    HRESULT hr = Quor::API::CreateMain(m_Main);
    if (SUCCEEDED(hr) && (!m_Main || !(m_Main->GetFlags() & Quor::API::IMain::FLAG_CONNECTED))) hr = E_FAIL;
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kTag, "Failed to connect to Orvane.");
        return hr;
    }
    QUOR_LOG_TAG(Log::VERBOSE, kTag, "%s", command.c_str());
    // The word is looked up before connecting but judged only afterwards, so an unknown word with
    // no kernel reports the connection failure.
    if (!found) {
        QUOR_LOG_TAG(Log::ERROR, kTag, "Invalid command \"%s\"", command.c_str());
        return kInvalidCommand;
    }
    if (!TakesWords(*found, m_Args.size())) return InvalidCommandLine(UsageLine(*found).c_str());
    switch (found->action) {
    case UserCommand::Action::Request:
        return SendRequestCommand(*found, *m_Main, m_Args);
    case UserCommand::Action::Run: {
        DWORD version = 0;
        // A release that does not parse ends the command before the splash screen is dropped; Run
        // passes no command line and is the only caller with alone set.
        if (FAILED(hr = CommandRelease(m_Args[2], version))) return hr;
        GetSplashScreen().reset();
        return RunAndWait(LowerName(m_Args[1]), version, m_Args[3], "", true);
    }
    case UserCommand::Action::UpdateAndRunSolution:
        return UpdateAndRunSolution();
    case UserCommand::Action::UpdateAndRunProject:
        return UpdateAndRunProject();
    // Both were already handled above; they are listed so that the switch names every action.
    case UserCommand::Action::Noop:
    case UserCommand::Action::Checksum:
        break;
    }
    return S_OK;
}

HRESULT UserCommandThread::UpdateAndRunProject() {
    namespace B = Quor::API::Blocking;
    const std::string project = LowerName(m_Args[1]);
    // The row allows 3 or 4 words: m_Args[2] is the executable and a fourth word, when given, is
    // the command line.
    const std::string commandLine = m_Args.size() == 4 ? m_Args[3] : std::string();
    if (auto& splash = GetSplashScreen()) splash->OnUpdateStart();
    Platform::DockTileProgressBegin();
    HRESULT hr;
    {
        // Only this block holds the progress object; UpdateProject gets a weak_ptr, so the object
        // is gone once the call returns.
        auto progress = std::make_shared<ProgressBarUpdateProgress>();
        hr = B::UpdateProject(*m_Main, project, std::weak_ptr<Quor::API::IUpdateProgress>(progress));
    }
    // The tile progress is ended before the result is checked, so it also ends when the update
    // failed.
    Platform::DockTileProgressEnd();
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kTag, "UpdateProject failed.");
        return hr;
    }
    std::vector<DWORD> versions;
    hr = B::EnumerateInstalledProjectReleases(*m_Main, project, versions);
    return RunNewest(hr, versions, "EnumerateInstalledProjectReleases failed.",
                     "UpdateProject succeeded, but no releases found!", project, m_Args[2], commandLine);
}

HRESULT UserCommandThread::UpdateAndRunSolution() {
    namespace B = Quor::API::Blocking;
    const std::string solution = LowerName(m_Args[1]);
    // m_Args[2] is the configuration and m_Args[3] the executable; no tile progress is shown and
    // no command line is passed.
    HRESULT hr = B::UpdateSolution(*m_Main, solution, m_Args[2]);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kTag, "UpdateSolution failed.");
        return hr;
    }
    std::vector<DWORD> versions;
    hr = B::EnumerateInstalledSolutionReleases(*m_Main, solution, versions);
    return RunNewest(hr, versions, "EnumerateInstalledSolutionReleases failed.",
                     "UpdateSolution succeeded, but no releases found!", solution, m_Args[3], "");
}

HRESULT UserCommandThread::RunNewest(HRESULT listed, const std::vector<DWORD>& versions, const char* listFailed,
                                     const char* noRelease, const std::string& name, const std::string& executable,
                                     const std::string& commandLine) {
    if (FAILED(listed)) {
        QUOR_LOG_TAG(Log::ERROR, kTag, "%s", listFailed);
        return listed;
    }
    if (versions.empty()) {
        QUOR_LOG_TAG(Log::ERROR, kTag, "%s", noRelease);
        return E_FAIL;
    }
    GetSplashScreen().reset();
    // Runs the last entry of the list as the kernel returned it; the splash screen is dropped only
    // when something is about to run.
    return RunAndWait(name, versions.back(), executable, commandLine, false);
}

HRESULT UserCommandThread::RunAndWait(const std::string& name, DWORD version, const std::string& executable,
                                      const std::string& commandLine, bool alone) {
    DWORD processId = 0, threadId = 0;
    HRESULT hr = Quor::API::Blocking::CreateProcess(*m_Main, name, version, executable, commandLine, processId,
                                                    threadId);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kTag, "Failed to run.");
        if (alone) QUOR_LOG_TAG(Log::ERROR, kTag, "Failed.");
        return hr;
    }
    // The wait has no limit; only an Exited result counts as success, and the process's own exit
    // status is not read.
    if (Vorn::processWaitPid(static_cast<Vorn::ProcessId>(processId), Vorn::INFINITE) ==
        Vorn::ProcessWaitResult::Exited) {
        QUOR_LOG_TAG(Log::USER, kTag, "Succeeded");
        return S_OK;
    }
    QUOR_LOG_TAG(Log::ERROR, kTag, "Failure while waiting for process to terminate.");
    return E_FAIL;
}

}  // namespace Quor::Orvane
