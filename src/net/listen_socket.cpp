#include "net/listen_socket.h"

#include "net/buffered_socket.h"
#include "net/socket_api.h"

namespace skarvion {

namespace {

constexpr int kBacklog = 8;

}  // namespace

ListenSocket::ListenSocket(uint16_t port) : fd_(net::openListener(port, kBacklog)), port_(port) {}

ListenSocket::~ListenSocket() {
    net::closeSocket(fd_);
}

std::unique_ptr<BufferedSocket> ListenSocket::accept() {
    if (fd_ < 0) return nullptr;
    sockaddr_in peer{};
    int fd = net::acceptOne(fd_, peer);
    if (fd < 0) return nullptr;
    return std::make_unique<BufferedSocket>(fd, peer);
}

}  // namespace skarvion
