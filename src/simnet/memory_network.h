#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "net/transport.h"

namespace skarvion {

class Clock;

namespace sim {

// How one direction of a simulated connection carries bytes.
struct LinkShape {
    // One way, in milliseconds of the clock.
    uint32_t delayMs = 0;
    // The share (0 to 100) of sends that are lost once. A stream loses no bytes: a lost send
    // arrives a retransmission later, and everything sent after it waits behind it.
    double lossPercent = 0;
    // 0: no limit.
    uint32_t bytesPerSecond = 0;
};

class MemoryHost;

// Stream connections between simulated hosts, held in memory and timed by a clock the caller
// moves (a ManualClock). Each host is a MemoryHost: the transport its sockets, listener and
// readiness query are given, with an address of its own. Bytes sent arrive after the link's
// delay (and its bandwidth's serialisation, and any loss's retransmission), in order; a
// direction holds at most kWindow bytes in flight and unread, as a kernel's buffers would.
//
// Readiness is answered the way the system's epoll set answers it: a member joins the set's
// list only when something arrives for it (an arrival falls due, its peer ends, a connection
// waits to be accepted), so a query looks at the ready members alone, never at idle ones.
// Arrivals in the future wait in one time-ordered queue for the whole network.
class MemoryNetwork {
public:
    static constexpr int kWindow = 64 * 1024;
    // The extra wait of a lost send: at least this, or two delays if more.
    static constexpr uint32_t kRetransmitMs = 200;

    explicit MemoryNetwork(const Clock& clock, uint32_t seed = 1);
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    // The shape of every connection opened from now on, in each direction: `rule(from, to)`
    // (addresses in network byte order), or the same shape for all when no rule is set.
    void setShape(LinkShape shape) { shape_ = shape; }
    void setShapeRule(std::function<LinkShape(uint32_t from, uint32_t to)> rule) {
        rule_ = std::move(rule);
    }

    // Connections open now (each counted once), and everything ever sent.
    int openConnections() const { return openConnections_; }
    uint64_t bytesSent() const { return bytesSent_; }
    uint64_t sendsLost() const { return sendsLost_; }

private:
    friend class MemoryHost;

    struct Mark {
        uint64_t end;  // the stream offset up to which bytes have arrived at `at`
        uint32_t at;
    };
    struct Pending {
        int fd;
        uint32_t at;
    };
    enum class Kind : uint8_t { Free, Stream, Listener };
    struct Endpoint {
        Kind kind = Kind::Free;
        uint32_t generation = 0;
        uint32_t address = 0;  // its own, network byte order
        uint16_t port = 0;     // host byte order
        // Stream: the other end (-1 before a connect and once the other end is gone).
        int peer = -1;
        uint32_t peerAddress = 0;
        uint16_t peerPort = 0;
        bool connectIssued = false;
        bool refused = false;
        uint32_t connectedAt = 0;  // or, refused, when the refusal arrives
        LinkShape shape;           // of the direction this end sends in
        double busyUntil = 0;      // the sending direction's serialisation, in ms
        uint32_t lastArrival = 0;  // arrivals stay in order
        // What the other end has sent here: bytes from offset `taken` on, arrived or not.
        std::vector<uint8_t> bytes;
        size_t head = 0;
        uint64_t taken = 0;
        uint64_t total = 0;
        std::vector<Mark> marks;
        size_t markHead = 0;
        bool ending = false;  // the other end has closed; its end arrives at endAt
        uint32_t endAt = 0;
        // Listener: connections waiting to be accepted, each from its arrival on.
        std::vector<Pending> accepts;
        size_t acceptHead = 0;
        // Readiness: the set watching it, its tag, and whether it is on the set's list.
        int set = -1;
        uint64_t tag = 0;
        uint32_t watchGeneration = 0;
        bool listed = false;
    };
    struct Due {
        uint32_t at;
        int fd;
        uint32_t generation;
        bool operator>(const Due& other) const {
            return static_cast<int32_t>(at - other.at) > 0;
        }
    };
    struct ReadySet {
        bool used = false;
        int members = 0;
        std::vector<std::pair<int, uint32_t>> listed;  // fd and its watch generation
    };

