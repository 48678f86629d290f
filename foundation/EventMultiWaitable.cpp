#include "foundation/EventMultiWaitable.h"

#include <cerrno>

#include "foundation/EventWaiter.h"
#include "foundation/WaitDeadline.h"
#include "foundation/WaitResult.h"

namespace Vorn {

EventMultiWaitable::EventMultiWaitable(bool manualReset, bool initialState, const char* /*name*/)
    : m_manualReset(manualReset), m_state(initialState) {}

EventMultiWaitable::~EventMultiWaitable() = default;

std::shared_ptr<EventMultiWaitable> EventMultiWaitable::Create(bool manualReset, bool initialState, const char* name) {
    return std::make_shared<EventMultiWaitable>(manualReset, initialState, name);
}

std::shared_ptr<EventMultiWaitable> EventMultiWaitable::CreateFromEventID(EventMultiWaitableID) { return {}; }

bool EventMultiWaitable::Set() {
    m_state.store(true);
    bool ok = true;
    m_listMutex.Lock();
    // Taking each waiter's wake mutex before signalling closes the window between its look at the
    // state and its wait. One record at a time, so that a wake block listed twice (the same event
    // passed twice to one wait) is never locked twice.
    for (EventWaiterRecord* r = m_head; r; r = r->next) {
        r->wake->mutex.Lock();
        if (pthread_cond_signal(&r->wake->condition) == EINVAL) ok = false;
        r->wake->mutex.Unlock();
    }
    m_listMutex.Unlock();
    return ok;
}

void EventMultiWaitable::Reset() {
    m_listMutex.Lock();
    m_state.store(false);
    m_listMutex.Unlock();
}

DWORD EventMultiWaitable::Wait(DWORD ms) {
    const WaitDeadline deadline = WaitDeadline::After(ms);
    EventMultiWaitable* self = this;
    return EventHelper::WaitForAllEvents(1, &self, deadline);
}

void EventMultiWaitable::Register(EventWaiterRecord& record) {
    m_listMutex.Lock();
    record.next = nullptr;
    record.previous = m_tail;
    if (m_tail)
        m_tail->next = &record;
    else
        m_head = &record;
    m_tail = &record;
    m_listMutex.Unlock();
}

void EventMultiWaitable::Unregister(EventWaiterRecord& record) {
    m_listMutex.Lock();
    if (record.previous)
        record.previous->next = record.next;
    else
        m_head = record.next;
    if (record.next)
        record.next->previous = record.previous;
    else
        m_tail = record.previous;
    record.next = record.previous = nullptr;
    m_listMutex.Unlock();
}

}  // namespace Vorn
