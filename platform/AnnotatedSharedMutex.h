#pragma once
// Quor::Platform::AnnotatedSharedMutex: a std::shared_mutex that clang's thread-safety analysis
// knows as a capability (platform/ThreadAnnotations.h): many threads may hold it shared at once,
// one thread exclusively. A member GUARDED_BY it may be read under either hold and written only
// under the exclusive one; the analysis refuses a write made under a shared hold. Behaves exactly
// as std::shared_mutex: not recursive (a thread holding it in either way must not take it again),
// not copyable. Its holders, each holding it from construction to destruction:
//   AnnotatedSharedLockGuard     as std::shared_lock, shared;
//   AnnotatedExclusiveLockGuard  as std::lock_guard, exclusively.
#include <shared_mutex>

#include "platform/ThreadAnnotations.h"

namespace Quor::Platform {

class CAPABILITY("mutex") AnnotatedSharedMutex {
public:
    AnnotatedSharedMutex() = default;
    AnnotatedSharedMutex(const AnnotatedSharedMutex&) = delete;
    AnnotatedSharedMutex& operator=(const AnnotatedSharedMutex&) = delete;

    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }
    void LockShared() ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void UnlockShared() RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

class SCOPED_CAPABILITY AnnotatedSharedLockGuard {
public:
    explicit AnnotatedSharedLockGuard(AnnotatedSharedMutex& mutex) ACQUIRE_SHARED(mutex) : m_mutex(mutex) {
        m_mutex.LockShared();
    }
    ~AnnotatedSharedLockGuard() RELEASE() { m_mutex.UnlockShared(); }
    AnnotatedSharedLockGuard(const AnnotatedSharedLockGuard&) = delete;
    AnnotatedSharedLockGuard& operator=(const AnnotatedSharedLockGuard&) = delete;

private:
    AnnotatedSharedMutex& m_mutex;
};

class SCOPED_CAPABILITY AnnotatedExclusiveLockGuard {
public:
    explicit AnnotatedExclusiveLockGuard(AnnotatedSharedMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) {
        m_mutex.Lock();
    }
    ~AnnotatedExclusiveLockGuard() RELEASE() { m_mutex.Unlock(); }
    AnnotatedExclusiveLockGuard(const AnnotatedExclusiveLockGuard&) = delete;
    AnnotatedExclusiveLockGuard& operator=(const AnnotatedExclusiveLockGuard&) = delete;

private:
    AnnotatedSharedMutex& m_mutex;
};

}  // namespace Quor::Platform
