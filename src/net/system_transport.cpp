/*
 * Implements Transport on the system's own sockets: the socket calls go straight to their
 * namesakes in socket_api.h, while readiness sets are epoll sets handled here by direct system
 * calls. A set comes from openReadySet, gains descriptors through watchReadable and is then
 * queried by readyMembers. Callers reach the class only through systemTransport().
 */
#include <sys/epoll.h>
#include <unistd.h>

#include "net/socket_api.h"
#include "net/transport.h"

namespace skarvion::net {

namespace {

class SystemTransport final : public Transport {
public:
    // The net:: prefix matters in these forwarders: the bare name would find the member itself and
    // recurse without end.
    int openStreamSocket() override { return net::openStreamSocket(); }
    bool makeNonBlocking(int fd) override { return net::makeNonBlocking(fd); }
    void shutdownAndClose(int fd) override { net::shutdownAndClose(fd); }
    void closeSocket(int fd) override { net::closeSocket(fd); }
    ConnectStatus startConnect(int fd, const sockaddr_in& remote) override {
        return net::startConnect(fd, remote);
    }
    ConnectStatus checkConnect(int fd) override { return net::checkConnect(fd); }
    int sendSome(int fd, const void* bytes, int length) override {
        return net::sendSome(fd, bytes, length);
    }
    int receiveSome(int fd, void* bytes, int length) override {
        return net::receiveSome(fd, bytes, length);
    }
    bool peerHasEnded(int fd) override { return net::peerHasEnded(fd); }
    uint32_t localAddressOf(int fd) override { return net::localAddressOf(fd); }
    int openListener(uint16_t port, int backlog) override {
        return net::openListener(port, backlog);
    }
    int acceptOne(int listenFd, sockaddr_in& peer) override {
        return net::acceptOne(listenFd, peer);
    }

    int openReadySet() override { return ::epoll_create1(EPOLL_CLOEXEC); }
    void closeReadySet(int set) override {
        // A failed openReadySet gives -1, which is passed over here.
        if (set >= 0) ::close(set);
    }
    void watchReadable(int set, int fd, uint64_t tag) override {
        epoll_event event{};
        // Level-triggered: bytes left in the kernel (a full ring, a budget used up) are
        // reported again at the next query.
        event.events = EPOLLIN | EPOLLRDHUP;
        // epoll hands back this tag, not the descriptor, so the caller must be able to find the
        // member from it.
        event.data.u64 = tag;
        ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &event);
    }
    void stopWatching(int set, int fd) override { ::epoll_ctl(set, EPOLL_CTL_DEL, fd, nullptr); }
    int readyMembers(int set, epoll_event* events, int capacity) override {
        // The timeout of 0 returns at once; ready members beyond `capacity` are left for a later
        // call.
        return ::epoll_wait(set, events, capacity, 0);
    }
};

}  // namespace

Transport& systemTransport() {
    // Stateless: nothing of one node's reaches another through it.
    static SystemTransport transport;
    return transport;
}

}  // namespace skarvion::net
