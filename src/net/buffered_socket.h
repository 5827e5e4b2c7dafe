#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace skarvion {

class ReadyPump;
class ReadyStep;
class ResolverCache;
class SocketReadiness;

namespace net {
class Transport;
}

enum class SocketState : int {
    Failed = 0,
    Resolving = 1,
    Connecting = 2,
    Connected = 3,
    Draining = 5,
    Closed = 6,
};

enum class PumpResult : int {
    Failed = 0,
    Resolving = 1,
    Connecting = 2,
    Active = 3,
    Idle = 4,
    Draining = 5,
    Closed = 6,
};

// The node's only kind of TCP connection: one non-blocking IPv4 stream socket with a receive
// ring and a send ring of kRingSize bytes each. Bytes move between the rings and the socket
// only in pump(); nothing here ever blocks or waits.
//
// Every connection keeps its kRingSize rings for life, but for a file transfer, whose owner
// may give either ring a larger size (resizeSendRing, resizeReceiveRing) so that a fast link
// is not held to kRingSize bytes a step.
class BufferedSocket {
public:
    // The size each ring starts with, and so the most one pump moves each way by default.
    static constexpr int kRingSize = 8192;
    // The largest size a ring may be given.
    static constexpr int kMaxRingSize = 1 << 24;
    static constexpr size_t kMaxHostText = 255;

    // An outgoing connection to a dotted address or a host name (resolved through `resolver`).
    // No connect is issued until the first pump. A host text longer than kMaxHostText is
    // refused: the connection is Failed from the start.
    BufferedSocket(std::string_view host, uint16_t port, ResolverCache* resolver);
    // The same on another transport than the system's sockets.
    BufferedSocket(std::string_view host, uint16_t port, ResolverCache* resolver,
                   net::Transport& transport);
    // A connection just accepted by the listener; already Connected. `fd` is the transport's.
    BufferedSocket(int fd, const sockaddr_in& peer);
    BufferedSocket(int fd, const sockaddr_in& peer, net::Transport& transport);
    // Shuts both directions down and closes the socket; whatever the rings hold is lost.
    ~BufferedSocket();
    BufferedSocket(const BufferedSocket&) = delete;
    BufferedSocket& operator=(const BufferedSocket&) = delete;

    // A negative budget means the size of each ring (kRingSize unless resized) each way.
    // With the receive ring full nothing can be received, but a peer that has closed or
    // failed still ends the connection (Closed), whatever the ring holds.
    PumpResult pump(int budget = -1);
    // Sends what the send ring holds, as pump's sending step does (at most `budget` bytes,
    // negative: kRingSize), and nothing else: no connect step, no receiving, no change of
    // state but to Closed on a send error. For an owner that writes after pumping and wants
    // the bytes to leave in the same tick. Answers Active when bytes went, else Idle, or the
    // state's result when the connection is not up (Closed when the send failed).
    PumpResult flush(int budget = -1);
    // Bytes the last pump and the flushes after it sent: what a tick has used of the budget.
    int sentSincePump() const { return sentSincePump_; }
    // Bytes the last pump received.
    int receivedSincePump() const { return receivedSincePump_; }

    // Takes part in the readiness query (or leaves the one it is in, with none). The socket
    // stays in it through every hand-over, until it is destroyed.
    void watchWith(SocketReadiness* readiness);
    // Whether a pump could do anything: readable or closed by the peer at the last query,
    // bytes waiting to be sent, a state that needs a step (connecting, draining, ended), or
    // joined in this round. Always true for a socket that is in no readiness query.
    bool needsPump() const;
    // Asks for a step in the next round, for an owner that has work of its own on this
    // connection (received bytes it has not used yet, a message waiting to be written).
    void wakeNextRound();

    // Joins a ReadyPump (or leaves the one it is in, with none): from then on `step` runs
    // whenever the system finds the connection ready for what its rings wait on, between the
    // ticks too. Destroying the socket leaves the pump. For the system's sockets only: the
    // pump is an epoll set the loop waits on.
    void pumpWhenReady(ReadyPump* pump, ReadyStep* step);
    bool isPumpedWhenReady() const { return readyPump_ != nullptr; }

