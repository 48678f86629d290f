/*
 * Decides whether another kernel of this user already serves, and ends one either through the API
 * or by process name after asking the user. It also waits for the instance marker and the loopback
 * port to be released, and writes a replay path into {root}/vexl. IsKernelRunning trusts the
 * instance marker first and checks the named semaphore only when the marker is unusable.
 * PromptToKillOtherInstances ends "Orvane" processes within OwnRootScope and waits for them to
 * leave the process table. It then polls through WaitForInstanceToBeFree until the marker and port
 * are both free.
 */
#include "kernel/SingleInstance.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "api/Blocking.h"
#include "common/ErrorCodes.h"
#include "common/ErrorHelper.h"
#include "common/InstanceMarker.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "foundation/CStd/CStd.h"
#include "foundation/OsContext.h"
#include "foundation/SharedMutex.h"
#include "foundation/Sockets.h"
#include "foundation/UniqueFd.h"
#include "foundation/api/IMain.h"
#include "kernel/KernelThread.h"
#include "platform/Clock.h"
#include "platform/ShellServices.h"
#include "protocol/Port.h"
#include "remote/process/ProcessHelper.h"

namespace Quor::Orvane {

namespace {

// Whether a listener could take port on the loopback address now, as the request server binds it.
bool PortCanBeBound(uint16_t port) {
    // Bind is tried only on a valid descriptor. A failed create therefore counts as the port being
    // held, and the caller keeps waiting.
    Vorn::UniqueFd probe(Vorn::Sockets::Create());
    Vorn::Sockets::Socket socket = probe.Get();
    return probe.IsValid() && Vorn::Sockets::Bind(socket, INADDR_LOOPBACK, port);
}

}  // namespace

// Rooted at this kernel's local root folder. PromptToKillOtherInstances uses it both to end
// "Orvane" processes and to wait for them.
Common::ProcessHelper::ProcessScope OwnRootScope() { return {Common::LocalRootFolder::Get()}; }

// Rooted at "/" so the scope takes in processes of any root.
Common::ProcessHelper::ProcessScope AnyRootScope() {
    return {"/"};
}

bool IsKernelRunning() {
    // A held or free marker decides the answer at once. Only kUnusable falls through to the
    // semaphore check below.
    switch (Common::ProbeInstanceMarker()) {
        case Common::InstanceMark::kHeld: return true;
        case Common::InstanceMark::kFree: return false;
        case Common::InstanceMark::kUnusable: break;
    }
    auto found = Vorn::SharedMutex::Find(KernelThread::kInstanceMutexName);
    // Anyone may make a name in the system's semaphore folder: only this user's stands for a kernel.
    return found && found->IsValid() && Vorn::Semaphore::IsOwnName(KernelThread::kInstanceMutexName);
}

HRESULT FindAndTerminateExistingProcess() {
    std::shared_ptr<Quor::API::IMain> main;
    HRESULT hr = Quor::API::CreateMain(main);
    // The main object is made whether or not a kernel answers: only its flags tell.
    if (SUCCEEDED(hr) && (!main || !(main->GetFlags() & Quor::API::IMain::FLAG_CONNECTED))) hr = E_FAIL;
    // Both a failed CreateMain and a main without the connected flag end here. Terminate is only
    // sent to a kernel that answered.
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to connect to Orvane.");
        return hr;
    }
    // The result of the blocking Terminate call is what the caller gets.
    hr = Quor::API::Blocking::Terminate(*main);
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to terminated Orvane using API.");
    return hr;
}

