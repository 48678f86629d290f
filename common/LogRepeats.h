#pragma once
// Quor::Log::BoundedRepeats: the bound on what one loop adds to the log.
//
// While the object lives, the lines its thread logs are counted by kind, a kind being one log
// statement: its tag and its format (a text logged without a format counts by its tag). The first
// line of each kind is always logged; further ones while the kind has logged fewer than
// kRepeatsLogged lines, its own lines add up to at most kRepeatedBytesLogged bytes and the further
// lines of all kinds together to at most kAllRepeatedBytesLogged; any other line is only counted.
// Bytes count per kind, so no kind's volume silences another's: the sum is reached only by
// kAllRepeatedBytesLogged / kRepeatedBytesLogged kinds at their full bytes. When the bound ends,
// every kind that had lines left out is logged once more, at its level and under its tag, as
// "<count> more lines of this kind were not logged: <format>". So what one bound logs stays within
// kAllRepeatedBytesLogged, beside one first line and one count line per statement met (the
// statements are the program's, a fixed set): a message repeated for every line of one input or
// every element of one loop costs the log a bounded amount, however many come, and a loop of a
// few elements logs exactly what it logged without the bound.
//
// A loop over untrusted input or over a project's entries opens one before its first element. A
// loop inside it (an object made while another lives on the thread) is part of it: it takes the
// enclosing bound, so that what nested loops log is bounded in sum, and the counts come when the
// outermost loop ends. The next loop after it starts afresh. Lines above the current level are
// neither logged nor counted. Without a bound on the thread nothing changes.
//
// Threads: a bound belongs to the thread that opened it. Workers of one loop share it: the owner
// takes Current() and each worker makes its object with that share, so that their lines count
// together; only the outermost object of the thread that opened the bound logs the counts. A
// worker given no share takes its own thread's bound, or opens one. Counting is guarded by the
// bound's own lock; a share keeps its bound alive.
#include <cstddef>
#include <memory>

#include "common/Log.h"

namespace Quor::Log {

// Lines of one kind that one bound logs as they are.
constexpr size_t kRepeatsLogged = 100;
// Bytes of lines (as written to the file) that one bound logs of one kind, its first line included.
constexpr size_t kRepeatedBytesLogged = 32 * 1024;
// Bytes of the lines after each kind's first that one bound logs of all kinds together: as many as
// 32 kinds at their full bytes.
constexpr size_t kAllRepeatedBytesLogged = 32 * kRepeatedBytesLogged;

class BoundedRepeats {
public:
    struct State;
    using Share = std::shared_ptr<State>;

    // Takes this thread's bound, or opens one when there is none.
    BoundedRepeats();
    // Makes `share` (another thread's Current()) this thread's bound while the object lives; a null
    // share does what the constructor without one does.
    explicit BoundedRepeats(Share share);
    // When this object opened the bound: logs the count of every kind that had lines left out.
    // The bound that was current before applies again.
    ~BoundedRepeats();
    BoundedRepeats(const BoundedRepeats&) = delete;
    BoundedRepeats& operator=(const BoundedRepeats&) = delete;

    // The bound of this thread; null when none.
    static Share Current();

private:
    bool m_Owner;  // opened the bound: logs its counts
    Share m_State;
    State* m_Previous;
};

namespace Internal {
// Whether a line of `bytes` bytes (as written to the file) of the statement (type, tag, format) is
// logged under the thread's bound; counts it either way. True without a bound.
bool TakeRepeat(TYPE type, const char* tag, const char* format, size_t bytes);
}  // namespace Internal

}  // namespace Quor::Log
