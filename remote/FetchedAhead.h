#pragma once
// Quor::Common::FetchedAhead: the answers of the content server fetched before they were asked
// for, each kept for the one request that comes for it later: a HEAD or a GET of one path.
//
// An answer is what one attempt of that request received (HTTPAnswer): the status (any, 404
// included; which ones may stand for a request is HTTPConnection::MayStandAhead's), the announced
// length, whether a GET's body was confirmed whole, and for a GET answered 200-299 its body in a
// temporary file of {root}/temp. Take hands an answer out once and forgets it, keeping
// its body file until Clear (so that answering a request deletes nothing while it runs); Clear
// deletes every answer and body file still kept. Bytes tells what those body files hold.
// Transport failures are never kept: such a request goes to the server when it is made.
// Threads: every member may be called from any thread (one mutex). Not copyable.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/AnnotatedMutex.h"
#include "platform/ThreadAnnotations.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/HTTPAnswer.h"

namespace Quor::Common {

class FetchedAhead {
public:
    enum class Method { Head, Get };

    FetchedAhead() = default;
    FetchedAhead(const FetchedAhead&) = delete;
    FetchedAhead& operator=(const FetchedAhead&) = delete;

    // Keeps the answer for the next request of that method and path (replacing one kept before).
    void Keep(Method method, const std::string& path, HTTPAnswer answer) EXCLUDES(m_Mutex);
    // The kept answer, handed out once; its body file stays until Clear.
    std::optional<HTTPAnswer> Take(Method method, const std::string& path) EXCLUDES(m_Mutex);
    bool Holds(Method method, const std::string& path) const EXCLUDES(m_Mutex);
    // Answers kept and not taken.
    size_t Size() const EXCLUDES(m_Mutex);
    // The bytes of the body files still kept, taken ones included.
    uint64_t Bytes() const EXCLUDES(m_Mutex);
    void Clear() EXCLUDES(m_Mutex);

private:
    mutable Quor::Platform::AnnotatedMutex m_Mutex;
    std::map<std::pair<Method, std::string>, HTTPAnswer> m_Answers GUARDED_BY(m_Mutex);
    std::vector<std::shared_ptr<AutoTemporaryFile>> m_Taken GUARDED_BY(m_Mutex);  // bodies handed out
    uint64_t m_Bytes GUARDED_BY(m_Mutex) = 0;
};

}  // namespace Quor::Common
