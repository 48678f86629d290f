/*
 * Keeps the answers in one map under one mutex, with a running total of their body bytes. Bodies
 * handed out by Take are parked in m_Taken until Clear, so the total keeps counting them until
 * then.
 */
#include "remote/FetchedAhead.h"

namespace Quor::Common {

namespace {
uint64_t BodyBytes(const HTTPAnswer& answer) {
    return answer.body && answer.bodyBytes > 0 ? static_cast<uint64_t>(answer.bodyBytes) : 0;
}
}  // namespace

void FetchedAhead::Keep(Method method, const std::string& path, HTTPAnswer answer) {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    HTTPAnswer& kept = m_Answers[{method, path}];
    // Replacing an answer swaps its bytes: a kept 600-byte body replaced by a 900-byte one moves
    // the total by +300, not +900.
    m_Bytes = m_Bytes - BodyBytes(kept) + BodyBytes(answer);
    kept = std::move(answer);
}

std::optional<HTTPAnswer> FetchedAhead::Take(Method method, const std::string& path) {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    const auto found = m_Answers.find({method, path});
    if (found == m_Answers.end()) return std::nullopt;
    HTTPAnswer answer = std::move(found->second);
    m_Answers.erase(found);
    if (answer.body) m_Taken.push_back(answer.body);
    return answer;
}

bool FetchedAhead::Holds(Method method, const std::string& path) const {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    return m_Answers.count({method, path}) != 0;
}

size_t FetchedAhead::Size() const {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    return m_Answers.size();
}

uint64_t FetchedAhead::Bytes() const {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    return m_Bytes;
}

// Swaps everything out under the lock, so the body files are deleted only when these locals die,
// after the lock is released.
void FetchedAhead::Clear() {
    // Deleted outside the lock.
    std::map<std::pair<Method, std::string>, HTTPAnswer> dropped;
    std::vector<std::shared_ptr<AutoTemporaryFile>> taken;
    {
        Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
        dropped.swap(m_Answers);
        taken.swap(m_Taken);
        m_Bytes = 0;
    }
}

}  // namespace Quor::Common
