/*
 * Runs several downloads and probes at once on one curl multi handle, each in a fixed slot that
 * owns a connection made from the model. Start and StartProbe take a free slot and go through
 * Begin, which starts attempts via Launch. Drive pumps the multi handle, matches each ended easy
 * handle to its busy slot and hands it to AttemptEnded, which launches the next attempt or queues
 * the result in m_Ready or m_ProbesReady. m_Downloads and m_Probes count busy slots by kind, and
 * Drive loops on their sum.
 */
#include "remote/HTTPTransfers.h"

#include "common/Log.h"

namespace Quor::Common {

namespace {
// How long Run waits for the sockets at most before it looks at the transfers again.
constexpr int kPollMilliseconds = 100;
}  // namespace

HTTPTransfers::HTTPTransfers(HRESULT& result, const HTTPConnection& model, unsigned capacity) {
    result = S_OK;
    // A capacity of 0 is raised to 1, so there is always at least one slot and Capacity() reports
    // 1.
    if (capacity == 0) capacity = 1;
    if (!m_Multi.Init(static_cast<long>(capacity))) {
        QUOR_LOG(Log::ERROR, "Failed to create a multi handle");
        result = E_FAIL;
        return;
    }
    m_Slots.resize(capacity);
    for (Slot& slot : m_Slots) {
        HRESULT made = S_OK;
        // Each slot gets its own connection made from the model. On the first failure the
        // constructor returns with that result, and later slots keep no connection, which
        // FollowModel skips.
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
    for (Slot& slot : m_Slots) {
        if (!slot.connection) continue;
        // Each slot holds its own copy of these members, so this call must be repeated whenever
        // the model's are changed.
        slot.connection->m_Stop = model.m_Stop;
        slot.connection->m_Cancel = model.m_Cancel;
        slot.connection->m_Ahead = model.m_Ahead;
        slot.connection->SetLimits(model.m_Limits);
    }
}

void HTTPTransfers::EndAll() {
    for (Slot& slot : m_Slots) {
        if (!slot.busy) continue;
        // Ended without a result: the handle leaves the multi handle before either is freed.
        m_Multi.Remove(slot.connection->m_Handle);
        // No result is queued for an attempt ended here.
        slot.connection->EndAttempt(slot.download, CurlEasy::AbortedByCallbackCode());
        slot.busy = false;
    }
    // Clearing the queues also drops results that had ended but were not yet reported.
    m_Downloads = 0;
    m_Probes = 0;
    m_Ready.clear();
    m_ProbesReady.clear();
}

bool HTTPTransfers::Launch(Slot& slot) {
    // An attempt can end without the network: a replayed answer or a failed Add ends it at once,
    // and the loop then asks WantsAttempt again.
    while (HTTPConnection::WantsAttempt(slot.download)) {
        if (!slot.connection->BeginAttempt(slot.download)) continue;
        if (const std::optional<int> replayed = slot.connection->ReplayAttempt(slot.download)) {
            slot.connection->EndAttempt(slot.download, *replayed);
            continue;
        }
        // A zero from Add means the handle is on the multi handle, and Drive will see it end.
        if (m_Multi.Add(slot.connection->m_Handle) == 0) return true;
        // Probes log nothing of their own.
        if (!slot.download.ahead)
            QUOR_LOG(Log::ERROR, "Failed to start the download of %s", slot.download.remotePath.c_str());
        slot.connection->EndAttempt(slot.download, CurlEasy::AbortedByCallbackCode());
    }
    return false;
}

HTTPTransfers::Slot* HTTPTransfers::FreeSlot() {
    for (Slot& slot : m_Slots)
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
    // Resetting the whole Download keeps nothing of the slot's previous transfer.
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
        // No attempt reached the server, so the failure goes straight back to the caller and the
        // slot stays free.
        if (!slot.download.replayed) return result;
        // Ended on an answer fetched ahead, without the server: reported like any other.
        m_Ready.push_back({id, result});
        return S_OK;
    }
    slot.busy = true;
    // Only slots left running on the multi handle are counted.
    ++(slot.download.ahead ? m_Probes : m_Downloads);
    return S_OK;
}

void HTTPTransfers::AttemptEnded(Slot& slot, int code) {
    // The handle leaves the multi handle before EndAttempt or Launch use it again.
    m_Multi.Remove(slot.connection->m_Handle);
    slot.connection->EndAttempt(slot.download, code);
    if (Launch(slot)) return;  // the next attempt runs
    slot.busy = false;
    const HRESULT result = slot.connection->FinishDownload(slot.download);
    if (slot.download.ahead) {
        --m_Probes;
        // A probe reports its answer, not the HRESULT.
        m_ProbesReady.emplace_back(slot.id, slot.download.answer);
    } else {
        --m_Downloads;
        m_Ready.push_back({slot.id, result});
    }
}

template <typename Done>
void HTTPTransfers::Drive(Done done) {
    while (m_Downloads + m_Probes > 0 && !done()) {
        int running = 0;
        m_Multi.Perform(running);
        const void* easy = nullptr;
        int code = 0;
        // Several handles may end in one pump; each is matched to its slot by handle id among busy
        // slots only.
        while (m_Multi.NextEnded(easy, code)) {
            for (Slot& slot : m_Slots) {
                if (slot.busy && slot.connection->m_Handle.id() == easy) {
                    AttemptEnded(slot, code);
                    break;
                }
            }
        }
        // Polling only while still waiting lets a finished Run return without another 100 ms wait.
        if (!done() && m_Downloads + m_Probes > 0) m_Multi.Poll(kPollMilliseconds);
    }
}

void HTTPTransfers::Run(std::vector<Ended>& ended) {
    // With one download and two probes running, this loops until the download ends or none runs;
    // probes ending meanwhile stay in m_ProbesReady.
    Drive([this] { return !m_Ready.empty() || m_Downloads == 0; });
    while (!m_Ready.empty()) {
        ended.push_back(m_Ready.front());
        m_Ready.pop_front();
    }
}

void HTTPTransfers::RunProbes(std::vector<std::pair<size_t, HTTPAnswer>>& ended) {
    Drive([this] { return !m_ProbesReady.empty() || m_Probes == 0; });
    while (!m_ProbesReady.empty()) {
        ended.push_back(m_ProbesReady.front());
        m_ProbesReady.pop_front();
    }
}

}  // namespace Quor::Common
