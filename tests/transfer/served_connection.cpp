#include "transfer/served_connection.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace skarvion::test {

ServedConnection::ServedConnection() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        clientFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A connect to a listening loopback port completes from the backlog at once.
        if (clientFd_ >= 0 &&
            ::connect(clientFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            servingFd_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        // Every piece the test sends leaves at once, however small and however many.
        int on = 1;
        if (servingFd_ >= 0) ::setsockopt(servingFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ::close(listener);
}

ServedConnection::~ServedConnection() {
    // The client end belongs to its BufferedSocket once taken.
    if (clientFd_ >= 0) ::close(clientFd_);
    if (servingFd_ >= 0) ::close(servingFd_);
}

std::unique_ptr<BufferedSocket> ServedConnection::takeClient() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ::getpeername(clientFd_, reinterpret_cast<sockaddr*>(&peer), &length);
    auto socket = std::make_unique<BufferedSocket>(clientFd_, peer);
    // Still the same descriptor: the queries below read it while the socket lives.
    ownedClient_ = clientFd_;
    clientFd_ = -1;
    return socket;
}

uint64_t ServedConnection::clientReceived() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(ownedClient_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    return info.tcpi_bytes_received;
}

int ServedConnection::clientWaiting() const {
    int waiting = 0;
    if (::ioctl(ownedClient_, FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

bool ServedConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(servingFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
        sent_ += static_cast<uint64_t>(n);
    }
    return true;
}

void ServedConnection::receive(std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(servingFd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) return;
        into.append(buffer, static_cast<size_t>(n));
    }
}

void ServedConnection::closeServing() {
    // An end: FIN, not a reset (closing with unread bytes would reset, and a reset may throw
    // away what the client has not read yet). The descriptor itself goes with the object.
    std::string unread;
    receive(unread);
    ::shutdown(servingFd_, SHUT_WR);
}

void addDownloadColumns(RowTable& table) {
    table.addColumn("File", 50000);
    table.addColumn("Size", 20000);
    table.addColumn("Status", 30000);
    table.addColumn("Location", 0);
}

void addQueueColumns(RowTable& table) {
    table.addColumn("File", 70000);
    table.addColumn("Size", 30000);
    table.addColumn("Location", 0);
}

}  // namespace skarvion::test
