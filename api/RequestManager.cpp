/*
 * Implements the request manager. A factory takes the manager mutex, numbers the request, records
 * a weak entry of its type under the id, sends the request fields, and fails the request when the
 * send failed. The worker waits on a terminate event and the connection's event and dispatches
 * each packet batch. Each response looks up its entry by id and type, passes its fields to the
 * request's OnResponse and drops the entry. A closed connection or an unexpected wait result fails
 * every outstanding request and marks the manager disconnected.
 */
#include "api/RequestManager.h"

#include <chrono>

#include "common/Log.h"
#include "foundation/WaitForMultipleEvents.h"
#include "foundation/WaitResult.h"
#include "protocol/PacketType.h"
#include "protocol/ToAppDispatch.h"

namespace Quor::API::Impl::RPC {

namespace ToOrvane = Quor::OrvaneProtocol::ToOrvane;
using Quor::Log::ERROR;
using Quor::Log::VERBOSE;
using Quor::Log::WARNING;

namespace {
// Which of the two texts a response type logs for a released request is set by its ResponseLog.
constexpr const char* kUntrackedLong = "Received response to request no longer being tracked by API";
constexpr const char* kUntrackedShort = "Received response for request no longer being tracked";

// How a response logs its arrival (requester and id) and a response to a released request; the
// types below differ from this.
template <class Request>
struct ResponseLog {
    static constexpr const char* kUntracked = kUntrackedLong;
    template <class... Fields>
    static void Received(const char* tag, DWORD requester, DWORD requestId, const Fields&...) {
        QUOR_LOG_TAG(VERBOSE, tag, "(%d, %d)", requester, requestId);
    }
};
// Deriving from ResponseLog<void> keeps the long untracked text; only the arrival line changes,
// adding the version.
template <>
struct ResponseLog<GetVersion> : ResponseLog<void> {
    static void Received(const char* tag, DWORD requester, DWORD requestId, DWORD version) {
        QUOR_LOG_TAG(VERBOSE, tag, "(%d, %d, %d)", requester, requestId, version);
    }
};
// Keeps the generic arrival line and switches to the short untracked text.
template <>
struct ResponseLog<LockFile> : ResponseLog<void> {
    static constexpr const char* kUntracked = kUntrackedShort;
};
template <>
struct ResponseLog<UnlockFile> : ResponseLog<void> {
    static constexpr const char* kUntracked = kUntrackedShort;
};
// Derives from nothing, so it defines both the untracked text and the arrival line itself.
template <>
struct ResponseLog<GetProjectVersionForSolutionRelease> {
    static constexpr const char* kUntracked = kUntrackedShort;
    static void Received(const char* tag, DWORD requester, DWORD requestId,
                         const std::string& projectVersion) {
        QUOR_LOG_TAG(VERBOSE, tag, "(%d, %d, %s)", requester, requestId, projectVersion.c_str());
    }
};
template <>
struct ResponseLog<GetQuorLibrary> {
    static constexpr const char* kUntracked = kUntrackedShort;
    // The result code and the library text are left out of the log.
    static void Received(const char* tag, DWORD requester, DWORD requestId, HRESULT, const std::string&) {
        QUOR_LOG_TAG(VERBOSE, tag, "(from=%d, requestId=%d)", requester, requestId);
    }
};

// Hands a response's fields to the request it answers.
template <class Request, class... Fields>
HRESULT StoreResponse(Request& request, const Fields&... fields) {
    // The request's OnResponse result becomes the code Deliver checks.
    return request.OnResponse(fields...);
}
}  // namespace

Manager::Manager(IConnectionManager& connection, HRESULT& result)
    : m_Connection(connection),
      m_FactoryTransport(connection),
      m_Sender(m_FactoryTransport),
      m_CancelSender(connection) {
    QUOR_LOG(VERBOSE, "()");
    // A failed incoming result leaves no terminate event and no worker: factories then fail at
    // once and the destructor returns early.
    if (FAILED(result)) return;
    // The event must exist before the thread starts, since ThreadProc reads it first.
    m_Terminate = Vorn::EventMultiWaitable::Create(true, false);
    try {
        m_Worker = std::thread([this] { ThreadProc(); });
    } catch (const std::system_error& e) {
        QUOR_LOG(ERROR, "Failed to create thread.");
        // A thread that could not start leaves m_Worker unjoinable, the same inert state as a
        // failed incoming result.
        result = E_FAIL;
        return;
    }
    result = S_OK;
}

Manager::~Manager() {
    QUOR_LOG(VERBOSE, "()");
    if (!m_Worker.joinable()) return;
    if (!m_Terminate->Set()) QUOR_LOG(ERROR, "Failed to set event needed to terminate thread.");
    {
        Quor::Platform::AnnotatedUniqueLock lock(m_WorkerMutex);
        // The 1000 ms wait only decides whether to log; join below waits however long the worker
        // takes.
        if (!m_WorkerEnded.wait_for(lock.ForWait(), std::chrono::milliseconds(1000),
                                    [&]() REQUIRES(m_WorkerMutex) { return m_WorkerDone; }))
            QUOR_LOG(
                ERROR,
                "Thread did not terminate within 1000 ms (a progress listener still runs); waiting for it.");
    }
    m_Worker.join();
}

// Shared body of the factories. The manager mutex is held across registration and send, so the
// worker's Deliver for this id cannot run before the entry exists.
template <class Request, class SendRequest>
std::shared_ptr<Request> Manager::Create(DWORD type, std::weak_ptr<Quor::API::IUpdateProgress> progress,
                                         SendRequest&& send) {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    // One counter serves all types: the first request gets 0, the next 1.
    const DWORD id = m_NextId++;
    auto request = std::make_shared<Request>(*this, id, std::move(progress));
    // Such a request is never registered; it returns already complete with E_FAIL.
    if (m_Disconnected || !m_Worker.joinable()) {
        QUOR_LOG(ERROR, "Not connected to the kernel: request 0x%08x of type %u fails.", id, type);
        request->Fail(E_FAIL);
        return request;
    }
    m_Requests[id] = Entry{type, request};
    send(m_Sender, id);
    // TakeLast reads and resets the last send result, so a failure in one factory does not carry
    // into the next; the entry is then erased and the request failed.
    if (FAILED(m_FactoryTransport.TakeLast())) {
        QUOR_LOG(ERROR, "Request 0x%08x of type %u could not be sent.", id, type);
        m_Requests.erase(id);
        request->Fail(E_FAIL);
    }
    return request;
}

template <class Request, class Store>
void Manager::Deliver(const char* tag, DWORD type, DWORD requestId, const char* untracked, Store&& store) {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    const auto it = m_Requests.find(requestId);
    // Id and type must both match; a response of another type for a known id is logged as unknown
    // and leaves the entry in place.
    if (it == m_Requests.end() || it->second.type != type) {
        QUOR_LOG_TAG(ERROR, tag, "Unknown requestId");
        return;
    }
    // When the caller has released the request, only the untracked text is logged, and the entry
    // is still erased.
    if (const auto base = it->second.request.lock()) {
        const HRESULT hr = store(static_cast<Request&>(*base));
        if (FAILED(hr)) {
            // Only a GetQuorLibrary failure logs its code.
            if (type == Quor::OrvaneProtocol::PACKET_TYPE_GET_QUOR_LIBRARY)
                QUOR_LOG_TAG(ERROR, tag, "OnResponse failed: 0x%08x", hr);
            else
                QUOR_LOG_TAG(ERROR, tag, "OnResponse failed");
        }
    } else {
        QUOR_LOG_TAG(VERBOSE, tag, "%s", untracked);
    }
    // Erased after every delivery, so a second response for the same id is unknown.
    m_Requests.erase(it);
}

std::shared_ptr<Base> Manager::FindByRequestId(const DWORD requestId) {
    const auto it = m_Requests.find(requestId);
    if (it == m_Requests.end()) {
        QUOR_LOG(WARNING, "Not found");
        return nullptr;
    }
    // An entry whose request was released yields empty without the warning.
    return it->second.request.lock();
}

void Manager::SendCancel(const DWORD requestId) {
    // Uses m_CancelSender with connection 0, so the manager mutex is not taken.
    m_CancelSender.CancelRequest(0, requestId);
}

void Manager::RequestProgress(const DWORD requester, const DWORD requestId, const DWORD counter1,
                              const DWORD counter2, const DWORD counter3, const DWORD counter4,
                              const DWORD bytesDownloaded, const DWORD bytesToDownload,
                              const Quor::API::Progress::OperationType operationType,
                              const Quor::API::Progress::StepType stepType, const float elapsedSeconds,
                              const float remainingSeconds, const std::string& currentItem) {
    QUOR_LOG(VERBOSE, "(%d, %d)", requester, requestId);
    // The mutex stays held while the request stores the report and calls its listener, so a
    // listener calling a factory would wait on this same mutex.
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    const auto request = FindByRequestId(requestId);
    if (!request) {
        QUOR_LOG(WARNING, "Unknown request");
        return;
    }
    request->UpdateProgress(counter1, counter2, counter3, counter4, bytesDownloaded, bytesToDownload,
                            operationType, stepType, elapsedSeconds, remainingSeconds, currentItem);
}

void Manager::ThreadProc() {
    QUOR_LOG(VERBOSE, "()");
    // Index 0 is the terminate event and index 1 the connection's; WAIT_OBJECT_0 plus the index
    // tells them apart below.
    const std::shared_ptr<Vorn::EventMultiWaitable> events[2] = {m_Terminate, m_Connection.GetEvent()};
    for (;;) {
        QUOR_LOG(VERBOSE, "Going to sleep waiting for packets.");
        const DWORD wait = Vorn::WaitForMultipleEvents(2, events, false, Vorn::INFINITE);
        if (wait == Vorn::WAIT_OBJECT_0) {
            QUOR_LOG(VERBOSE, "Terminate event signaled.");
            break;
        }
        if (wait == Vorn::WAIT_OBJECT_0 + 1) {
            QUOR_LOG(VERBOSE, "Woken up due to incoming packets.");
            DispatchPackets();
            continue;
        }
        if (wait == Vorn::WAIT_NONE_SIGNALLED) continue;
        if (wait == Vorn::WAIT_TIMEOUT)
            QUOR_LOG(ERROR, "WaitForMultipleObjects returned WAIT_TIMEOUT.");
        else
            QUOR_LOG(ERROR, "Unexpected object signaled.");
        // Nothing would deliver responses any more: fail what waits for one.
        FailOutstanding(E_FAIL);
        break;
    }
    QUOR_LOG(VERBOSE, "Terminating (Thread ID: 0x%08lx).", static_cast<unsigned long>(gettid()));
    {
        Quor::Platform::AnnotatedLockGuard lock(m_WorkerMutex);
        // Set under m_WorkerMutex before the notify, so the destructor's wait predicate sees it.
        m_WorkerDone = true;
    }
    m_WorkerEnded.notify_all();
}

void Manager::DispatchPackets() {
    // The connection's lock is held for the whole batch, so every response handler takes the
    // manager mutex under it, matching the lock order.
    const auto lock = m_Connection.GetAutoLock();
    std::vector<PACKET>& packets = lock->GetPackets();
    for (const PACKET& packet : packets) {
        if (FAILED(Quor::OrvaneProtocol::ToApp::TranslateAndDispatch(packet.connection, packet.size,
                                                                     packet.data.get(), *this)))
            QUOR_LOG(ERROR, "TranslateAndDispatch failed.");
    }
    // Clearing the batch keeps its packets from being dispatched again.
    packets.clear();
    // Checked after the batch, so responses that already arrived reach their requests before the
    // rest fail.
    if (lock->IsClosed()) FailOutstanding(E_FAIL);
}

void Manager::FailOutstanding(HRESULT hr) {
    Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
    if (!m_Disconnected) {
        if (m_Requests.empty())
            QUOR_LOG(WARNING, "The connection to the kernel has ended.");
        else
            QUOR_LOG(ERROR, "The connection to the kernel has ended; %zu outstanding requests fail.",
                     m_Requests.size());
    }
    m_Disconnected = true;
    // Swapping empties m_Requests, so later responses find no entry. Each live request is failed
    // with the manager mutex still held, before its own result lock is taken.
    std::map<DWORD, Entry> outstanding;
    outstanding.swap(m_Requests);
    for (auto& [id, entry] : outstanding)
        if (const auto request = entry.request.lock()) request->Fail(hr);
}

// Per request type with a response: the factory sends the row's request fields.
#define QUOR_DEFINE_FACTORY(Name, TYPE, number, direction, ...)                                       \
    QUOR_IF_RESPONSE_##direction(std::shared_ptr<Quor::API::RPC::I##Name> Manager::Create##Name(      \
        QUOR_REQUEST_FIELDS_##Name(QUOR_FIELD_PARAM_FIRST) std::weak_ptr<Quor::API::IUpdateProgress>  \
            progress) {                                                                               \
        return Create<Name>(Quor::OrvaneProtocol::PACKET_TYPE_##TYPE, std::move(progress),            \
                            [&](ToOrvane::Send& send, DWORD id) {                                     \
                                send.Name##Request(0, id QUOR_REQUEST_FIELDS_##Name(QUOR_FIELD_ARG)); \
                            });                                                                       \
    })
