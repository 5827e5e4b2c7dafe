#include "net/socket_api.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skarvion::net {

namespace {

// EINTR is a call that did nothing this time, just like one that would have had to wait.
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// The socket calls take and give the generic address form, which an IPv4 address fills
// exactly; it is copied across rather than read through a pointer to another type.
static_assert(sizeof(sockaddr) == sizeof(sockaddr_in));

sockaddr genericAddress(const sockaddr_in& address) {
    sockaddr generic;
    std::memcpy(&generic, &address, sizeof generic);
    return generic;
}

sockaddr_in ipv4Address(const sockaddr& generic) {
    sockaddr_in address;
    std::memcpy(&address, &generic, sizeof address);
    return address;
}

}  // namespace

uint32_t parseDottedAddress(std::string_view text) {
    // The longest dotted address is "255.255.255.255"; a NUL inside would cut the text short
    // and make a different text parse.
    char copy[INET_ADDRSTRLEN] = {};
    if (text.empty() || text.size() >= sizeof copy || text.find('\0') != std::string_view::npos) {
        return kNoAddress;
    }
    text.copy(copy, text.size());
    in_addr parsed{};
    if (::inet_pton(AF_INET, copy, &parsed) != 1) return kNoAddress;
    return parsed.s_addr;
}

std::string formatDottedAddress(uint32_t address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &value, text, sizeof text) == nullptr) return std::string();
    return std::string(text);
}

long raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

namespace {

// Every connection writes what a tick has gathered in one go, so there is nothing for the
// kernel to coalesce; holding small segments back for an acknowledgement would only delay
// each message (and every ping time) by the peer's delayed-acknowledgement time.
void sendAtOnce(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

int openStreamSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) sendAtOnce(fd);
    return fd;
}

bool makeNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    if (flags & O_NONBLOCK) return true;
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void shutdownAndClose(int fd) {
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void closeSocket(int fd) {
    if (fd >= 0) ::close(fd);
}

ConnectStatus startConnect(int fd, const sockaddr_in& remote) {
    const sockaddr generic = genericAddress(remote);
    if (::connect(fd, &generic, sizeof generic) == 0) {
        return ConnectStatus::Connected;
    }
    // An interrupted non-blocking connect goes on in the background, as EINPROGRESS does.
    // (EAGAIN here means no local port was free: nothing was started, so it is a failure.)
    if (errno == EINPROGRESS || errno == EINTR) {
        return ConnectStatus::InProgress;
    }
    return ConnectStatus::Failed;
}

ConnectStatus checkConnect(int fd) {
    // poll() rather than select(): select cannot watch a descriptor numbered 1024 or above,
    // and a busy node holds more than that.
    pollfd watch{};
    watch.fd = fd;
    watch.events = POLLOUT;
    int ready = ::poll(&watch, 1, 0);
    if (ready < 0) return errno == EINTR ? ConnectStatus::InProgress : ConnectStatus::Failed;
    if (ready == 0) return ConnectStatus::InProgress;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return ConnectStatus::Failed;
    }
    if (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) return ConnectStatus::Failed;
    return (watch.revents & POLLOUT) ? ConnectStatus::Connected : ConnectStatus::InProgress;
}

int sendSome(int fd, const void* bytes, int length) {
    if (length <= 0) return kWouldBlock;
    ssize_t sent = ::send(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent > 0) return static_cast<int>(sent);
    if (sent == 0 || wouldBlock(errno)) return kWouldBlock;
    return kEnded;
}

int receiveSome(int fd, void* bytes, int length) {
    ssize_t received = ::recv(fd, bytes, static_cast<size_t>(length), 0);
    if (received > 0) return static_cast<int>(received);
    if (received == 0) return kEnded;
    return wouldBlock(errno) ? kWouldBlock : kEnded;
}

bool peerHasEnded(int fd) {
    // POLLRDHUP is set once the peer's end of the stream has arrived, however many bytes are
    // still waiting ahead of it.
    pollfd question{fd, POLLRDHUP, 0};
    if (::poll(&question, 1, 0) <= 0) return false;
    return (question.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

uint32_t localAddressOf(int fd) {
    if (fd < 0) return 0;
    sockaddr generic{};
    socklen_t length = sizeof generic;
    if (::getsockname(fd, &generic, &length) != 0) return 0;
    const sockaddr_in local = ipv4Address(generic);
    if (local.sin_family != AF_INET) return 0;
    return local.sin_addr.s_addr;
}

int openListener(uint16_t port, int backlog) {
    int fd = openStreamSocket();
    if (fd < 0) return -1;
    // A restarted node must be able to listen again at once, while connections of its
    // previous run still linger on the port; an active listener there still refuses the bind.
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const sockaddr generic = genericAddress(address);
    if (::bind(fd, &generic, sizeof generic) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int acceptOne(int listenFd, sockaddr_in& peer) {
    sockaddr generic{};
    socklen_t length = sizeof generic;
    int fd = ::accept4(listenFd, &generic, &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;
    peer = ipv4Address(generic);
    if (peer.sin_family != AF_INET) {
        shutdownAndClose(fd);
        return -1;
    }
    sendAtOnce(fd);
    return fd;
}

uint32_t resolveHostIPv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answers = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &answers) != 0) return kNoAddress;
    uint32_t address = kNoAddress;
    for (addrinfo* entry = answers; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
            entry->ai_addrlen >= sizeof(sockaddr_in)) {
            address = ipv4Address(*entry->ai_addr).sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(answers);
    return address;
}

}  // namespace skarvion::net
