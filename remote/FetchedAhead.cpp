#include "remote/FetchedAhead.h"

namespace Quor::Common {

namespace {
uint64_t BodyBytes(const HTTPAnswer& answer) {
    return answer.body && answer.bodyBytes > 0 ? static_cast<uint64_t>(answer.bodyBytes) : 0;
}
}  // namespace

void FetchedAhead::Keep(Method method, const std::string& path, HTTPAnswer answer) {
    Quor::Platform::AnnotatedLockGuard lock(m_mutex);
    HTTPAnswer& kept = m_answers[{method, path}];
    m_bytes = m_bytes - BodyBytes(kept) + BodyBytes(answer);
    kept = std::move(answer);
}

std::optional<HTTPAnswer> FetchedAhead::Take(Method method, const std::string& path) {
    Quor::Platform::AnnotatedLockGuard lock(m_mutex);
    const auto found = m_answers.find({method, path});
    if (found == m_answers.end()) return std::nullopt;
    HTTPAnswer answer = std::move(found->second);
    m_answers.erase(found);
    if (answer.body) m_taken.push_back(answer.body);
    return answer;
}

bool FetchedAhead::Holds(Method method, const std::string& path) const {
    Quor::Platform::AnnotatedLockGuard lock(m_mutex);
    return m_answers.count({method, path}) != 0;
}

size_t FetchedAhead::Size() const {
    Quor::Platform::AnnotatedLockGuard lock(m_mutex);
    return m_answers.size();
}

uint64_t FetchedAhead::Bytes() const {
    Quor::Platform::AnnotatedLockGuard lock(m_mutex);
    return m_bytes;
}

void FetchedAhead::Clear() {
    // Deleted outside the lock.
    std::map<std::pair<Method, std::string>, HTTPAnswer> dropped;
    std::vector<std::shared_ptr<AutoTemporaryFile>> taken;
    {
        Quor::Platform::AnnotatedLockGuard lock(m_mutex);
        dropped.swap(m_answers);
        taken.swap(m_taken);
        m_bytes = 0;
    }
}

}  // namespace Quor::Common
