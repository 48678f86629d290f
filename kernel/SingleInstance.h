#pragma once
// One kernel at a time: whether another kernel serves, asking the user before ending other
// kernels, stopping a running kernel ("stopkernel"), and handing a replay file to the game-launch
// orchestrator through {root}/vexl. All of it runs on the main thread before this process serves.
#include <cstdint>
#include <string>

#include "foundation/Types.h"
#include "remote/process/ProcessHelper.h"

namespace Quor::Orvane {

// The processes that count as other kernels (name "Orvane") and as the game launcher (name
// "KivLauncher"): this user's, run from below this kernel's {root}, of this instance. Another
// user's process, or one of another root or instance, is never counted, waited for or ended.
Common::ProcessHelper::ProcessScope OwnRootScope();
// This user's processes of this instance, whatever their root: kernels of one user and instance
// share the port and the semaphore by which clients outside any root find the kernel that serves.
Common::ProcessHelper::ProcessScope AnyRootScope();

// True when a request server of this user, {root} and instance holds the instance marker
// (Common::InstanceMarker). Where the marker cannot be trusted: when this user's named semaphore
// "QUOR_ORVANE_MUTEX_NAME" stands (as the process scope, another user's name never counts).
bool IsKernelRunning();
// Sends Terminate to the running kernel; fails when none can be reached.
HRESULT FindAndTerminateExistingProcess();
// Asks (message box, "Ok"/"Cancel") whether other kernels may be ended; true when none is left in
// the way (they ended within 60 s after "Ok"), false after "Cancel". Once they ended it also waits
// (WaitForInstanceToBeFree, at most kEndedKernelReleaseMs) for what the last of them still held.
bool PromptToKillOtherInstances();
// Waits, at most timeoutMs by the process clock (platform/Clock.h), until no server of this user,
// {root} and instance holds the instance marker and the protocol's port (GetOrvanePort) can be
// bound on the loopback address: a kernel that was ended leaves the process table before its last
// threads have closed its files, and with them the marker's lock and the listening socket. True
// when both are free; false once the time is up (the reason is logged at WARNING).
bool WaitForInstanceToBeFree(uint32_t timeoutMs);
constexpr uint32_t kEndedKernelReleaseMs = 10000;
// Writes the replay path, byte for byte and without a line end, into {root}/vexl.
void SignalReplayLaunch(const std::string& replayPath);

}  // namespace Quor::Orvane
