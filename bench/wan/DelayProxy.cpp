/*
 * Relays TCP connections from a local listener to an upstream IPv4 address and holds every chunk
 * of data for a fixed delay before forwarding it. The constructor binds the listener and starts an
 * accept thread. Each accepted client gets its own new upstream connection, wrapped in a Relay
 * that owns two Pipes, one per direction. Each Pipe has a reader thread that stamps chunks with
 * their due time and a writer thread that sends them once they are due. DelayInFront puts such a
 * proxy in front of a local port, with half the round trip applied in each direction.
 */
#include "bench/wan/DelayProxy.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <vector>

namespace QuorBench {

namespace {

using Clock = std::chrono::steady_clock;

// Returns false when the text is not a dotted IPv4 address, because inet_pton then returns 0
// instead of 1.
bool MakeAddress(const std::string& address, uint16_t port, sockaddr_in& out) {
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

// One direction of a connection: chunks with the time they may leave.
class Pipe {
public:
    Pipe(int from, int to, std::chrono::milliseconds delay) : m_from(from), m_to(to), m_delay(delay) {}

    // The cap is checked before recv, so the backlog can exceed DelayProxy::kMaxBuffered by up to
    // one 64 KiB read. A zero or failed recv (other than EINTR) queues an empty chunk, which the
    // writer turns into end of stream.
    void Read() {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Backpressure: reading stops while unsent bytes are at the cap, which in turn
                // slows the sender through TCP.
                m_changed.wait(lock, [&] { return m_buffered < DelayProxy::kMaxBuffered || m_closed; });
                if (m_closed) return;
            }
            const ssize_t n = recv(m_from, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (n <= 0) {
                m_chunks.push_back({Clock::now() + m_delay, {}});  // end of stream
                m_changed.notify_all();
                return;
            }
            m_chunks.push_back({Clock::now() + m_delay, std::string(buffer.data(), static_cast<size_t>(n))});
            m_buffered += static_cast<size_t>(n);
            m_changed.notify_all();
        }
    }

    // The delay is constant and chunks are appended in arrival order, so due times never decrease
    // and waiting on the front chunk is enough. For example, with a 50 ms delay, a chunk read at
    // t=0 is sent no earlier than t=50 ms.
    void Write() {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_chunks.empty() || m_closed; });
                if (m_closed) return;
                const Clock::time_point due = m_chunks.front().due;
                // wait_until returns the predicate, so true means Close arrived while sleeping and
                // the chunk is dropped.
                if (m_changed.wait_until(lock, due, [&] { return m_closed; })) return;
                chunk = std::move(m_chunks.front());
                m_chunks.pop_front();
                m_buffered -= chunk.bytes.size();
                // Wakes Read if it was blocked on the buffer cap.
                m_changed.notify_all();
            }
            if (chunk.bytes.empty()) {
                // Half-closes so the peer sees EOF while the opposite direction keeps flowing.
                shutdown(m_to, SHUT_WR);
                return;
            }
            size_t sent = 0;
            while (sent < chunk.bytes.size()) {
                const ssize_t n = send(m_to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // Marks only this pipe closed, which stops its reader at its next wait; the
                    // other pipe is untouched.
                    Close();
                    return;
                }
                sent += static_cast<size_t>(n);
            }
        }
    }

    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: end of stream
    };
    int m_from;
    int m_to;
    std::chrono::milliseconds m_delay;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_chunks;
    size_t m_buffered = 0;
    bool m_closed = false;
};

}  // namespace

// ended counts returned threads; AcceptLoop reaps the relay once all four have returned.
struct DelayProxy::Relay {
    Relay(int clientSocket, int serverSocket, std::chrono::milliseconds delay)
        : client(clientSocket),
          server(serverSocket),
          up(clientSocket, serverSocket, delay),
          down(serverSocket, clientSocket, delay) {
        threads.emplace_back([this] { up.Read(); ++ended; });
        threads.emplace_back([this] { up.Write(); ++ended; });
        threads.emplace_back([this] { down.Read(); ++ended; });
        threads.emplace_back([this] { down.Write(); ++ended; });
    }
    // Close wakes condition waits and shutdown unblocks recv and send. Joining happens before
    // close so no thread uses a closed descriptor.
    ~Relay() {
        up.Close();
        down.Close();
        shutdown(client, SHUT_RDWR);
        shutdown(server, SHUT_RDWR);
        for (std::thread& thread : threads) thread.join();
        close(client);
        close(server);
    }
    int client;
    int server;
    Pipe up;
    Pipe down;
    std::vector<std::thread> threads;
    std::atomic<int> ended{0};
};

// On failure, sets failure and returns without starting the acceptor.
DelayProxy::DelayProxy(const std::string& listenAddress, uint16_t listenPort, const std::string& upstreamAddress,
                       uint16_t upstreamPort, std::chrono::milliseconds delay, std::string& failure)
    : m_delay(delay) {
    sockaddr_in listen{};
    if (!MakeAddress(listenAddress, listenPort, listen) || !MakeAddress(upstreamAddress, upstreamPort, m_upstream)) {
        failure = "bad proxy address";
        return;
    }
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (m_listener < 0 || setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(m_listener, reinterpret_cast<sockaddr*>(&listen), sizeof listen) != 0 || ::listen(m_listener, 128) != 0) {
        failure = std::string("proxy cannot listen on ") + listenAddress + ": " + std::strerror(errno);
        if (m_listener >= 0) close(m_listener);
        m_listener = -1;
        return;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // With listenPort 0 the kernel picks the port; this is how port() learns it.
    if (getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length) == 0) m_port = ntohs(bound.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

DelayProxy::~DelayProxy() {
    m_stopping = true;
    // Makes a blocked accept4 fail so AcceptLoop exits and join can return.
    if (m_listener >= 0) shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable()) m_acceptor.join();
    if (m_listener >= 0) close(m_listener);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_relays.clear();
}

void DelayProxy::AcceptLoop() {
    while (!m_stopping) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Any other error, including the one caused by the destructor's shutdown, ends the
            // loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // If the upstream connect fails, the client is dropped by closing its socket.
        if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&m_upstream), sizeof m_upstream) != 0) {
            if (server >= 0) close(server);
            close(client);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Finished relays are only reaped when a new connection is accepted.
        m_relays.remove_if([](const std::unique_ptr<Relay>& relay) { return relay->ended.load() == 4; });
        m_relays.push_back(std::make_unique<Relay>(client, server, m_delay));
    }
}

// address is first set to the direct port, so a roundTrip of zero or less returns nullptr with a
// usable address. A 100 ms round trip gives 50 ms per direction, and integer division turns 101 ms
// into 50. A failure string that is non-empty on return also yields nullptr.
std::unique_ptr<DelayProxy> DelayInFront(uint16_t port, std::chrono::milliseconds roundTrip, std::string& address,
                                         std::string& failure) {
    address = "127.0.0.1:" + std::to_string(port);
    if (roundTrip.count() <= 0) return nullptr;
    auto proxy = std::make_unique<DelayProxy>("127.0.0.1", 0, "127.0.0.1", port, roundTrip / 2, failure);
    if (!failure.empty()) return nullptr;
    address = "127.0.0.1:" + std::to_string(proxy->port());
    return proxy;
}

}  // namespace QuorBench
