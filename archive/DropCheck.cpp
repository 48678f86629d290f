/*
 * Keeps the one process-wide drop check behind a mutex. MayDrop copies the check under the lock
 * and calls the copy outside it, so replacing the check never waits on one that is running.
 */
#include "archive/DropCheck.h"

#include "platform/AnnotatedMutex.h"

namespace Quor::FileSystem {

namespace {

Platform::AnnotatedMutex g_Lock;
DropCheck g_Check GUARDED_BY(g_Lock);

}  // namespace

DropCheck SetDropCheck(DropCheck check) {
    Platform::AnnotatedLockGuard hold(g_Lock);
    std::swap(g_Check, check);
    return check;
}

bool MayDrop(const std::string& folder, const std::vector<std::string>& dropped) {
    DropCheck check;
    {
        Platform::AnnotatedLockGuard hold(g_Lock);
        check = g_Check;
    }
    return check && check(folder, dropped);
}

}  // namespace Quor::FileSystem