    // Ring sizes: a power of two from kRingSize to kMaxRingSize. A ring is resized only when
    // what waits in it fits the new size (answers false otherwise, the ring unchanged); the
    // waiting bytes keep their order.
    int sendCapacity() const { return sendCapacity_; }
    int receiveCapacity() const { return receiveCapacity_; }
    bool resizeSendRing(int capacity);
    bool resizeReceiveRing(int capacity);
    // The memory both rings take.
    int64_t ringBytes() const { return int64_t{sendCapacity_} + receiveCapacity_; }

    // For an owner that moves bulk bytes without a copy of its own: the free room after the
    // last queued byte, as far as it runs without wrapping (empty when the ring is full), and
    // the queueing of the first `n` bytes written there.
    std::span<uint8_t> sendSpace();
    void commitSend(int n);
    // The waiting received bytes from the oldest on, as far as they run without wrapping,
    // and the removal of the first `n` of them.
    std::span<const uint8_t> receivedSpan() const;
    void discardReceived(int n);

    int writeBytes(const void* bytes, int length);  // 0, or -1 with nothing appended
    int writeText(std::string_view text);
    int writeInt32LE(uint32_t value);
    int freeSpace() const;
    int available() const;
    int peek(void* destination, int n) const;
    int readBytes(void* destination, int n);
    uint32_t readInt32LE();
    int byteAt(int offset, bool remove);
    int countLines() const;
    // 0: one complete line is in `buffer`, NUL-terminated. 1: no line end was met within
    // `maxLength` bytes or within what was waiting, whichever was less; the bytes taken are in
    // the buffer unterminated. Callers check countLines first.
    int readLine(char* buffer, int maxLength);
    void closeWhenSent();

    uint32_t localAddress() const;   // network byte order; 0 when unknown
    uint32_t remoteAddress() const;  // network byte order; all ones until known
    uint16_t remotePort() const;     // the port given at construction; 0 when accepted
    bool wasConnected() const { return connected_; }
    SocketState state() const { return state_; }
    const std::string& hostText() const { return host_; }

private:
    // One send from the ring's read position, or one receive into its write position;
    // false when the connection has ended (the state is then Closed).
    bool sendSome(int length, int& allowance, bool& moved);
    bool receiveSome(int length, int& allowance, bool& moved);
    PumpResult pumpOnce(int budget);
    // The readiness a ReadyPump waits for: readable while the receive ring has room, writable
    // while bytes wait to be sent; nothing once the connection has ended.
    uint32_t readyEvents() const;
    bool resizeRing(std::unique_ptr<uint8_t[]>& ring, int& capacity, int& start, int count,
                    int newCapacity);
    // Pump's sending step: both chunks, within the allowance; false when the send failed.
    bool sendFromRing(int& allowance, bool& moved);
    // After every pump and flush: ask for the next round's step if there is more to do.
    void wakeIfUnsettled();
    // Bytes wait to be sent, or the state needs a step.
    bool isUnsettled() const { return state_ != SocketState::Connected || sendCount_ > 0; }
    friend class SocketReadiness;
    friend class ReadyPump;
    void forgetReadiness() {
        readiness_ = nullptr;
        readinessSlot_ = -1;
    }
    void forgetReadyPump() {
        readyPump_ = nullptr;
        readySlot_ = -1;
    }

    net::Transport* transport_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::unique_ptr<uint8_t[]> receiveRing_;
    std::unique_ptr<uint8_t[]> sendRing_;
    int receiveCapacity_ = kRingSize;
    int sendCapacity_ = kRingSize;
    int receiveWrite_ = 0;
    int receiveCount_ = 0;
    int sendRead_ = 0;
    int sendCount_ = 0;
    sockaddr_in remote_{};
    std::string host_;
    ResolverCache* resolver_ = nullptr;
    SocketState state_ = SocketState::Failed;
    bool connected_ = false;
    int sentSincePump_ = 0;
    int receivedSincePump_ = 0;
    SocketReadiness* readiness_ = nullptr;
    int readinessSlot_ = -1;
    ReadyPump* readyPump_ = nullptr;
    int readySlot_ = -1;
};

}  // namespace skarvion
