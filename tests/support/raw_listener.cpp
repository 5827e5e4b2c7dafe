/*
 * Opens a loopback listener on a port the kernel picks and owns each descriptor it accepts until
 * reset or destruction.
 */
#include "support/raw_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace skarvion::test {

RawListener::RawListener(int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // port_ stays 0 as the sign of failure; the destructor still closes fd_.
        return;
    }
    port_ = ntohs(address.sin_port);
}

RawListener::~RawListener() {
    for (int fd : accepted_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
}

int RawListener::acceptOne() {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
}

void RawListener::reset(int fd) {
    // Linger on with a time of 0 makes close send a reset.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    // Forgotten, or the destructor would close a number that may be in use again.
    std::erase(accepted_, fd);
}

}  // namespace skarvion::test
