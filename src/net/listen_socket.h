#pragma once

#include <cstdint>
#include <memory>

namespace skarvion {

class BufferedSocket;
class SpareDescriptor;

// The node's single listening socket, on every local address at the configured port. A
// failure to bind or listen is silent: the object then exists without a socket and accept
// never returns anything.
class ListenSocket {
public:
    // With `spare`, a connection that cannot be accepted because no descriptor is left is
    // accepted on the spare one and closed at once: the peer learns that the node is full,
    // and the queue moves on instead of holding it until it gives up.
    explicit ListenSocket(uint16_t port, SpareDescriptor* spare = nullptr);
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // One non-blocking accept: a Connected socket, or none when nothing is pending.
    std::unique_ptr<BufferedSocket> accept();
    uint16_t listenPort() const { return port_; }
    bool isListening() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    SpareDescriptor* spare_ = nullptr;
};

}  // namespace skarvion
