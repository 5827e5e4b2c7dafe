#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "support/loopback.h"

namespace skarvion::test {

// A connecting BufferedSocket to 127.0.0.1 and the server end the listener accepted for it.
struct LoopbackPair {
    std::unique_ptr<BufferedSocket> client;
    std::unique_ptr<BufferedSocket> server;
};

// Dials the listener and accepts the connection; true once both ends are Connected. The
// connect is driven with budget 0 so that no data moves while it is made.
inline bool connectPair(ListenSocket& listener, LoopbackPair& pair) {
    pair.client = std::make_unique<BufferedSocket>("127.0.0.1", listener.listenPort(), nullptr);
    pair.server.reset();
    return stepUntil(
        [&] {
            if (pair.client->state() != SocketState::Connected) pair.client->pump(0);
            if (!pair.server) pair.server = listener.accept();
        },
        [&] { return pair.client->state() == SocketState::Connected && pair.server != nullptr; });
}

inline void pumpBoth(LoopbackPair& pair, int budget = -1) {
    pair.client->pump(budget);
    pair.server->pump(budget);
}

// Everything waiting in the receive ring, removed.
inline std::string drain(BufferedSocket& socket) {
    std::string out(static_cast<size_t>(socket.available()), '\0');
    socket.readBytes(out.data(), static_cast<int>(out.size()));
    return out;
}

// Writes `bytes` at the server end and pumps until the client's receive ring holds them.
inline bool deliver(LoopbackPair& pair, const std::string& bytes) {
    int want = pair.client->available() + static_cast<int>(bytes.size());
    if (pair.server->writeBytes(bytes.data(), static_cast<int>(bytes.size())) != 0) return false;
    return stepUntil([&] { pumpBoth(pair); }, [&] { return pair.client->available() == want; });
}

// Bytes that do not repeat with any period a ring size could hide.
inline std::string patternBytes(size_t length, uint32_t seed) {
    std::string out(length, '\0');
    uint32_t state = seed;
    for (auto& c : out) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

// A listening socket made with the bare system calls, for what the node's own listener does
// not offer: a backlog of 0 that holds further connects, and accepted descriptors that a test
// can reset.
class RawListener {
public:
    explicit RawListener(int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~RawListener() {
        for (int fd : accepted_) ::close(fd);
        if (fd_ >= 0) ::close(fd_);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    uint16_t port() const { return port_; }
    // One non-blocking accept, or -1; the descriptor stays owned by the listener.
    int acceptOne() {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) accepted_.push_back(fd);
        return fd;
    }
    // Closes an accepted connection with a reset instead of an orderly end.
    void reset(int fd) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        std::erase(accepted_, fd);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> accepted_;
};

}  // namespace skarvion::test
