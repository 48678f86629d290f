#pragma once
// DigestAhead: MD5 digests of a walk's files, computed on pool threads ahead of the walk, so that
// a walk that checks its files one at a time, in its own order, finds each digest ready.
//
// One thread (the walk) takes the items with Take, most often in increasing order; the workers hash
// the items in order, at most a window of items ahead of the walk, so a walk that ends early leaves
// little work done in vain. A walk whose item a worker has in hand hashes the next items nobody has
// claimed (within the window) as a worker would until that item is done, rather than sleep: every
// processor the process may run on hashes. Only regular files are read (a pipe or a device is
// never opened for reading), and a file of the tree only where no link leads to it: the hashing
// changes nothing of the tree and logs nothing. An item is a whole file or a byte range of one (a
// copy stored in an archive pair; each thread reads the ranges of the file it read last through
// the descriptor it opened for it). Every read is bounded by what the item says it holds: a range
// by its length, a whole file by the size it is listed with, read no further than one byte past
// it. An item without a path, a file that cannot be opened or read (so, where the system cannot
// open a path of the tree in one call, every file of the tree), a whole file that holds more than
// its listed size, and an item nobody had started when the walk took it (or took an item above
// it) answer "not hashed": the walk then checks that file itself. No item is started once the cancellation
// flag is set or the object is being destroyed, and an item in hand is given up ("not hashed")
// before its next block is read. The destructor closes the descriptor the walk kept, then waits
// for the items in hand (a worker that does not end in time is given up, never killed, and touches
// nothing of the object).
// Threads: one pool worker per processor the process may run on but the one the walk keeps, at most
// `most` and at most 8; the walk is one more thread that hashes, while it waits for an item a worker
// has in hand. So a repair's hashThreads (its `most` when above 1) counts the workers, not the
// judging thread beside them. With one processor, a `most` of 0, or when no thread could be
// started, there are no workers, the walk hashes nothing ahead and every item answers "not hashed".
// With noteStatuses, the status of the file opened is noted (fstat of the descriptor read, so the
// file hashed whatever its path led to before or after the open) before it is read, so that a walk
// that reads the file at the path itself after the digest (a copy of it) can tell, by the status of
// the descriptor it read, whether it read the file hashed (Unchanged); a walk that only judges the
// bytes by their digest spares that call for every item.
// Only a file at rest for a few seconds is known by its status (the file system's times need not
// show a second write in the same tick as the one before): with noteStatuses a file changed in the
// last seconds before it was opened is not read and answers "not hashed", so that the walk, which
// checks it itself, reads it once.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/WorkerGroup.h"
#include "remote/MD5.h"

namespace Quor::User {

class DigestAhead {
public:
    static constexpr unsigned kMostWorkers = 8;
    // The window the workers hash in ahead of the walk: this many items per worker.
    static constexpr size_t kItemsAheadPerWorker = 64;

    // What item i reads: the file at path (empty: an item the walk checks itself), whole or, for a
    // range, length bytes at offset. For a whole file, length is the size it is listed with.
    struct Item {
        std::string path;
        bool range = false;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    // cancel may be null.
    DigestAhead(std::vector<Item> items, const signed char* cancel, unsigned most = kMostWorkers,
                bool noteStatuses = false);
    ~DigestAhead();
    DigestAhead(const DigestAhead&) = delete;
    DigestAhead& operator=(const DigestAhead&) = delete;

    // Item i's digest, waiting for a worker that has it in hand; false when it was not hashed.
    // Called by the walk alone, with any item (past the last one: false), in any order, any number
    // of times: an item taken again answers as it did, and an item the walk passed (below one it
    // took, which nobody had in hand then) answers false at once.
    bool Take(size_t item, MD5::DIGEST& digest);
    // What item i reads (as given; an item without a path past the last one).
    const Item& What(size_t item) const;
    // Whether `read`, the status of the file the walk read for item i (fstat of the descriptor it
    // read, taken once it had read), is the status of the file hashed, which Take answered with a
    // digest, as it was before it was hashed (the same device and file, size, modification and
    // change times): another file (opened at the path in that file's place, whatever the path leads
    // to afterwards) or a write to it since answers false, and the bytes read are no longer known
    // to be the ones hashed. False for an item that was not hashed, and for every item when the
    // statuses were not noted.
    bool Unchanged(size_t item, const struct stat& read) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_Shared;
    std::unique_ptr<Common::WorkerGroup> m_Workers;
};

}  // namespace Quor::User
