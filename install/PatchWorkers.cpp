/*
 * Runs patch jobs on worker threads, or inline when fewer than two processors are usable, the
 * limit is zero or no thread started. Hand gives each job a consecutive ticket and queues it.
 * Workers pop jobs in order, run them unlocked and record the ticket. Wait and HasReturned read
 * that record under the shared mutex and are woken by the same condition variable.
 */
#include "install/PatchWorkers.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "common/UsableProcessors.h"

namespace Quor::User::UpdateAndInstallShared {

struct PatchWorkers::Shared : Common::WorkerState {
    std::deque<std::pair<size_t, Job>> queue GUARDED_BY(mutex);  // handed, not started
    size_t done GUARDED_BY(mutex) = 0;              // every ticket below this one has returned
    std::vector<size_t> finished GUARDED_BY(mutex);  // returned tickets at or above `done`

    void Run() override {
        Quor::Platform::AnnotatedUniqueLock lock(mutex);
        for (;;) {
            // stop is tested first, so jobs still queued when it is set are never run.
            changed.wait(lock.ForWait(), [this]() REQUIRES(mutex) { return stop || !queue.empty(); });
            if (stop) return;
            auto [ticket, job] = std::move(queue.front());
            queue.pop_front();
            lock.Unlock();
            job();
            job = nullptr;  // what the job holds goes before the job thread hears it returned
            lock.Lock();
            MarkDone(ticket);
            changed.notify_all();
        }
    }

    // Tickets return out of order, and done is the lowest ticket not yet returned. Example: with
    // done at 0, ticket 1 returns and finished becomes {1}; then ticket 0 returns, done steps to 1
    // and then 2, and finished is empty again.
    void MarkDone(size_t ticket) REQUIRES(mutex) {
        finished.push_back(ticket);
        for (auto at = std::find(finished.begin(), finished.end(), done); at != finished.end();
             at = std::find(finished.begin(), finished.end(), done)) {
            finished.erase(at);
            ++done;
        }
    }
    bool IsDone(size_t ticket) const REQUIRES(mutex) {
        return ticket < done || std::find(finished.begin(), finished.end(), ticket) != finished.end();
    }
};

PatchWorkers::PatchWorkers(const unsigned most) : m_Shared(std::make_shared<Shared>()) {
    const unsigned processors = Common::UsableProcessors();
    const unsigned count = std::min(processors, most);
    // One processor or a zero limit leaves m_Threads null, so Hand runs every job inline.
    if (processors < 2 || count == 0) return;
    m_Threads = std::make_unique<Common::WorkerGroup>(count, m_Shared, "patching");
    if (m_Threads->Count() == 0) m_Threads.reset();
}

PatchWorkers::~PatchWorkers() = default;

unsigned PatchWorkers::Count() const { return m_Threads ? m_Threads->Count() : 0; }

size_t PatchWorkers::Hand(Job job) {
    const size_t ticket = m_Handed++;
    if (!m_Threads) {
        // The job runs on the caller, but its ticket is still recorded, so Wait and HasReturned
        // answer as they do for a queued job.
        job();
        Quor::Platform::AnnotatedLockGuard lock(m_Shared->mutex);
        m_Shared->MarkDone(ticket);
        return ticket;
    }
    {
        Quor::Platform::AnnotatedLockGuard lock(m_Shared->mutex);
        m_Shared->queue.emplace_back(ticket, std::move(job));
    }
    m_Shared->changed.notify_all();
    return ticket;
}

void PatchWorkers::Wait(const size_t ticket) {
    // A ticket never handed counts as returned, so Wait returns at once.
    if (ticket >= m_Handed) return;
    Shared& shared = *m_Shared;
    Quor::Platform::AnnotatedUniqueLock lock(shared.mutex);
    shared.changed.wait(lock.ForWait(), [&]() REQUIRES(shared.mutex) { return shared.IsDone(ticket); });
}

bool PatchWorkers::HasReturned(const size_t ticket) const {
    if (ticket >= m_Handed) return true;
    Quor::Platform::AnnotatedLockGuard lock(m_Shared->mutex);
    return m_Shared->IsDone(ticket);
}

}  // namespace Quor::User::UpdateAndInstallShared
