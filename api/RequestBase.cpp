/*
 * Implements the state every request shares. Completion happens once, through an atomic flag set
 * under the completion mutex; it wakes WaitUntilComplete and sets the event. Progress is copied
 * under its own mutex. Cancel, and destruction of an incomplete request, send a Cancel through the
 * manager. Fail records the code, lets the request type store it in its own field, then completes.
 */
#include "api/RequestBase.h"

#include "api/RequestManager.h"
#include "common/Log.h"

namespace Quor::API::Impl::RPC {

using Quor::Log::ERROR;
using Quor::Log::VERBOSE;

Base::Base(Manager& manager, const DWORD requestId, const std::weak_ptr<Quor::API::IUpdateProgress> listener)
    : m_Manager(manager),
      m_Event(Vorn::EventMultiWaitable::Create(false, false)),
      m_RequestId(requestId),
      m_Listener(listener) {}

Base::~Base() {
    // Dropping an incomplete request cancels it, which calls into the manager, so the manager must
    // still exist.
    if (!m_IsComplete) Cancel();
}

void Base::WaitUntilComplete() {
    QUOR_LOG(VERBOSE, "()");
    Quor::Platform::AnnotatedUniqueLock lock(m_CompletionMutex);
    // The predicate returns at once on a complete request and absorbs spurious wakeups.
    m_Completed.wait(lock.ForWait(), [&] { return m_IsComplete.load(); });
}

std::shared_ptr<Vorn::EventMultiWaitable> Base::GetEvent() const {
    return m_Event;
}

bool Base::GetIsComplete() const {
    return m_IsComplete;
}

Quor::API::Progress Base::GetProgress() const {
    Quor::Platform::AnnotatedLockGuard lock(m_ProgressMutex);
    return m_Progress;
}

void Base::Cancel() {
    QUOR_LOG(VERBOSE, "()");
    m_Manager.SendCancel(m_RequestId);
}

void Base::UpdateProgress(const UINT counter1, const UINT counter2, const UINT counter3, const UINT counter4,
                          const UINT bytesDownloaded, const UINT bytesToDownload,
                          const Quor::API::Progress::OperationType operationType,
                          const Quor::API::Progress::StepType stepType, const float elapsedSeconds,
                          const float remainingSeconds, const std::string& currentItem) {
    QUOR_LOG(VERBOSE, "%d, %d, %d, %d, %d, %d, %d, %d, %g, %g, %s", counter1, counter2, counter3, counter4,
             bytesDownloaded, bytesToDownload, static_cast<int>(operationType), static_cast<int>(stepType),
             static_cast<double>(elapsedSeconds), static_cast<double>(remainingSeconds), currentItem.c_str());
    Quor::API::Progress copy;
    {
        Quor::Platform::AnnotatedLockGuard lock(m_ProgressMutex);
        m_Progress.m_Counter1 = counter1;
        m_Progress.m_Counter2 = counter2;
        m_Progress.m_Counter3 = counter3;
        m_Progress.m_Counter4 = counter4;
        m_Progress.m_BytesDownloaded = bytesDownloaded;
        m_Progress.m_BytesToDownload = bytesToDownload;
        m_Progress.m_OperationType = operationType;
        m_Progress.m_StepType = stepType;
        m_Progress.m_ElapsedSeconds = elapsedSeconds;
        m_Progress.m_RemainingSeconds = remainingSeconds;
        m_Progress.m_CurrentItem = currentItem;
        // The copy lets the listener run without m_ProgressMutex held.
        copy = m_Progress;
    }
    // The weak pointer keeps no listener alive; a released one is skipped.
    if (const auto listener = m_Listener.lock()) listener->UpdateProgress(copy);
}

HRESULT Base::Fail(HRESULT hr) {
    {
        Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
        m_Status = hr;
        StoreFailureLocked(hr);
    }
    return OnComplete();
}

HRESULT Base::OnComplete() {
    QUOR_LOG(VERBOSE, "()");
    {
        Quor::Platform::AnnotatedLockGuard lock(m_CompletionMutex);
        // A second completion, such as a Fail after a response, does nothing and reports S_OK.
        if (m_IsComplete) return S_OK;
        m_IsComplete = true;
    }
    m_Completed.notify_all();
    if (!m_Event->Set()) {
        QUOR_LOG(ERROR, "Event::Set failed");
        // Waiters were already released; only the status records the failed Set.
        m_Status = E_FAIL;
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace Quor::API::Impl::RPC
