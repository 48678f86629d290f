/*
 * Holds the latest progress record behind one lock and renders it as a one-line JSON object
 * reporting PATCHING. UpdateProgress replaces the record. Clear resets it together with the
 * highest percent seen. ToString derives the percent, which never falls between two Clears, and
 * appends the text only after the lock is dropped.
 */
#include "api/ProgressHolder.h"

#include <climits>
#include <cmath>

#include "common/JsonText.h"
#include "common/StringHelper.h"
#include "foundation/CStd/CStdFormat.h"
#include "platform/ThreadAnnotations.h"

namespace {

class SCOPED_CAPABILITY Held {
public:
    explicit Held(Quor::Common::Lock& lock) ACQUIRE(lock) : m_Lock(lock) { m_Lock.Aquire(); }
    ~Held() RELEASE() { m_Lock.Release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Quor::Common::Lock& m_Lock;
};

// NaN or infinite seconds count as 0, so the sums and casts below stay defined.
double Finite(const float seconds) { return std::isfinite(seconds) ? seconds : 0.0; }

}  // namespace

void ProgressHolder::UpdateProgress(const Quor::API::Progress& progress) {
    Held held(m_Lock);
    m_Progress = progress;
}

void ProgressHolder::Clear() {
    Held held(m_Lock);
    m_HighestPercent = 0;
    m_Progress.Clear();
}

void ProgressHolder::ToString(std::string& text) {
    std::string line;
    {
        Held held(m_Lock);
        const double elapsed = Finite(m_Progress.m_ElapsedSeconds);
        const double remaining = Finite(m_Progress.m_RemainingSeconds);
        int percent = 0;
        // Elapsed 30 and remaining 90 give 30 / 120 * 100 = 25; a sum of 0.1 or less leaves 0.
        if (elapsed + remaining > 0.1)
            percent = static_cast<int>(std::fmin(std::fmax(elapsed / (elapsed + remaining) * 100.0, 0.0), 100.0));
        // A lower reading keeps the old value: 40 then 35 still reports 40.
        if (percent >= m_HighestPercent) m_HighestPercent = percent;

        const int remainingTime = remaining <= 0.0      ? 0
                                  : remaining >= INT_MAX ? INT_MAX
                                                         : static_cast<int>(remaining);
        const uint32_t total = m_Progress.m_BytesToDownload;
        const uint32_t done = m_Progress.m_BytesDownloaded;
        // More bytes done than expected gives 0 instead of wrapping.
        const uint32_t remainingBytes = total > done ? total - done : 0;

        char numbers[1024];
        Vorn::std_snprintf(numbers, sizeof numbers,
                           "{\"result\":\"PATCHING\",\"percentDone\":%d,\"remainingTime\":%d,"
                           "\"remainingBytes\":%u,\"currentFile\":",
                           m_HighestPercent, remainingTime, remainingBytes);
        line = numbers;
        line += Quor::Common::JsonString(Quor::Common::StringHelper::FixPathString(m_Progress.m_CurrentItem));
        line += "}";
    }
    text += line;
}