bool PromptToKillOtherInstances() {
    constexpr const char* kTag = "bool Quor::Orvane::<anonymous namespace>::PromptToKillOtherInstances()";
    QUOR_LOG_TAG(Log::DEBUG, kTag, "Asking to close other instances");
    std::string text;
    // The box shows the message text that E_QUOR_ALREADY_RUNNING maps to, under an empty title.
    Common::ErrorHelper::GetWindowsMessage(static_cast<DWORD>(E_QUOR_ALREADY_RUNNING), text);
    // Only a return of 0 is taken as "Ok". Cancel, or any other result, leaves the other instances
    // running.
    if (Platform::MessageBox(text.c_str(), "", Platform::MB_STYLE_OK_CANCEL) != 0) {
        QUOR_LOG_TAG(Log::DEBUG, kTag, "Chose not to terminate other instance");
        return false;
    }
    QUOR_LOG_TAG(Log::DEBUG, kTag, "Terminating other instance");
    // Only processes named "Orvane" within OwnRootScope are ended and then waited for, up to 60000
    // ms.
    Common::ProcessHelper::TerminateProcessesByName("Orvane", OwnRootScope());
    QUOR_LOG_TAG(Log::DEBUG, kTag, "Waiting for other instance to close");
    // If any of them is still alive after 60 s, this returns false, the same as Cancel, and the
    // marker and port wait is skipped.
    if (!Common::ProcessHelper::WaitForProcessesToExit("Orvane", 60000, OwnRootScope())) return false;
    // A marker or port still held after that is reported by the start of the server.
    WaitForInstanceToBeFree(kEndedKernelReleaseMs);
    return true;
}

bool WaitForInstanceToBeFree(uint32_t timeoutMs) {
    constexpr uint32_t kPollMs = 20;
    const uint16_t port = Quor::OrvaneProtocol::GetOrvanePort();
    Platform::IClock& clock = Platform::Clock();
    // timeoutMs is widened to 64 bits before the multiply. Otherwise 10000 ms, which is
    // 10,000,000,000 ns, would overflow 32 bits.
    const uint64_t end = clock.NowNanoseconds() + uint64_t{timeoutMs} * 1000000u;
    for (;;) {
        const bool markerHeld = Common::ProbeInstanceMarker() == Common::InstanceMark::kHeld;
        // The port is probed only once the marker is free; while the marker is held the loop waits
        // anyway.
        const bool portHeld = !markerHeld && !PortCanBeBound(port);
        if (!markerHeld && !portHeld) return true;
        // The deadline is checked after the test. Even a timeoutMs of 0 makes one check and
        // returns true if both are free.
        if (clock.NowNanoseconds() >= end) {
            const std::string what = markerHeld ? "The instance marker" : "Port " + std::to_string(port);
            QUOR_LOG(Log::WARNING, "%s is still held after %u ms.", what.c_str(),
                     static_cast<unsigned>(timeoutMs));
            return false;
        }
        // Polls every 20 ms, so kEndedKernelReleaseMs (10000) allows about 500 checks.
        Vorn::std_sleep(kPollMs);
    }
}

void SignalReplayLaunch(const std::string& replayPath) {
    constexpr const char* kTag = "void Quor::Orvane::<anonymous namespace>::SignalReplayLaunch(const std::string &)";
    std::string root = Common::LocalRootFolder::Get();
    // A '/' is appended unless the root already ends with one. An empty root stays empty, and the
    // path becomes plain "vexl".
    if (!root.empty() && root.back() != '/') root += '/';
    const std::string path = root + "vexl";
    // O_TRUNC replaces any earlier path in the file. O_NOFOLLOW refuses a symbolic link as the
    // last component, and O_CLOEXEC keeps the descriptor out of child processes.
    Vorn::UniqueFd fd(
        Vorn::Os().files.Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.Get() < 0) {
        const int error = errno;
        QUOR_LOG_TAG(Log::ERROR, kTag, "Failed to open replay signal file: %s, error code: %d", path.c_str(), error);
        return;
    }
    size_t done = 0;
    // Short writes go on from the offset done, and EINTR is retried. An empty replayPath leaves
    // the file empty after the truncate.
    while (done < replayPath.size()) {
        const ssize_t wrote =
            Vorn::Os().files.Write(fd.Get(), replayPath.data() + done, replayPath.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A zero write, or an error other than EINTR, stops the loop; the file may then hold only
        // part of the path.
        if (wrote <= 0) {
            const int error = errno;
            QUOR_LOG_TAG(Log::ERROR, kTag, "Failed to open replay signal file: %s, error code: %d", path.c_str(), error);
            return;
        }
        done += static_cast<size_t>(wrote);
    }
}

}  // namespace Quor::Orvane
