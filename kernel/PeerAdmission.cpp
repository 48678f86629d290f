/*
 * Admits a connected socket only when its peer's owner is known and trusted. Any other socket is
 * closed, set to -1 and reported, with at most one warning per report period and refusals in
 * between counted into the next warning.
 */
#include "kernel/PeerAdmission.h"

#include <cstdint>

#include "common/Log.h"
#include "foundation/SocketPeerOwner.h"
#include "platform/AnnotatedMutex.h"
#include "platform/Clock.h"

namespace Quor::Orvane::WinSock {

namespace {

constexpr uint64_t kReportPeriodNs = 60ull * 1000 * 1000 * 1000;

Quor::Platform::AnnotatedMutex reportMutex;
// A separate flag marks the first report, since lastReportNs starting at 0 would otherwise
// suppress refusals made early on the clock.
bool reported GUARDED_BY(reportMutex) = false;
uint64_t lastReportNs GUARDED_BY(reportMutex) = 0;
unsigned leftOut GUARDED_BY(reportMutex) = 0;

}  // namespace

bool AdmitPeer(Vorn::Sockets::Socket& client) {
    QUOR_LOG(Quor::Log::VERBOSE, "(0x%08x)", static_cast<unsigned>(client));
    uint32_t uid = 0;
    const bool known = Vorn::Sockets::PeerOwner(client, uid);
    if (known && Vorn::Sockets::IsTrustedOwner(uid)) return true;
    Vorn::Sockets::Close(client);
    // The socket is set to -1 so the caller can see that it was already closed.
    client = -1;

    unsigned before = 0;
    {
        Quor::Platform::AnnotatedLockGuard lock(reportMutex);
        const uint64_t now = Quor::Platform::Clock().NowNanoseconds();
        // For example, refusals at 0 s, 10 s, 20 s and 70 s: the first is logged with 0, the next
        // two are counted, and the fourth is logged with 2.
        if (reported && now - lastReportNs < kReportPeriodNs) {
            ++leftOut;
            return false;
        }
        reported = true;
        lastReportNs = now;
        before = leftOut;
        leftOut = 0;
    }
    // The warning is written after the lock is released, so logging never delays other refusals.
    if (known)
        QUOR_LOG(Quor::Log::WARNING,
                 "Closed a connection of another user (uid %u): only this user and root are served (%u more "
                 "refused since the last report).",
                 uid, before);
    else
        QUOR_LOG(Quor::Log::WARNING,
                 "Closed a connection whose user could not be found: only this user and root are served (%u "
                 "more refused since the last report).",
                 before);
    return false;
}

}  // namespace Quor::Orvane::WinSock
