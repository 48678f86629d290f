/*
 * Writes whole packets to one accepted client socket. Send takes the send lock, refuses at once
 * when the socket is closed or an earlier send gave up, and otherwise calls SendWithin; any
 * failure marks the connection failed and shuts it down both ways. SendWithin writes without
 * blocking, then waits up to the send limit for an asynchronous send of the rest.
 */
#include "kernel/Connection.h"

#include <sys/socket.h>

#include <cerrno>

#include "common/Log.h"
#include "foundation/EventMultiWaitable.h"
#include "foundation/WaitResult.h"
#include "kernel/SocketError.h"

namespace Quor::Orvane::WinSock {

Connection::Connection(DWORD id, Vorn::Sockets::Socket socket, DWORD sendLimitMs)
    : m_Id(id), m_SendLimitMs(sendLimitMs), m_Socket(socket) {}

Connection::~Connection() {
    Close();
}

HRESULT Connection::Send(const BYTE* data, UINT size) {
    Quor::Platform::AnnotatedLockGuard guard(m_SendLock);
    if (m_Socket == -1 || m_Failed) {
        QUOR_LOG(Quor::Log::ERROR, "Connection 0x%08x is closed.", m_Id);
        return E_FAIL;
    }
    const HRESULT hr = SendWithin(data, size);
    if (FAILED(hr)) Fail();
    return hr;
}

HRESULT Connection::SendWithin(const BYTE* data, UINT size) {
    UINT sent = 0;
    while (sent < size) {
        // MSG_DONTWAIT turns a full socket into EAGAIN/EWOULDBLOCK instead of blocking;
        // MSG_NOSIGNAL makes a vanished peer an error return rather than SIGPIPE.
        const ssize_t now = ::send(m_Socket, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (now > 0) {
            sent += static_cast<UINT>(now);
            continue;
        }
        if (now < 0 && errno == EINTR) continue;
        if (now < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const HRESULT hr = LastSocketError();
            QUOR_LOG(Quor::Log::ERROR, "send failed.");
            return hr;
        }
        break;  // the socket is full: the client has not read
    }
    if (sent == size) return S_OK;

    // The rest goes out as the client reads, for as long as the send limit allows.
    auto written = Vorn::EventMultiWaitable::Create(true, false);
    Vorn::Sockets::AsyncResult* rest = Vorn::Sockets::AsyncSend(m_Socket, data + sent, size - sent, written);
    if (!rest) {
        QUOR_LOG(Quor::Log::ERROR, "send failed.");
        return E_FAIL;
    }
    // The send lock stays held during this wait, so later packets to this connection queue behind
    // this one.
    const bool inTime = written->Wait(m_SendLimitMs) == Vorn::WAIT_OBJECT_0;
    DWORD transferred = 0;
    const bool ok = inTime && Vorn::Sockets::GetAsyncResult(rest, &transferred);
    Vorn::Sockets::ReleaseAsyncResult(rest);
    if (!inTime)
        QUOR_LOG(Quor::Log::ERROR, "Connection 0x%08x did not read its answer within %u ms, closing it.",
                 m_Id, m_SendLimitMs);
    // E.g. size 100 with 60 bytes taken at once: the asynchronous part must report exactly 40
    // transferred.
    if (!ok || transferred != size - sent) {
        QUOR_LOG(Quor::Log::ERROR, "Failed to send all data.");
        return E_FAIL;
    }
    return S_OK;
}

void Connection::Fail() {
    m_Failed = true;
    if (m_Socket != -1) ::shutdown(m_Socket, SHUT_RDWR);
}

void Connection::Shutdown() {
    Quor::Platform::AnnotatedLockGuard guard(m_SendLock);
    if (m_Socket != -1) ::shutdown(m_Socket, SHUT_RDWR);
}

bool Connection::Close() {
    Quor::Platform::AnnotatedLockGuard guard(m_SendLock);
    if (m_Socket == -1) return true;
    const bool closed = Vorn::Sockets::Close(m_Socket);
    // Set to -1 even when closing failed, so Send refuses and Close does not close it again.
    m_Socket = -1;
    return closed;
}

}  // namespace Quor::Orvane::WinSock
