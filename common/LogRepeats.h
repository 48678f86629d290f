#pragma once
// Quor::Log::BoundedRepeats: the bound on what one loop adds to the log.
//
// While the object lives, the lines its thread logs are counted by kind, a kind being one log
// statement: its tag and its format (a text logged without a format counts by its tag). The first
// kRepeatsLogged lines of each kind are logged as they are, as long as the lines the bound let
// through add up to at most kRepeatedBytesLogged bytes; any further line is only counted. When the
// bound ends, every kind that had lines left out is logged once more, at its level and under its
// tag, as "<count> more lines of this kind were not logged: <format>". So a message repeated for
// every line of one input or every element of one loop costs the log a bounded amount, however
// many come, and a loop of a few elements logs exactly what it logged without the bound.
//
// A loop over untrusted input or over a project's entries opens one before its first element. A
// bound opened while another lives on the thread takes that thread's lines until it ends (a new
// loop starts afresh); its closing lines then count in the enclosing bound. Lines above the current
// level are neither logged nor counted. Without a bound on the thread nothing changes.
//
// Threads: a bound belongs to the thread that opened it. Workers of one loop share it: the owner
// takes Current() and each worker opens its object with that share, so that their lines count
// together; only the owner's object logs the counts. A worker given no share opens a bound of its
// own. Counting is guarded by the bound's own lock; a share keeps its bound alive.
#include <cstddef>
#include <memory>

#include "common/Log.h"

namespace Quor::Log {

// Lines of one kind that one bound logs as they are.
constexpr size_t kRepeatsLogged = 100;
// Bytes of lines (as written to the file) that one bound logs in all, whatever their kinds.
constexpr size_t kRepeatedBytesLogged = 256 * 1024;

class BoundedRepeats {
public:
    struct State;
    using Share = std::shared_ptr<State>;

    // Opens a bound of this thread.
    BoundedRepeats();
    // Makes `share` (another thread's Current()) this thread's bound while the object lives; a null
    // share opens a bound of this thread.
    explicit BoundedRepeats(Share share);
    // Logs the counts of what was left out (when this object opened the bound), and the bound
    // that was current before this one applies again.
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
