#include "install/DigestAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <optional>

#include "common/ReleaseManifest.h"
#include "common/UsableProcessors.h"
#include "common/WorkerGroup.h"
#include "foundation/CStd/CStdTime.h"
#include "foundation/OsContext.h"
#include "remote/MD5Helper.h"

namespace Quor::User {
namespace {

constexpr size_t kItemsAheadPerWorker = 4;

std::optional<struct stat> StatusOf(const std::string& path) {
    struct stat status {};
    if (Vorn::Os().files.LStat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file's times move in the file system's ticks, not in nanoseconds: a write in the same tick as
// the one before it may leave them as they were. A status whose change time is not seconds older
// than the moment it was taken proves nothing of later writes (its file may be being written).
constexpr uint64_t kSettledSeconds = 2;

bool Settled(const struct stat& status, const uint64_t notedAt) {
    return status.st_ctim.tv_sec >= 0 && static_cast<uint64_t>(status.st_ctim.tv_sec) + kSettledSeconds <= notedAt;
}

}  // namespace

struct DigestAhead::Shared : Common::WorkerState {
    enum State : unsigned char { kWaiting, kHashing, kHashed, kNotHashed };

    std::vector<std::string> paths;
    std::vector<State> states GUARDED_BY(mutex);
    std::vector<std::array<unsigned char, sizeof(MD5::DIGEST)>> digests GUARDED_BY(mutex);
    std::vector<std::optional<struct stat>> statuses GUARDED_BY(mutex);  // before the hashing
    std::vector<uint64_t> notedAt GUARDED_BY(mutex);  // when each status was taken (seconds of UTC)
    const signed char* cancel = nullptr;
    size_t window = 0;

    size_t next GUARDED_BY(mutex) = 0;   // the first item nobody has claimed
    size_t taken GUARDED_BY(mutex) = 0;  // the walk's item: workers stay within the window above it
    // Workers wait on `changed` for room in the window (or the stop), the walk on `settled` for its
    // item: a wake-up reaches only a thread that has something to do.
    std::condition_variable settled;

    void Run() override {
        Quor::Platform::AnnotatedUniqueLock lock(mutex);
        for (;;) {
            changed.wait(lock.ForWait(),
                         [this]() REQUIRES(mutex) { return stop || next >= paths.size() || next < taken + window; });
            if (stop || next >= paths.size() || Common::IsCancelRequested(cancel)) return;
            const size_t item = next++;
            if (paths[item].empty()) {
                states[item] = kNotHashed;
                continue;
            }
            states[item] = kHashing;
            lock.Unlock();
            uint64_t noted = 0;
            Vorn::std_sys_utc_time(noted);
            const std::optional<struct stat> status = StatusOf(paths[item]);
            MD5::DIGEST digest;
            const bool hashed = SUCCEEDED(Common::MD5Helper::ComputeMD5Quietly(paths[item], digest));
            lock.Lock();
            if (hashed) std::copy(digest, digest + sizeof digest, digests[item].begin());
            statuses[item] = status;
            notedAt[item] = noted;
            states[item] = hashed ? kHashed : kNotHashed;
            settled.notify_one();
        }
    }
};

DigestAhead::DigestAhead(std::vector<std::string> paths, const signed char* cancel, const unsigned most)
    : m_Shared(std::make_shared<Shared>()) {
    Shared& shared = *m_Shared;
    shared.states.assign(paths.size(), Shared::kWaiting);
    shared.digests.resize(paths.size());
    shared.statuses.resize(paths.size());
    shared.notedAt.resize(paths.size());
    shared.paths = std::move(paths);
    shared.cancel = cancel;
    const unsigned processors = Common::UsableProcessors();
    if (processors < 2 || shared.paths.empty()) return;
    const unsigned count = std::min({processors, most, kMostWorkers});
    if (count == 0) return;
    shared.window = count * kItemsAheadPerWorker;
    m_Workers = std::make_unique<Common::WorkerGroup>(count, m_Shared, "hashing");
}

DigestAhead::~DigestAhead() = default;

bool DigestAhead::Take(const size_t item, MD5::DIGEST& digest) {
    Shared& shared = *m_Shared;
    Quor::Platform::AnnotatedUniqueLock lock(shared.mutex);
    if (item >= shared.states.size()) return false;
    // The window moved by as many items: as many workers waiting for room may go on.
    const size_t moved = item - std::min(item, shared.taken);
    shared.taken = item;
    if (moved == 1)
        shared.changed.notify_one();
    else if (moved > 1)
        shared.changed.notify_all();
    if (item >= shared.next) {
        // Nobody has it in hand: the walk checks it itself, and the workers go on after it.
        for (size_t skipped = shared.next; skipped <= item; ++skipped) shared.states[skipped] = Shared::kNotHashed;
        shared.next = item + 1;
        return false;
    }
    shared.settled.wait(lock.ForWait(),
                        [&]() REQUIRES(shared.mutex) { return shared.states[item] != Shared::kHashing; });
    if (shared.states[item] != Shared::kHashed) return false;
    std::copy(shared.digests[item].begin(), shared.digests[item].end(), digest);
    return true;
}

bool DigestAhead::Unchanged(const size_t item) const {
    std::optional<struct stat> hashed;
    {
        Quor::Platform::AnnotatedLockGuard lock(m_Shared->mutex);
        if (item >= m_Shared->states.size() || m_Shared->states[item] != Shared::kHashed) return false;
        hashed = m_Shared->statuses[item];
        if (hashed && !Settled(*hashed, m_Shared->notedAt[item])) return false;
    }
    const std::optional<struct stat> now = hashed ? StatusOf(m_Shared->paths[item]) : std::nullopt;
    return now && now->st_dev == hashed->st_dev && now->st_ino == hashed->st_ino &&
           now->st_size == hashed->st_size && SameTime(now->st_mtim, hashed->st_mtim) &&
           SameTime(now->st_ctim, hashed->st_ctim);
}

}  // namespace Quor::User
