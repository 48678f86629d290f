/*
 * Runs a shared WorkerState's Run loop on pool threads and, on destruction, stops them and waits.
 * Each thread gets a heap WorkerStart holding a share of the state and its creator's log-repeat
 * bound; RunWorker takes ownership of it and frees it. Stop sets the flag under the state's mutex
 * and wakes all waiters.
 */
#include "common/WorkerGroup.h"

#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ThreadPool.h"
#include "foundation/EventMultiWaitable.h"
#include "foundation/WaitResult.h"

namespace Quor::Common {

namespace {

constexpr DWORD kStopWaitMs = 60000;

// What a worker runs with: the shared state and the bound on its owner's repeated log lines.
struct WorkerStart {
    std::shared_ptr<WorkerState> state;
    Log::BoundedRepeats::Share logBound;
};

DWORD RunWorker(void* argument) {
    // Owns the WorkerStart allocated by the constructor and deletes it when the worker returns.
    const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    const Log::BoundedRepeats bounded(start->logBound);
    start->state->Run();
    return 0;
}

}  // namespace

void WorkerState::Stop() {
    Quor::Platform::AnnotatedLockGuard lock(mutex);
    stop = true;
    changed.notify_all();
}

WorkerGroup::WorkerGroup(const unsigned count, std::shared_ptr<WorkerState> state, std::string what)
    : m_State(std::move(state)), m_What(std::move(what)) {
    if (count == 0 || !m_State) return;
    m_Pool = ThreadPool::CreatePool(0, 0);
    for (unsigned i = 0; m_Pool && i < count; ++i) {
        auto* argument = new WorkerStart{m_State, Log::BoundedRepeats::Current()};
        std::shared_ptr<ThreadPool::IThread> job = m_Pool->CreateThread(&RunWorker, argument);
        if (!job || FAILED(job->GetLastError())) {
            // The first thread that cannot start ends the loop, so Count reports only the threads
            // already started.
            delete argument;  // never started
            break;
        }
        m_Jobs.push_back(std::move(job));
    }
}

WorkerGroup::~WorkerGroup() {
    // No jobs also covers a zero count or a null state, so m_State is never dereferenced while
    // null.
    if (m_Jobs.empty()) return;
    m_State->Stop();
    for (const auto& job : m_Jobs) {
        // The waits run one after another, each up to 60 s, so the destructor can block for the
        // thread count times 60 s.
        if (job->GetDoneExecuteEventHandle()->Wait(kStopWaitMs) == Vorn::WAIT_OBJECT_0) continue;
        QUOR_LOG(Log::ERROR, "A %s worker did not stop in time and is given up", m_What.c_str());
        job->Terminate();
    }
}

}  // namespace Quor::Common
