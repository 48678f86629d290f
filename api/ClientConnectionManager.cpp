/*
 * Connects one TCP socket to the loopback address, refuses a listener owned by another user, then
 * starts a RecvThread that feeds packets back through Append and EndConnection. Consumers take
 * packets through an AutoLock, which holds m_Mutex for as long as it lives, and wait on m_Event,
 * which Append and EndConnection set after releasing that lock. Sends are serialized by the
 * separate m_SendMutex, so writing to the socket never waits on the packet queue. Destruction
 * stops the receive thread before the socket is closed, so its last read ends on a shut-down
 * socket and not on a closed descriptor.
 */
#include "api/ClientConnectionManager.h"

#include <sys/socket.h>

#include "api/ClientRecvThread.h"
#include "common/Log.h"
#include "foundation/SocketPeerOwner.h"
#include "protocol/PacketType.h"
#include "protocol/Port.h"

namespace Quor::API::Impl::WinSock {

using Quor::Log::ERROR;
using Quor::Log::VERBOSE;

// Holds the manager's mutex for its life. What it lends is read and changed while it lives, which
// the analysis cannot follow through the interface.
class SCOPED_CAPABILITY Manager::AutoLock final : public IConnectionManager::IAutoLock {
public:
    // m_Lock is built in the initializer list, so the mutex is held before the body runs and until
    // the last shared_ptr from GetAutoLock is dropped.
    explicit AutoLock(Manager& manager) ACQUIRE(manager.m_Mutex)
        : m_Manager(manager), m_Lock(manager.m_Mutex) {}
    // The empty body relies on m_Lock's destructor to unlock; RELEASE only informs the analysis.
    ~AutoLock() override RELEASE() {}
    std::vector<PACKET>& GetPackets() const override NO_THREAD_SAFETY_ANALYSIS { return m_Manager.m_Packets; }
    bool IsClosed() const override NO_THREAD_SAFETY_ANALYSIS { return m_Manager.m_Closed; }

private:
    Manager& m_Manager;
    Quor::Platform::AnnotatedLockGuard m_Lock;
};

Manager::Manager(HRESULT& result) : Manager(result, Quor::OrvaneProtocol::GetOrvanePort()) {}

// m_Event is made before anything can fail, so GetEvent works on a failed manager too. Every exit
// writes result: E_FAIL on each early return, otherwise what RecvThread's constructor reports.
Manager::Manager(HRESULT& result, uint16_t port) : m_Event(Vorn::EventMultiWaitable::Create(false, false)) {
    QUOR_LOG(VERBOSE, "()");
    m_Socket = Vorn::Sockets::Create();
    if (m_Socket < 0) {
        result = E_FAIL;
        QUOR_LOG(ERROR, "\"Sockets::Create()\" failed while trying to create a listen socket");
        return;
    }
    // Only one attempt is made. On failure m_Socket keeps its descriptor, and the destructor
    // closes it.
    if (!Vorn::Sockets::Connect(m_Socket, 0x7F000001, port)) {
        result = E_FAIL;
        QUOR_LOG(ERROR, "Sockets::Connect failed");
        return;
    }
    // Another user could hold the port and answer in the kernel's place (the client library's
    // path, for one): only a listener of this user or root is talked to.
    if (!Vorn::Sockets::PeerIsTrusted(m_Socket)) {
        result = E_FAIL;
        QUOR_LOG(ERROR, "The listener on port %d belongs to another user.", port);
        QUOR_LOG(ERROR, "Failed to connect to Orvane.");
        Vorn::Sockets::Close(m_Socket);
        // Setting -1 makes SendPacket fail at once and keeps the destructor from closing the
        // descriptor a second time.
        m_Socket = -1;
        return;
    }
    // The thread may call Append or EndConnection before this constructor returns, which works
    // because m_Mutex, m_Packets and m_Event are declared, and so built, before m_RecvThread.
    m_RecvThread = std::make_unique<RecvThread>(*this, m_Socket, result);
    if (FAILED(result)) {
        m_RecvThread.reset();
        QUOR_LOG(ERROR, "Creating a recv thread failed.");
        return;
    }
    QUOR_LOG(VERBOSE, "Successfully connected socket 0x%08x on port %d", static_cast<unsigned>(m_Socket),
             port);
}

Manager::~Manager() {
    QUOR_LOG(VERBOSE, "()");
    // The thread must be joined first: it calls EndConnection on this object and reads m_Socket,
    // so it has to finish before the socket is closed or members are destroyed.
    m_RecvThread.reset();
    if (m_Socket >= 0) Vorn::Sockets::Close(m_Socket);
}

HRESULT Manager::SendPacket(const DWORD connection, const UINT size, const BYTE* const data) {
    QUOR_LOG(VERBOSE, "(0x%08x, %d, %p)", connection, size, static_cast<const void*>(data));
    // Checked before taking the lock or touching the socket, so an oversized request leaves the
    // connection as it was: 4097 bytes returns E_FAIL and a following 12-byte request still goes
    // out.
    if (size > Quor::OrvaneProtocol::MAX_REQUEST_SIZE) {
        QUOR_LOG(ERROR, "A request of %u bytes is longer than the kernel takes (%u); not sent.", size,
                 Quor::OrvaneProtocol::MAX_REQUEST_SIZE);
        return E_FAIL;
    }
    // Held across the whole loop, so the partial sends of two callers never interleave on the
    // wire.
    Quor::Platform::AnnotatedLockGuard lock(m_SendMutex);
    if (m_Socket < 0) return E_FAIL;
    UINT done = 0;
    while (done < size) {
        DWORD sent = 0;
        // A send reporting 0 bytes counts as failure; otherwise the loop could spin forever.
        // Example: a 12-byte packet whose first Send takes 5 bytes continues with 7 bytes from
        // data + 5.
        if (!Vorn::Sockets::Send(m_Socket, data + done, size - done, sent) || sent == 0) {
            QUOR_LOG(ERROR, "Sockets::Send failed (error %d); closing the connection.",
                     Vorn::Sockets::GetLastError());
            ::shutdown(m_Socket, SHUT_RDWR);
            return E_FAIL;
        }
        QUOR_LOG(VERBOSE, "Sockets::Send returned %d", sent);
        done += sent;
    }
    return S_OK;
}

std::shared_ptr<IConnectionManager::IAutoLock> Manager::GetAutoLock() {
    // While the returned pointer or any copy of it lives, m_Mutex stays held and the receive
    // thread's Append blocks.
    return std::make_shared<AutoLock>(*this);
}

void Manager::Append(PACKET packet) {
    {
        Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
        m_Packets.push_back(std::move(packet));
    }
    // The event is set after the lock is released, so a woken consumer can take the lock at once.
    if (!m_Event->Set()) QUOR_LOG(ERROR, "Failed to set event to signal arrival of packets.");
}

void Manager::EndConnection() {
    ::shutdown(m_Socket, SHUT_RDWR);
    {
        Quor::Platform::AnnotatedLockGuard lock(m_Mutex);
        m_Closed = true;
    }
    m_Event->Set();
}

}  // namespace Quor::API::Impl::WinSock
