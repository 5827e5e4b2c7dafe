#pragma once

#include <cstdint>
#include <memory>

namespace skarvion {

class BufferedSocket;

// The node's single listening socket, on every local address at the configured port. A
// failure to bind or listen is silent: the object then exists without a socket and accept
// never returns anything.
class ListenSocket {
public:
    explicit ListenSocket(uint16_t port);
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
};

}  // namespace skarvion
