#pragma once
// DelayProxy: a TCP relay that holds every byte for a fixed time in each direction, so that a
// request and its answer cross a round trip of twice that time (this machine's kernel has no
// netem to delay packets).
//
// It listens on the given IPv4 address and port (in the network namespace of the thread that
// constructs it) and, for every accepted connection, opens one to the upstream address and relays
// both ways: each chunk read is written out `delay` after it arrived, in order. At most
// kMaxBuffered bytes wait per direction; beyond that the relay stops reading. End of stream is
// passed on (shutdown of the writing side) once the bytes before it were written.
// Threads: one accepting thread and four per connection (reader and writer each way); the
// destructor closes the listener and every connection and joins every thread. Not copyable.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace QuorBench {

class DelayProxy {
public:
    static constexpr size_t kMaxBuffered = 8u << 20;

    // failure is set (and nothing listens) when the listener cannot be made. A listenPort of 0
    // lets the system pick one (port()).
    DelayProxy(const std::string& listenAddress, uint16_t listenPort, const std::string& upstreamAddress,
               uint16_t upstreamPort, std::chrono::milliseconds delay, std::string& failure);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // The port it listens on (0 when it does not).
    uint16_t port() const { return m_port; }

private:
    struct Relay;
    void AcceptLoop();

    sockaddr_in m_upstream{};
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;  // guards m_relays
    std::list<std::unique_ptr<Relay>> m_relays;
};

// A proxy on 127.0.0.1 in front of 127.0.0.1:port holding each direction for half of roundTrip,
// or none for a round trip of 0; address is set to what clients reach (the proxy, else the port
// itself). Null with failure set when the proxy cannot listen.
std::unique_ptr<DelayProxy> DelayInFront(uint16_t port, std::chrono::milliseconds roundTrip, std::string& address,
                                         std::string& failure);

}  // namespace QuorBench
