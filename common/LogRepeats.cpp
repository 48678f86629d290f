#include "common/LogRepeats.h"

#include <vector>

#include "platform/AnnotatedMutex.h"

namespace Quor::Log {

struct BoundedRepeats::State : std::enable_shared_from_this<State> {
    struct Kind {
        TYPE level;
        const char* tag;
        const char* format;
        size_t logged = 0;
        size_t bytes = 0;  // of the lines logged
        size_t left = 0;   // counted, not logged
    };

    // The kind of the statement, added at its first line. Statements are few: a loop meets a
    // handful of kinds, so a look along them costs less than a hash.
    Kind& Find(TYPE level, const char* tag, const char* format) REQUIRES(mutex) {
        for (Kind& kind : kinds)
            if (kind.tag == tag && kind.format == format) return kind;
        return kinds.emplace_back(Kind{level, tag, format});
    }

    Quor::Platform::AnnotatedMutex mutex;
    std::vector<Kind> kinds GUARDED_BY(mutex);
    size_t repeatedBytes GUARDED_BY(mutex) = 0;  // of the lines logged after each kind's first
};

namespace {

thread_local BoundedRepeats::State* t_Current = nullptr;

}  // namespace

BoundedRepeats::BoundedRepeats() : BoundedRepeats(nullptr) {}

BoundedRepeats::BoundedRepeats(Share share)
    : m_Owner(!share && !t_Current),
      m_State(share     ? std::move(share)
              : m_Owner ? std::make_shared<State>()
                        : Current()),
      m_Previous(t_Current) {
    t_Current = m_State.get();
}

BoundedRepeats::~BoundedRepeats() {
    t_Current = m_Previous;
    if (!m_Owner) return;
    std::vector<State::Kind> left;
    {
        Quor::Platform::AnnotatedLockGuard lock(m_State->mutex);
        for (const State::Kind& kind : m_State->kinds)
            if (kind.left) left.push_back(kind);
    }
    for (const State::Kind& kind : left) {
        if (kind.format)
            QUOR_LOG_TAG(kind.level, kind.tag, "%zu more lines of this kind were not logged: %s", kind.left,
                         kind.format);
        else
            QUOR_LOG_TAG(kind.level, kind.tag, "%zu more lines of this kind were not logged", kind.left);
    }
}

BoundedRepeats::Share BoundedRepeats::Current() {
    return t_Current ? t_Current->shared_from_this() : nullptr;
}

namespace Internal {

bool TakeRepeat(TYPE type, const char* tag, const char* format, size_t bytes) {
    BoundedRepeats::State* const state = t_Current;
    if (!state) return true;
    Quor::Platform::AnnotatedLockGuard lock(state->mutex);
    BoundedRepeats::State::Kind& kind = state->Find(type, tag, format);
    // The first line always; the others within the kind's own lines and bytes, and within the sum
    // that bounds all kinds together.
    const bool first = kind.logged == 0;
    if (first || (kind.logged < kRepeatsLogged && kind.bytes + bytes <= kRepeatedBytesLogged &&
                  state->repeatedBytes + bytes <= kAllRepeatedBytesLogged)) {
        ++kind.logged;
        kind.bytes += bytes;
        if (!first) state->repeatedBytes += bytes;
        return true;
    }
    ++kind.left;
    return false;
}

}  // namespace Internal

}  // namespace Quor::Log
