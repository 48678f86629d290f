/*
 * Credits one transfer's bytes to its timer up to the announced size, honours stop and cancel
 * requests, and adds up the body bytes of each attempt.
 */
#include "install/DownloadFilesGetFileProgressCallback.h"

#include <algorithm>

#include "common/Log.h"
#include "common/ReleaseManifest.h"

namespace Quor::User {

HRESULT DownloadFilesGetFileProgressCallback::GetFileProgressCallback(const SIZE_T bytes) {
    // Checked before anything is credited, so bytes arriving after a stop never count.
    if (m_Stop && m_Stop->load()) return E_FAIL;
    AutoUpdateProgress& progress = m_Timer->GetAutoUpdateProgress();
    int64_t credit = static_cast<int64_t>(bytes);
    // With announced 100 and 90 credited, 30 bytes credit 10, and later calls credit 0.
    if (m_Announced >= 0) credit = std::min(credit, std::max<int64_t>(m_Announced - m_Credited, 0));
    m_Timer->DeltaBytesCompleted(credit);
    m_Credited += credit;
    progress.Tick(0);
    if (Common::IsCancelRequested(progress.GetCancelFlag())) {
        QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
        return E_ABORT;
    }
    return S_OK;
}

void DownloadFilesGetFileProgressCallback::GetFileAttemptEnded(const uint64_t bodyBytes, const bool cut) {
    // Saturates at UINT64_MAX rather than wrapping.
    m_Received = bodyBytes > UINT64_MAX - m_Received ? UINT64_MAX : m_Received + bodyBytes;
    m_Cut = m_Cut || cut;
}

}  // namespace Quor::User
