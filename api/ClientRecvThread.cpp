/*
 * Runs one thread per connection that reads into a growing buffer, cuts complete length-prefixed
 * packets off its front, copies each into its own allocation and appends it to the Manager. The
 * bytes of an incomplete packet stay at the front of the buffer until later reads complete it.
 * Every exit from the read loop, whether a failed read, the end of the stream or a length out of
 * range, goes through Manager::EndConnection, which marks the queue closed and wakes the consumer.
 * The destructor shuts the socket down to unblock a pending read and then joins, so the Manager
 * must outlive the thread.
 */
#include "api/ClientRecvThread.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "api/ClientConnectionManager.h"
#include "common/Log.h"
#include "foundation/ByteOrder.h"
#include "protocol/PacketType.h"

namespace Quor::API::Impl::WinSock {

using Quor::Log::ERROR;
using Quor::Log::VERBOSE;

namespace {
constexpr DWORD kReadSize = 1024;
}  // namespace

RecvThread::RecvThread(Manager& manager, Vorn::Sockets::Socket socket, HRESULT& result)
    : m_Manager(manager), m_Socket(socket) {
    QUOR_LOG(VERBOSE, "(0x%08x)", static_cast<unsigned>(socket));
    try {
        // The thread may start running before result is written; if it cannot be created,
        // std::system_error leaves m_Thread not joinable.
        m_Thread = std::thread([this] { ThreadProc(); });
        result = S_OK;
    } catch (const std::system_error&) {
        QUOR_LOG(ERROR, "Failed to create thread.");
        result = E_FAIL;
    }
}

RecvThread::~RecvThread() {
    QUOR_LOG(VERBOSE, "()");
    // Not joinable when thread creation failed: there is nothing to stop or join.
    if (!m_Thread.joinable()) return;
    // Ends a read that waits and makes every later one return at once.
    ::shutdown(m_Socket, SHUT_RDWR);
    m_Thread.join();
}

void RecvThread::ThreadProc() {
    QUOR_LOG(VERBOSE, "()");
    std::vector<BYTE> buffer;
    size_t held = 0;
    bool running = true;
    while (running) {
        // Makes room for a full read after the held bytes; the buffer only grows. Example: with
        // 2500 bytes held it grows to 3524.
        if (buffer.size() < held + kReadSize) buffer.resize(held + kReadSize);
        Vorn::Sockets::Socket socket = m_Socket;
        DWORD received = 0;
        // A failed read and a read of 0 bytes both end the loop; they are told apart only in the
        // log.
        if (!Vorn::Sockets::Recv(socket, buffer.data() + held, kReadSize, received)) {
            QUOR_LOG(ERROR, "Sockets::Recv failed (error %d).", Vorn::Sockets::GetLastError());
            break;
        }
        QUOR_LOG(VERBOSE, "Recv returned %u bytes.", received);
        if (received == 0) {
            QUOR_LOG(VERBOSE, "Socket has been closed.");
            break;
        }
        held += received;
        size_t read = 0;
        // Four held bytes are needed before a length word can be read.
        while (held - read >= 4) {
            const DWORD length = Vorn::Bytes::LoadLE32(buffer.data() + read);
            // Checked before completeness, so a huge bogus length ends the connection instead of
            // letting the buffer grow toward it; bytes after the bad word are dropped.
            if (length < Quor::OrvaneProtocol::RESPONSE_HEADER_SIZE || length > MAX_PACKET_SIZE) {
                QUOR_LOG(ERROR, "Packet length %u is outside %u..%u bytes: closing the connection.", length,
                         Quor::OrvaneProtocol::RESPONSE_HEADER_SIZE, MAX_PACKET_SIZE);
                running = false;
                break;
            }
            // Incomplete packet: stop cutting and read more. Example: 1000 of a 3000-byte packet
            // held leaves it for later reads.
            if (held - read < length) break;
            PACKET packet;
            packet.connection = static_cast<DWORD>(m_Socket);
            packet.size = length;
            packet.data.reset(new BYTE[length]);
            std::memcpy(packet.data.get(), buffer.data() + read, length);
            m_Manager.Append(std::move(packet));
            // Example: a 24-byte and a 32-byte packet in one 56-byte read leave read at 56 and
            // nothing held after the move.
            read += length;
        }
        // Keep the unread tail at the front of the buffer.
        if (read) {
            std::memmove(buffer.data(), buffer.data() + read, held - read);
            held -= read;
        }
    }
    // Reached on every way out of the loop, so the consumer always learns that the connection
    // ended.
    m_Manager.EndConnection();
    QUOR_LOG(VERBOSE, "Terminating (Thread ID: 0x%08lx).", static_cast<unsigned long>(gettid()));
}

}  // namespace Quor::API::Impl::WinSock
