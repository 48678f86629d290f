/*
 * Waits on up to MAXIMUM_WAIT_EVENTS events until all or any are signalled, within one deadline
 * taken before waiting. Each event gets a waiter record pointing at a wake block (a mutex and a
 * monotonic condition); records are registered before waiting and unregistered on every way out.
 */
#include "foundation/WaitForMultipleEvents.h"

#include <cerrno>
#include <vector>

#include "foundation/EventWaiter.h"
#include "foundation/WaitDeadline.h"
#include "foundation/WaitResult.h"

namespace Vorn {

// A failed init is kept in conditionReady so that the destructor only destroys a condition that
// was made.
EventWakeBlock::EventWakeBlock() { conditionReady = InitMonotonicCondition(condition) == 0; }

EventWakeBlock::~EventWakeBlock() {
    if (conditionReady) pthread_cond_destroy(&condition);
}

namespace {
DWORD FailedWait(int rc) { return rc == ETIMEDOUT ? WAIT_TIMEOUT : WAIT_FAILED; }
}  // namespace

DWORD EventHelper::WaitForAllEvents(DWORD count, EventMultiWaitable* const* events, const WaitDeadline& deadline) {
    // One wake block per event, so each event wakes the block of its own record.
    std::vector<EventWakeBlock> wakes(count);
    std::vector<EventWaiterRecord> records(count);
    for (DWORD i = 0; i < count; ++i) {
        if (!wakes[i].IsReady()) return WAIT_FAILED;
        records[i].wake = &wakes[i];
    }
    for (DWORD i = 0; i < count; ++i) events[i]->Register(records[i]);

    DWORD result = WAIT_OBJECT_0;
    // Events are waited for in order against the same deadline, so the whole wait lasts at most
    // one timeout; the first timeout or error stops the loop.
    for (DWORD i = 0; i < count && result == WAIT_OBJECT_0; ++i) {
        EventWakeBlock& wake = wakes[i];
        wake.mutex.Lock();
        while (!events[i]->IsSignalled()) {
            const int rc = deadline.Wait(wake.condition, wake.mutex);
            if (rc != 0) {
                result = FailedWait(rc);
                break;
            }
        }
        wake.mutex.Unlock();
        // Only an event seen signalled is consumed; when a later one times out, the events before
        // it stay consumed.
        if (result == WAIT_OBJECT_0) events[i]->Consume();
    }

    for (DWORD i = 0; i < count; ++i) events[i]->Unregister(records[i]);
    return result;
}

DWORD EventHelper::WaitForAnyEvent(DWORD count, EventMultiWaitable* const* events, const WaitDeadline& deadline) {
    EventWakeBlock wake;
    if (!wake.IsReady()) return WAIT_FAILED;
    std::vector<EventWaiterRecord> records(count);
    for (DWORD i = 0; i < count; ++i) {
        records[i].wake = &wake;
        events[i]->Register(records[i]);
    }

    // Takes the lowest-numbered signalled event, consuming only that one; with events 1 and 3
    // signalled it answers 1.
    auto scan = [&]() -> DWORD {
        for (DWORD i = 0; i < count; ++i) {
            if (events[i]->IsSignalled()) {
                events[i]->Consume();
                return i;
            }
        }
        return WAIT_NONE_SIGNALLED;
    };

    wake.mutex.Lock();
    DWORD result = scan();
    if (result == WAIT_NONE_SIGNALLED) {
        // One wait only: a wake that finds nothing signalled answers WAIT_NONE_SIGNALLED.
        const int rc = deadline.Wait(wake.condition, wake.mutex);
        result = rc == 0 ? scan() : FailedWait(rc);
    }
    wake.mutex.Unlock();

    for (DWORD i = 0; i < count; ++i) events[i]->Unregister(records[i]);
    return result;
}

DWORD WaitForMultipleEvents(DWORD count, const std::shared_ptr<EventMultiWaitable>* events, bool waitAll, DWORD ms) {
    if (count == 0 || count > MAXIMUM_WAIT_EVENTS || !events) return WAIT_FAILED;
    EventMultiWaitable* raw[MAXIMUM_WAIT_EVENTS];
    for (DWORD i = 0; i < count; ++i) {
        if (!events[i]) return WAIT_FAILED;
        raw[i] = events[i].get();
    }
    const WaitDeadline deadline = WaitDeadline::After(ms);
    return waitAll ? EventHelper::WaitForAllEvents(count, raw, deadline)
                   : EventHelper::WaitForAnyEvent(count, raw, deadline);
}

}  // namespace Vorn
