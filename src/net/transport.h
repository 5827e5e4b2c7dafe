#pragma once

#include <netinet/in.h>
#include <sys/epoll.h>

#include <cstdint>

#include "net/socket_api.h"

namespace skarvion::net {

// What a connection, a listener and a readiness query ask of the network beneath them: the
// calls of socket_api.h over descriptors that only this transport gives out and understands,
// and readiness sets over them. The node runs on the system's sockets (systemTransport());
// the simulator and its tests give BufferedSocket, ListenSocket and SocketReadiness another
// transport, so that everything above them runs exactly as shipped.
//
// Every call keeps the contract of its namesake in socket_api.h.
class Transport {
public:
    virtual int openStreamSocket() = 0;
    virtual bool makeNonBlocking(int fd) = 0;
    virtual void shutdownAndClose(int fd) = 0;
    virtual void closeSocket(int fd) = 0;
    virtual ConnectStatus startConnect(int fd, const sockaddr_in& remote) = 0;
    virtual ConnectStatus checkConnect(int fd) = 0;
    virtual int sendSome(int fd, const void* bytes, int length) = 0;
    virtual int receiveSome(int fd, void* bytes, int length) = 0;
    virtual bool peerHasEnded(int fd) = 0;
    virtual uint32_t localAddressOf(int fd) = 0;
    virtual int openListener(uint16_t port, int backlog) = 0;
    // -1 with errno set (EAGAIN when nothing waits, EMFILE when no descriptor is left).
    virtual int acceptOne(int listenFd, sockaddr_in& peer) = 0;

    // Readiness sets, level-triggered like an epoll set watched for EPOLLIN | EPOLLRDHUP: a
    // member is reported while bytes wait to be received, its peer has ended, or (a listener)
    // a connection waits to be accepted. -1 when no set can be had.
    virtual int openReadySet() = 0;
    virtual void closeReadySet(int set) = 0;
    virtual void watchReadable(int set, int fd, uint64_t tag) = 0;
    virtual void stopWatching(int set, int fd) = 0;
    // Without waiting: up to `capacity` ready members, each once, their tag in data.u64.
    virtual int readyMembers(int set, epoll_event* events, int capacity) = 0;

protected:
    ~Transport() = default;
};

// The system's sockets, through socket_api.h. It holds no state of its own, so one serves
// every node of a process.
Transport& systemTransport();

}  // namespace skarvion::net
