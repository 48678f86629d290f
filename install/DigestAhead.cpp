#include "install/DigestAhead.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "common/RegularFile.h"
#include "common/ReleaseManifest.h"
#include "common/UsableProcessors.h"
#include "common/WorkerGroup.h"
#include "foundation/CStd/CStdTime.h"
#include "foundation/OsContext.h"
#include "remote/MD5Helper.h"

namespace Quor::User {
namespace {

// How often the walk gives way to the workers before it hashes items ahead itself, or sleeps, until
// an item in hand is done.
constexpr int kTurnsBeforeSleep = 64;

std::optional<struct stat> StatusOf(const Vorn::UniqueFd& file) {
    struct stat status {};
    if (Vorn::Os().files.FStat(file.Get(), &status) != 0) return std::nullopt;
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

// The walk and the workers meet through atomics, so that many small items cost no lock: an item is
// claimed by moving `next` past it (a worker one at a time, the walk every item up to the one it
// takes that nobody claimed, or one at a time while it waits for its own), and its state says when
// its digest (and the status noted before it) is ready. Only a worker a window ahead of the walk
// waits, on the condition, until the walk has moved on far enough.
struct DigestAhead::Shared : Common::WorkerState {
    enum State : unsigned char { kWaiting, kHashed, kNotHashed };

    std::vector<Item> items;
    std::unique_ptr<std::atomic<unsigned char>[]> states;
    // Written by the worker that claimed the item before it stores the item's state.
    std::vector<std::array<unsigned char, sizeof(MD5::DIGEST)>> digests;
    std::vector<std::optional<struct stat>> statuses;  // of the descriptor hashed, before the hashing
    const signed char* cancel = nullptr;
    bool noteStatuses = false;
    size_t window = 0;

    std::atomic<size_t> next{0};   // the first item nobody has claimed
    std::atomic<size_t> limit{0};  // items are claimed below it: the walk's item and the window above it
    std::atomic<unsigned> waiting{0};  // workers waiting for the walk
    std::atomic<bool> halted{false};

    bool Stopped() const { return halted.load() || Common::IsCancelRequested(cancel); }
    bool Ends(const size_t item) const { return item >= items.size() || Stopped(); }

    // Wakes a worker waiting for the walk (all of them when the walk is done); a worker woken wakes
    // the next while there is work for it, so the walk pays for one wake-up.
    void Wake(const bool all) {
        if (waiting.load() == 0) return;
        Quor::Platform::AnnotatedLockGuard lock(mutex);
        if (all)
            changed.notify_all();
        else
            changed.notify_one();
    }

    // What one thread keeps from item to item: the file of its last range, whose next range (the
    // copies an archive pair stores lie in one file) is read through the same descriptor.
    struct Reader {
        std::string rangeOf;
        Vorn::UniqueFd rangeFile;
    };

    // Hashes item, which the calling thread claimed, and publishes its digest and state.
    void Hash(const size_t item, Reader& reader) {
        const Item& read = items[item];
        Vorn::UniqueFd wholeFile;
        if (read.range && !read.path.empty() &&
            (!reader.rangeFile.IsValid() || reader.rangeOf != read.path)) {
            reader.rangeFile = Common::OpenRegularFileAsIs(read.path);
            reader.rangeOf = read.path;
        } else if (!read.range && !read.path.empty()) {
            wholeFile = Common::OpenRegularFileAsIs(read.path);
        }
        const Vorn::UniqueFd& file = read.range && !read.path.empty() ? reader.rangeFile : wholeFile;
        // The status is the one of the file read, whatever the path leads to before or after. A file
        // not known by its status is not read: its digest could not vouch for the file the walk
        // uses, which reads it itself.
        bool readable = file.IsValid();
        if (noteStatuses && readable) {
            uint64_t noted = 0;
            Vorn::std_sys_utc_time(noted);
            statuses[item] = StatusOf(file);
            readable = statuses[item] && Settled(*statuses[item], noted);
        }
        // A whole file is read no further than one byte past the size it is listed with, and an item
        // is given up between two blocks once the job is cancelled or the object goes.
        MD5::DIGEST digest;
        const bool hashed =
            readable && SUCCEEDED(read.range ? Common::MD5Helper::ComputeMD5Quietly(
                                                   file, read.path, read.offset, read.length, stopped, digest)
                                             : Common::MD5Helper::ComputeMD5Quietly(
                                                   file, read.path, read.length, stopped, digest));
        if (hashed) std::copy(digest, digest + sizeof digest, digests[item].begin());
        states[item].store(hashed ? kHashed : kNotHashed, std::memory_order_release);
        states[item].notify_all();
    }

    // Claims and hashes the first item nobody has claimed, within the window and unless the job
    // is cancelled; false when there is none.
    bool HashNext(Reader& reader) {
        for (size_t item = next.load(); !Ends(item) && item < limit.load();) {
            if (next.compare_exchange_weak(item, item + 1)) {
                Hash(item, reader);
                return true;
            }
        }
        return false;
    }

    void Run() override {
        Reader reader;
        for (bool woken = false;;) {
            size_t item = next.load();
            if (Ends(item)) return;
            if (item >= limit.load()) {
                Quor::Platform::AnnotatedUniqueLock lock(mutex);
                waiting.fetch_add(1);
                changed.wait(lock.ForWait(), [this]() REQUIRES(mutex) {
                    return stop || halted.load() || next.load() < limit.load();
                });
                waiting.fetch_sub(1);
                woken = true;
                continue;
            }
            if (!next.compare_exchange_weak(item, item + 1)) continue;
            if (woken && item + 1 < limit.load()) Wake(false);
            woken = false;
            Hash(item, reader);
        }
    }

    Reader walkReader;  // the walk's alone; closed once the object goes
    const std::function<bool()> stopped = [this] { return Stopped(); };  // asked between blocks
};

DigestAhead::DigestAhead(std::vector<Item> items, const signed char* cancel, const unsigned most,
                         const bool noteStatuses)
    : m_Shared(std::make_shared<Shared>()) {
    Shared& shared = *m_Shared;
    shared.states = std::make_unique<std::atomic<unsigned char>[]>(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        shared.states[i].store(Shared::kWaiting, std::memory_order_relaxed);
    shared.digests.resize(items.size());
    shared.noteStatuses = noteStatuses;
    if (noteStatuses) shared.statuses.resize(items.size());
    shared.items = std::move(items);
    shared.cancel = cancel;
    const unsigned processors = Common::UsableProcessors();
    if (processors < 2 || shared.items.empty()) return;
    const unsigned count = std::min({processors - 1, most, kMostWorkers});  // the walk keeps a processor
    if (count == 0) return;
    shared.window = count * kItemsAheadPerWorker;
    shared.limit.store(shared.window);
    m_Workers = std::make_unique<Common::WorkerGroup>(count, m_Shared, "hashing");
}

DigestAhead::~DigestAhead() {
    // The walk's descriptor goes now: a worker given up below keeps the shared state alive.
    m_Shared->walkReader = {};
    // Workers waiting for the walk wake and end, those in the middle of an item give it up at the
    // next block; the group then waits for them.
    m_Shared->halted.store(true);
    m_Shared->Wake(true);
}

bool DigestAhead::Take(const size_t item, MD5::DIGEST& digest) {
    Shared& shared = *m_Shared;
    if (item >= shared.items.size()) return false;
    // The window moves with the walk; waiting workers are woken once it moved by a quarter of its
    // size, before they run out of work.
    const size_t below = item + shared.window;
    if (shared.window && below >= shared.limit.load() + shared.window / 4) {
        shared.limit.store(below);
        shared.Wake(false);
    }
    for (size_t first = shared.next.load(); first <= item;) {
        // Nobody has it in hand: the walk checks it itself, and the workers go on after it. The
        // items it passed are its own too: taken later, they answer at once that nobody hashed them.
        if (shared.next.compare_exchange_weak(first, item + 1)) {
            for (; first <= item; ++first)
                shared.states[first].store(Shared::kNotHashed, std::memory_order_relaxed);
            return false;
        }
    }
    // A worker has the item in hand, most often a small file about to be done: the walk gives way
    // a few times first, since being woken costs more than the rest of such an item. Then, rather
    // than sleep, it hashes the items ahead nobody has claimed, so that its processor hashes too;
    // it sleeps only once there is none.
    unsigned char state = shared.states[item].load(std::memory_order_acquire);
    for (int turn = 0; state == Shared::kWaiting && turn < kTurnsBeforeSleep; ++turn) {
        std::this_thread::yield();
        state = shared.states[item].load(std::memory_order_acquire);
    }
    while (state == Shared::kWaiting) {
        if (!shared.HashNext(shared.walkReader))
            shared.states[item].wait(Shared::kWaiting, std::memory_order_acquire);
        state = shared.states[item].load(std::memory_order_acquire);
    }
    if (state != Shared::kHashed) return false;
    std::copy(shared.digests[item].begin(), shared.digests[item].end(), digest);
    return true;
}

const DigestAhead::Item& DigestAhead::What(const size_t item) const {
    static const Item kNone;
    return item < m_Shared->items.size() ? m_Shared->items[item] : kNone;
}

bool DigestAhead::Unchanged(const size_t item, const struct stat& read) const {
    const Shared& shared = *m_Shared;
    if (!shared.noteStatuses || item >= shared.items.size() ||
        shared.states[item].load(std::memory_order_acquire) != Shared::kHashed)
        return false;
    // A file hashed was at rest before it was read.
    const std::optional<struct stat>& hashed = shared.statuses[item];
    return hashed && read.st_dev == hashed->st_dev && read.st_ino == hashed->st_ino &&
           read.st_size == hashed->st_size && SameTime(read.st_mtim, hashed->st_mtim) &&
           SameTime(read.st_ctim, hashed->st_ctim);
}

}  // namespace Quor::User