// Each factory sends with connection 0, the new id and the row's request fields.
QUOR_MESSAGES(QUOR_DEFINE_FACTORY)
#undef QUOR_DEFINE_FACTORY

// Its response logs its arrival, then hands the row's response fields to the request's OnResponse.
#define QUOR_DEFINE_RESPONSE(Name, TYPE, number, direction, ...)                                     \
    QUOR_IF_RESPONSE_##direction(QUOR_RESPONSE_SIGNATURE(Manager::, Name) {                          \
        ResponseLog<Name>::Received(__PRETTY_FUNCTION__, requester,                                  \
                                    requestId QUOR_RESPONSE_FIELDS_##Name(QUOR_FIELD_ARG));          \
        Deliver<Name>(__PRETTY_FUNCTION__, Quor::OrvaneProtocol::PACKET_TYPE_##TYPE, requestId,      \
                      ResponseLog<Name>::kUntracked, [&](Name& request) {                            \
                          return StoreResponse(request QUOR_RESPONSE_FIELDS_##Name(QUOR_FIELD_ARG)); \
                      });                                                                            \
    })
QUOR_MESSAGES(QUOR_DEFINE_RESPONSE)
#undef QUOR_DEFINE_RESPONSE

}  // namespace Quor::API::Impl::RPC
