#pragma once

#include <cstdint>
#include <memory>

namespace skarvion {

class BufferedSocket;
class SocketReadiness;
class SpareDescriptor;

namespace net {
class Transport;
}

// The node's single listening socket, on every local address at the configured port. A
// failure to bind or listen is silent: the object then exists without a socket and accept
// never returns anything.
class ListenSocket {
public:
    // With `spare`, a connection that cannot be accepted because no descriptor is left is
    // accepted on the spare one and closed at once: the peer learns that the node is full,
    // and the queue moves on instead of holding it until it gives up.
    explicit ListenSocket(uint16_t port, SpareDescriptor* spare = nullptr);
    // On another transport than the system's sockets; its accepted connections use it too.
    ListenSocket(uint16_t port, SpareDescriptor* spare, net::Transport& transport);
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // One non-blocking accept: a Connected socket, or none when nothing is pending.
    std::unique_ptr<BufferedSocket> accept();
    uint16_t listenPort() const { return port_; }
    bool isListening() const { return fd_ >= 0; }

    // Takes part in the readiness query (none: leaves it). From then on mayAccept tells
    // whether a connection is waiting, so that a tick without one makes no accept call (which
    // costs the system a new socket of its own each time, even when it finds nothing).
    void watchWith(SocketReadiness* readiness);
    // True when the last query found a connection waiting, in the round it joined, and
    // always outside a query.
    bool mayAccept() const;

private:
    friend class SocketReadiness;
    void forgetReadiness() {
        readiness_ = nullptr;
        readinessSlot_ = -1;
    }

    net::Transport& transport_;
    int fd_ = -1;
    SocketReadiness* readiness_ = nullptr;
    int readinessSlot_ = -1;
    uint16_t port_ = 0;
    SpareDescriptor* spare_ = nullptr;
};

}  // namespace skarvion
