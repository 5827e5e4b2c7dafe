#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/message_id.h"
#include "overlay/message.h"

namespace skarvion {

class BufferedSocket;
class Clock;
struct NetStats;

// One established overlay connection: it cuts the socket's incoming bytes into Messages,
// writes queued Messages into the socket's send ring, and remembers the id of every request
// that came in over it so that replies can go back the same way. The router's table of the
// requests this node originated is a PeerLink without a socket.
class PeerLink {
public:
    static constexpr int kQueueCapacity = 32;
    static constexpr int kRouteCapacity = 128;
    // The largest payload a header may announce. The biggest message this system builds is a
    // SearchReply with 255 hits of two 255-character texts, about 133 kB; anything above this
    // (or negative) is not a peer worth reading from, and nothing is allocated for it.
    static constexpr int32_t kMaxPayloadLength = 256 * 1024;

    struct RouteEntry {
        MessageId id;  // all zero: the slot is empty
        uint32_t tick = 0;
    };

    PeerLink(std::unique_ptr<BufferedSocket> socket, NetStats& stats, const Clock& clock,
             int queueCapacity = kQueueCapacity, int routeCapacity = kRouteCapacity);
    ~PeerLink();
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;

    // Bytes the handshake still owes ahead of the first message: the rest of a reply whose
    // first line was enough to establish the link. Before any header is read, `take` is given
    // the socket to remove what it owes of the bytes that have arrived, until it answers true.
    using LeadIn = std::function<bool(BufferedSocket&)>;
    void expectLeadIn(LeadIn take) { leadIn_ = std::move(take); }

    // 0 when queued (the queue now shares the message's payload), 1 when the queue is full;
    // a refusal is counted here and in the node's dropped figure.
    int enqueue(const Message& message);
    // One step each way: at most one header and what is waiting of its payload in, at most
    // one Message completed out. The socket is pumped by the owner, not here.
    void service();
    // 0 and the received Message (the caller now holds its payload), 1 when none is complete.
    int takeMessage(Message& out);

    // Stores the id in the first empty slot, else over the least recently used one.
    void recordRoute(const MessageId& id);
    // Marks the first slot holding the id as just used.
    void touchRoute(const MessageId& id);
    // Whether any slot holds the id. Empty slots take part, so an all-zero id counts as known
    // while the table has room.
    bool hasRoute(const MessageId& id) const;

    // None for the router's own table.
    BufferedSocket* socket() const { return socket_.get(); }
    // Set when the peer announced a payload no message can have; the owner destroys the link.
    bool isBroken() const { return broken_; }

    int32_t receivedCount() const { return receivedCount_; }
    int32_t acceptedCount() const { return acceptedCount_; }
    int32_t droppedCount() const { return droppedCount_; }
    int queueCount() const { return queueCount_; }
    int queueHead() const { return queueHead_; }
    int queueCapacity() const { return static_cast<int>(queue_.size()); }
    int routeCapacity() const { return static_cast<int>(routes_.size()); }
    const RouteEntry& route(int slot) const { return routes_[static_cast<size_t>(slot)]; }

private:
    void receive();
    void send();

    std::unique_ptr<BufferedSocket> socket_;
    NetStats& stats_;
    const Clock& clock_;

    std::vector<Message> queue_;
    int queueHead_ = 0;
    int queueCount_ = 0;
    int32_t sendOffset_ = -1;  // -1 until the head's header is in the send ring

    LeadIn leadIn_;
    Message incoming_;
    int32_t receiveOffset_ = -1;  // -1 while waiting for a header
    bool broken_ = false;

    std::vector<RouteEntry> routes_;

    int32_t receivedCount_ = 0;
    int32_t acceptedCount_ = 0;
    int32_t droppedCount_ = 0;
};

}  // namespace skarvion