    uint32_t now() const;
    bool reached(uint32_t at) const { return static_cast<int32_t>(now() - at) >= 0; }
    LinkShape shapeFor(uint32_t from, uint32_t to) const;
    Endpoint* endpoint(int fd);
    int allocate(Kind kind, uint32_t address, uint16_t port);
    void release(int fd);
    // Something arrives for `fd` at `at`: it is listed at once when due, else when due.
    void arrivesAt(int fd, uint32_t at);
    void list(int fd);
    void advance();
    bool isReadable(const Endpoint& e) const;
    uint64_t arrivedEnd(const Endpoint& e) const;
    // The other end learns, after the link's delay and behind what was sent, that `e` ended.
    void endTowardsPeer(Endpoint& e);
    uint32_t lossWait(const LinkShape& shape);

    int openStream(uint32_t address);
    net::ConnectStatus startConnect(int fd, const sockaddr_in& remote);
    net::ConnectStatus checkConnect(int fd);
    int send(int fd, const void* bytes, int length);
    int receive(int fd, void* bytes, int length);
    bool peerHasEnded(int fd);
    uint32_t localAddressOf(int fd);
    void close(int fd);
    int openListener(uint32_t address, uint16_t port);
    int accept(int listenFd, sockaddr_in& peer);
    int openReadySet();
    void closeReadySet(int set);
    void watch(int set, int fd, uint64_t tag);
    void unwatch(int set, int fd);
    int readyMembers(int set, epoll_event* events, int capacity);

    const Clock& clock_;
    uint32_t random_;
    LinkShape shape_;
    std::function<LinkShape(uint32_t, uint32_t)> rule_;
    std::vector<Endpoint> endpoints_;
    std::vector<int> free_;
    std::vector<ReadySet> sets_;
    std::vector<int> freeSets_;
    std::unordered_map<uint64_t, int> listeners_;  // address << 16 | port
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
    uint16_t nextPort_ = 32768;
    int openConnections_ = 0;
    uint64_t bytesSent_ = 0;
    uint64_t sendsLost_ = 0;
};

// One simulated host: the transport of one node's sockets, listener and readiness query on a
// MemoryNetwork, at its own address. Descriptors are the network's; they mean nothing to the
// system.
class MemoryHost final : public net::Transport {
public:
    MemoryHost(MemoryNetwork& network, uint32_t address) : network_(network), address_(address) {}
    uint32_t address() const { return address_; }

    int openStreamSocket() override { return network_.openStream(address_); }
    bool makeNonBlocking(int fd) override { return fd >= 0; }
    void shutdownAndClose(int fd) override { network_.close(fd); }
    void closeSocket(int fd) override { network_.close(fd); }
    net::ConnectStatus startConnect(int fd, const sockaddr_in& remote) override {
        return network_.startConnect(fd, remote);
    }
    net::ConnectStatus checkConnect(int fd) override { return network_.checkConnect(fd); }
    int sendSome(int fd, const void* bytes, int length) override {
        return network_.send(fd, bytes, length);
    }
    int receiveSome(int fd, void* bytes, int length) override {
        return network_.receive(fd, bytes, length);
    }
    bool peerHasEnded(int fd) override { return network_.peerHasEnded(fd); }
    uint32_t localAddressOf(int fd) override { return network_.localAddressOf(fd); }
    int openListener(uint16_t port, int) override { return network_.openListener(address_, port); }
    int acceptOne(int listenFd, sockaddr_in& peer) override {
        return network_.accept(listenFd, peer);
    }
    int openReadySet() override { return network_.openReadySet(); }
    void closeReadySet(int set) override { network_.closeReadySet(set); }
    void watchReadable(int set, int fd, uint64_t tag) override { network_.watch(set, fd, tag); }
    void stopWatching(int set, int fd) override { network_.unwatch(set, fd); }
    int readyMembers(int set, epoll_event* events, int capacity) override {
        return network_.readyMembers(set, events, capacity);
    }

private:
    MemoryNetwork& network_;
    uint32_t address_;
};

}  // namespace sim
}  // namespace skarvion
