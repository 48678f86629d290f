/*
 * Runs the kernel's loopback transport: a listening socket with its listener thread, a map from
 * connection id to Connection, and two lists (requests, disconnections) that receive threads fill
 * and the request server drains. Receive threads call AddConnection, DeliverPackets and
 * EndConnection; senders look connections up by id. The lists have their own lock, m_Lock, and the
 * map has m_ConnectionsLock; EndConnection takes them one after the other, never together. Each
 * release of the list lock sets or resets the packet event to match the lists.
 */
#include "kernel/KernelConnectionManager.h"

#include "common/Log.h"
#include "foundation/EventMultiWaitable.h"
#include "kernel/Connection.h"
#include "kernel/ConnectionThread.h"
#include "kernel/SocketError.h"

namespace Quor::Orvane::WinSock {

namespace {
constexpr DWORD kLoopback = 0x7F000001;
constexpr int kBacklog = 128;
}  // namespace

Manager::AutoLock::AutoLock(Manager& manager) : m_Manager(manager) {
    m_Manager.m_Lock->Lock();
}

// After each release the packet event is signalled exactly while something waits to be drained; a
// server that has just swapped both lists empty resets it and does not wake again for nothing.
Manager::AutoLock::~AutoLock() {
    if (m_Manager.m_Packets.empty() && m_Manager.m_Disconnections.empty()) {
        m_Manager.m_PacketEvent->Reset();
    } else if (!m_Manager.m_PacketEvent->Set()) {
        QUOR_LOG(Quor::Log::ERROR, "SetEvent failed");
    }
    m_Manager.m_Lock->Unlock();
}

// Each failure stores its error in hr and returns early. The object stays valid for deletion: the
// socket may still be -1 and the listener null, and CloseAll handles both.
Manager::Manager(HRESULT& hr, unsigned port, DWORD sendLimitMs) : m_SendLimitMs(sendLimitMs) {
    QUOR_LOG(Quor::Log::VERBOSE, "()");
    m_Lock = Vorn::Mutex::Create(false);
    m_PacketEvent = Vorn::EventMultiWaitable::Create(true, false);
    m_Startup = std::make_unique<Quor::Common::WinSockHelp::AutoStartup>(10);
    hr = m_Startup->m_Result;
    if (FAILED(hr)) {
        QUOR_LOG(Quor::Log::ERROR, "Common::WinSockHelp::AutoStartup::AutoStartup failed");
        return;
    }
    m_ListeningSocket = Vorn::Sockets::Create();
    if (m_ListeningSocket == -1) {
        hr = LastSocketError();
        QUOR_LOG(Quor::Log::ERROR, "\"socket()\" failed while trying to create a listen socket");
        return;
    }
    if (!Vorn::Sockets::Bind(m_ListeningSocket, kLoopback, port)) {
        hr = LastSocketError();
        QUOR_LOG(Quor::Log::ERROR, "Sockets::Bind failed");
        return;
    }
    if (!Vorn::Sockets::Listen(m_ListeningSocket, kBacklog)) {
        hr = LastSocketError();
        QUOR_LOG(Quor::Log::ERROR, "Sockets::Listen failed");
        return;
    }
    QUOR_LOG(Quor::Log::VERBOSE, "Creating a listening thread on loopback at socket 0x%08x",
             static_cast<DWORD>(m_ListeningSocket));
    // The listener is started last, only once listen has succeeded, because it accepts on the
    // socket and calls back into this object.
    m_Listener = std::make_unique<ConnectionThread>(*this, m_ListeningSocket, hr);
    if (FAILED(hr)) {
        QUOR_LOG(Quor::Log::ERROR, "Creating a listening thread failed.");
        m_Listener.reset();
    }
}

Manager::~Manager() {
    QUOR_LOG(Quor::Log::VERBOSE, "()");
    // Sockets and threads end before the startup object they were created under is released.
    CloseAll();
    m_Startup.reset();
    m_Packets.clear();
    m_Disconnections.clear();
}

void Manager::CloseAll() {
    Quor::Platform::AnnotatedLockGuard closing(m_CloseLock);
    // The listener deletes every receive thread, and each closes its connection on the way out.
    m_Listener.reset();
    // CloseAll may run more than once (from the owner, then from the destructor); the -1 sentinel
    // makes the later calls skip the close.
    if (m_ListeningSocket != -1 && !Vorn::Sockets::Close(m_ListeningSocket))
        QUOR_LOG(Quor::Log::ERROR, "\"closesocket()\" failed when trying to close listening socket");
    m_ListeningSocket = -1;
    // The map is swapped out under its lock and each connection is closed outside it, so Close
    // never runs while other threads wait on that lock.
    std::map<DWORD, std::shared_ptr<Connection>> left;
    {
        Quor::Platform::AnnotatedLockGuard guard(m_ConnectionsLock);
        left.swap(m_Connections);
    }
    for (auto& [id, connection] : left) connection->Close();
}

std::shared_ptr<IConnectionManager::IAutoLock> Manager::CreateAutoLock() {
    return std::make_shared<AutoLock>(*this);
}

// The connection is looked up under the lock but sent to without it. A slow send, up to the send
// limit, therefore never blocks AddConnection or EndConnection, and the shared_ptr keeps the
// Connection alive if it is erased meanwhile.
HRESULT Manager::SendPacket(const DWORD connection, const UINT size, const BYTE* const data) {
    std::shared_ptr<Connection> target;
    {
        Quor::Platform::AnnotatedLockGuard guard(m_ConnectionsLock);
        const auto found = m_Connections.find(connection);
        if (found != m_Connections.end()) target = found->second;
    }
    if (!target) {
        QUOR_LOG(Quor::Log::ERROR, "send failed: connection 0x%08x has ended.", connection);
        return E_FAIL;
    }
    return target->Send(data, size);
}

std::shared_ptr<Connection> Manager::AddConnection(Vorn::Sockets::Socket socket) {
    Quor::Platform::AnnotatedLockGuard guard(m_ConnectionsLock);
    // Zero and ids still in the map are skipped. For example, after m_NextId wraps to 0 the loop
    // moves to 1, and to 2 if 1 is still connected.
    DWORD id = m_NextId;
    while (id == 0 || m_Connections.count(id)) ++id;  // only after 2^32 connections
    m_NextId = id + 1;
    auto connection = std::make_shared<Connection>(id, socket, m_SendLimitMs);
    m_Connections[id] = connection;
    return connection;
}

// The caller's vector is moved from and cleared so that it can be reused. The AutoLock's
// destructor then sets the packet event, since m_Packets is no longer empty.
void Manager::DeliverPackets(std::vector<PACKET>& packets) {
    AutoLock lock(*this);
    for (PACKET& packet : packets) m_Packets.push_back(std::move(packet));
    packets.clear();
}

void Manager::EndConnection(Connection& connection, bool recordDisconnection) {
    {
        Quor::Platform::AnnotatedLockGuard guard(m_ConnectionsLock);
        // The id is erased first so SendPacket stops finding this connection before its socket is
        // closed.
        m_Connections.erase(connection.GetId());
    }
    if (recordDisconnection) {
        AutoLock lock(*this);
        m_Disconnections.push_back(connection.GetId());
    }
    if (!connection.Close()) QUOR_LOG(Quor::Log::ERROR, "Closing the socket failed.");
}

}  // namespace Quor::Orvane::WinSock
