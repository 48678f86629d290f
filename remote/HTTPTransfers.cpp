#include "remote/HTTPTransfers.h"

#include "common/Log.h"

namespace Quor::Common {

namespace {
// How long Run waits for the sockets at most before it looks at the transfers again.
constexpr int kPollMilliseconds = 100;
}  // namespace

HTTPTransfers::HTTPTransfers(HRESULT& result, const HTTPConnection& model, unsigned capacity) {
    result = S_OK;
    if (capacity == 0) capacity = 1;
    if (!m_multi.Init(static_cast<long>(capacity))) {
        QUOR_LOG(Log::ERROR, "Failed to create a multi handle");
        result = E_FAIL;
        return;
    }
    m_slots.resize(capacity);
    for (Slot& slot : m_slots) {
        HRESULT made = S_OK;
        slot.connection = model.MakeSibling(made);
        if (FAILED(made)) {
            QUOR_LOG(Log::ERROR, "Failed to set up a connection for parallel downloads");
            result = made;
            return;
        }
    }
}

HTTPTransfers::~HTTPTransfers() { EndAll(); }

void HTTPTransfers::FollowModel(const HTTPConnection& model) {
    for (Slot& slot : m_slots) {
        if (!slot.connection) continue;
        slot.connection->m_stop = model.m_stop;
        slot.connection->m_cancel = model.m_cancel;
        slot.connection->m_ahead = model.m_ahead;
        slot.connection->SetLimits(model.m_limits);
    }
}

void HTTPTransfers::EndAll() {
    for (Slot& slot : m_slots) {
        if (!slot.busy) continue;
        // Ended without a result: the handle leaves the multi handle before either is freed.
        m_multi.Remove(slot.connection->m_handle);
        slot.connection->EndAttempt(slot.download, CurlEasy::AbortedByCallbackCode());
        slot.busy = false;
    }
    m_downloads = 0;
    m_probes = 0;
    m_ready.clear();
    m_probesReady.clear();
}

bool HTTPTransfers::Launch(Slot& slot) {
    while (HTTPConnection::WantsAttempt(slot.download)) {
        if (!slot.connection->BeginAttempt(slot.download)) continue;
        if (const std::optional<int> replayed = slot.connection->ReplayAttempt(slot.download)) {
            slot.connection->EndAttempt(slot.download, *replayed);
            continue;
        }
        if (m_multi.Add(slot.connection->m_handle) == 0) return true;
        if (!slot.download.ahead)
            QUOR_LOG(Log::ERROR, "Failed to start the download of %s", slot.download.remotePath.c_str());
        slot.connection->EndAttempt(slot.download, CurlEasy::AbortedByCallbackCode());
    }
    return false;
}

HTTPTransfers::Slot* HTTPTransfers::FreeSlot() {
    for (Slot& slot : m_slots)
        if (!slot.busy) return &slot;
    return nullptr;
}

HRESULT HTTPTransfers::Start(size_t id, const std::string& remotePath, const std::string& localPath,
                             IGetFileProgressCallback* callback) {
    Slot* const slot = FreeSlot();
    if (!slot) {
        QUOR_LOG(Log::ERROR, "No free slot for the download of %s", remotePath.c_str());
        return E_FAIL;
    }
    slot->download = HTTPConnection::Download{};
    slot->download.remotePath = remotePath;
    slot->download.localPath = localPath;
    slot->download.callback = callback;
    slot->download.attempts = 3;
    return Begin(*slot, id);
}

HRESULT HTTPTransfers::StartProbe(size_t id, bool head, const std::string& remotePath, const std::string& localPath,
                                  int64_t maximum, int64_t* shared) {
    Slot* const slot = FreeSlot();
    if (!slot) return E_FAIL;
    slot->download = HTTPConnection::Download{};
    slot->download.remotePath = remotePath;
    slot->download.localPath = localPath;
    slot->download.ahead = true;
    slot->download.head = head;
    slot->download.maximum = maximum;
    slot->download.shared = shared;
    return Begin(*slot, id);
}

HRESULT HTTPTransfers::Begin(Slot& slot, size_t id) {
    slot.id = id;
    slot.connection->BeginDownload(slot.download, false);
    if (!Launch(slot)) {
        const HRESULT result = slot.connection->FinishDownload(slot.download);
        if (!slot.download.replayed) return result;
        // Ended on an answer fetched ahead, without the server: reported like any other.
        m_ready.push_back({id, result});
        return S_OK;
    }
    slot.busy = true;
    ++(slot.download.ahead ? m_probes : m_downloads);
    return S_OK;
}

void HTTPTransfers::AttemptEnded(Slot& slot, int code) {
    m_multi.Remove(slot.connection->m_handle);
    slot.connection->EndAttempt(slot.download, code);
    if (Launch(slot)) return;  // the next attempt runs
    slot.busy = false;
    const HRESULT result = slot.connection->FinishDownload(slot.download);
    if (slot.download.ahead) {
        --m_probes;
        m_probesReady.emplace_back(slot.id, slot.download.answer);
    } else {
        --m_downloads;
        m_ready.push_back({slot.id, result});
    }
}

template <typename Done>
void HTTPTransfers::Drive(Done done) {
    while (m_downloads + m_probes > 0 && !done()) {
        int running = 0;
        m_multi.Perform(running);
        const void* easy = nullptr;
        int code = 0;
        while (m_multi.NextEnded(easy, code)) {
            for (Slot& slot : m_slots) {
                if (slot.busy && slot.connection->m_handle.id() == easy) {
                    AttemptEnded(slot, code);
                    break;
                }
            }
        }
        if (!done() && m_downloads + m_probes > 0) m_multi.Poll(kPollMilliseconds);
    }
}

void HTTPTransfers::Run(std::vector<Ended>& ended) {
    Drive([this] { return !m_ready.empty() || m_downloads == 0; });
    while (!m_ready.empty()) {
        ended.push_back(m_ready.front());
        m_ready.pop_front();
    }
}

void HTTPTransfers::RunProbes(std::vector<std::pair<size_t, HTTPAnswer>>& ended) {
    Drive([this] { return !m_probesReady.empty() || m_probes == 0; });
    while (!m_probesReady.empty()) {
        ended.push_back(m_probesReady.front());
        m_probesReady.pop_front();
    }
}

}  // namespace Quor::Common
