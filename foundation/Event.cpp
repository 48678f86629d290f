/*
 * Implements Event with a flag guarded by m_mutex and a condition variable set up by
 * InitMonotonicCondition. When that set-up fails, every call checks IsReady and gives up. Set
 * raises the flag and signals under the mutex. Wait loops on the flag until a deadline fixed
 * before it locks, and Reset only clears the flag.
 */
#include "foundation/Event.h"

#include <cerrno>

#include "foundation/WaitDeadline.h"
#include "foundation/WaitResult.h"

namespace Vorn {

Event::Event(bool manualReset, bool initialState, const char* /*name*/)
    : m_manualReset(manualReset), m_state(initialState) {
    m_conditionReady = InitMonotonicCondition(m_condition) == 0;
}

Event::~Event() {
    if (m_conditionReady) pthread_cond_destroy(&m_condition);
}

std::shared_ptr<Event> Event::Create(bool manualReset, bool initialState, const char* name) {
    auto event = std::make_shared<Event>(manualReset, initialState, name);
    if (!event->IsReady()) return {};
    return event;
}

bool Event::Set() {
    if (!IsReady()) return false;
    bool ok = true;
    m_mutex.Lock();
    if (!m_state) {
        m_state = true;
        // Only EINVAL counts as a failed wake; any other result of the signal leaves Set returning
        // true.
        ok = pthread_cond_signal(&m_condition) != EINVAL;
    }
    m_mutex.Unlock();
    return ok;
}

void Event::Reset() {
    if (!IsReady()) return;
    m_mutex.Lock();
    m_state = false;
    m_mutex.Unlock();
}

DWORD Event::Wait(DWORD ms) {
    if (!IsReady()) return WAIT_FAILED;
    const WaitDeadline deadline = WaitDeadline::After(ms);
    DWORD result = WAIT_OBJECT_0;
    m_mutex.Lock();
    while (!m_state) {
        const int rc = deadline.Wait(m_condition, m_mutex);
        if (rc == ETIMEDOUT) {
            result = WAIT_TIMEOUT;
            break;
        }
        // Another error is remembered and the wait goes on; a wake re-checks the state.
        result = rc == 0 ? WAIT_OBJECT_0 : WAIT_FAILED;
    }
    // Clears the flag for an auto-reset event once a waiter has seen it, so the next Wait blocks
    // until another Set.
    if (!m_manualReset) m_state = false;
    m_mutex.Unlock();
    return result;
}

}  // namespace Vorn
