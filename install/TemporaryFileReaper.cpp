/*
 * Starts one worker thread that empties a mutex-guarded queue of file owners, dropping each owner
 * with the lock released. The destructor raises the closing flag under the lock, wakes the worker
 * and joins it. The worker stops only when the queue is found empty, so owners queued before
 * closing are still dropped.
 */
#include "install/TemporaryFileReaper.h"

#include <system_error>

#include "common/Log.h"

namespace Quor::User {

TemporaryFileReaper::TemporaryFileReaper() {
    try {
        m_Thread = std::thread(&TemporaryFileReaper::Run, this);
    } catch (const std::system_error& error) {
        // m_Thread then stays unjoinable, and Add tests exactly that to fall back to letting go on
        // the caller's thread.
        QUOR_LOG(Log::WARNING, "No thread for deleting temporary files (%s); deleting them at once", error.what());
    }
}

TemporaryFileReaper::~TemporaryFileReaper() {
    {
        Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
        // Set under the lock so the worker cannot check its predicate, miss the flag and then
        // sleep forever.
        m_Closing = true;
    }
    m_Wake.notify_one();
    if (m_Thread.joinable()) m_Thread.join();
}

void TemporaryFileReaper::Add(std::shared_ptr<Common::AutoTemporaryFile> file) {
    if (!file) return;
    // Returning drops the by-value owner here, so the file goes on the caller's thread if this was
    // the last owner.
    if (!m_Thread.joinable()) return;  // the caller's owner goes now
    {
        Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
        m_Queue.push_back(std::move(file));
    }
    m_Wake.notify_one();
}

void TemporaryFileReaper::Run() {
    Quor::Platform::AnnotatedUniqueLock lock(m_Mutex);
    for (;;) {
        m_Wake.wait(lock.ForWait(), [this]() REQUIRES(m_Mutex) { return m_Closing || !m_Queue.empty(); });
        if (m_Queue.empty()) return;  // closing, and nothing left
        std::shared_ptr<Common::AutoTemporaryFile> file = std::move(m_Queue.front());
        m_Queue.pop_front();
        // Unlocked while the file is deleted, so Add never waits on the file system.
        lock.Unlock();
        file.reset();  // deletes it unless it was kept
        lock.Lock();
    }
}

}  // namespace Quor::User
