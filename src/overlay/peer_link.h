#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/message_id.h"
#include "overlay/message.h"

namespace skarvion {

class BufferedSocket;
class Clock;
class RouteIndex;
struct NetStats;

// One established overlay connection: it cuts the socket's incoming bytes into Messages,
// writes queued Messages into the socket's send ring, and remembers the id of every request
// that came in over it so that replies can go back the same way. The router's table of the
// requests this node originated is a PeerLink without a socket.
//
// Requests and replies wait in queues of their own. Requests are what floods multiply, so
// they keep the old pace: a queue of kQueueCapacity, and the router starts at most one per
// tick on a link. Replies are never multiplied (each follows one path back), and a few
// hundred of them converge on the searcher's links within a tick or two; they leave as fast
// as the send ring takes them, from a queue bounded by bytes.
class PeerLink {
public:
    static constexpr int kQueueCapacity = 32;
    static constexpr int kRouteCapacity = 128;
    // Each queued reply counts its bytes on the wire and kReplyRecordBytes for its place in
    // the queue, so that a flood of empty replies is bounded too.
    static constexpr int32_t kReplyQueueBytes = 256 * 1024;
    static constexpr int32_t kReplyRecordBytes = 64;
    // The largest payload a header may announce. The biggest message this system builds is a
    // SearchReply with 255 hits of two 255-character texts, about 133 kB; anything above this
    // (or negative) is not a peer worth reading from, and nothing is allocated for it.
    static constexpr int32_t kMaxPayloadLength = 256 * 1024;
    // A message that has begun to arrive (a byte of its header or more) and is not complete
    // this long after: the peer is holding the link, not sending. Links that complete their
    // messages are never closed for being slow, however long they are idle between them.
    static constexpr uint32_t kStallTimeoutMs = 120000;
    // What a link holds in memory: its socket's two rings (2 x 8 KiB); its route table once
    // used; at most kQueueCapacity requests (their payloads shared with the other links'
    // queues) and at most kReplyQueueBytes of replies (or one reply of any admitted size when
    // none waits); and for a message on its way in at most twice the bytes of it that have
    // arrived, never more than its announced length. A header alone costs nothing more: the
    // payload's buffer grows with the bytes that come.

    struct RouteEntry {
        MessageId id;  // all zero: the slot is empty
        uint32_t tick = 0;
    };

    // The queue and the route table take their memory when first used, so an idle link holds
    // little more than its socket's rings.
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

    // 0 when queued (the queue now shares the message's payload), 1 when its queue (the
    // requests' or the replies') is full; a refusal is counted here and in the node's dropped
    // figure.
    int enqueue(const Message& message);
    // One step each way: at most one header and what is waiting of its payload in, at most
    // one Message completed out. The socket is pumped by the owner, not here.
    void service();
    // The two halves of service, for an owner that routes what came in before it writes what
    // goes out: receiveStep (one header and what is waiting of its payload), sendStep (the
    // next Message into the send ring, completing at most one, in the order they were queued).
    void receiveStep();
    void sendStep();
    // What the router writes in one tick: the message under way, then, when `startRequest`
    // allows it, the next request, then replies for as long as the send ring takes them.
    // Answers whether a request was started.
    bool sendRound(bool startRequest);
    // Whether a step could do anything without new bytes from the peer: Messages wait in a
    // queue, or the receive ring holds a header or more of an unfinished payload.
    bool hasWork() const;
    // 0 and the received Message (the caller now holds its payload), 1 when none is complete.
    int takeMessage(Message& out);

    // Stores the id in the first empty slot, else over the least recently used one.
    void recordRoute(const MessageId& id);
    // Marks the first slot holding the id as just used.
    void touchRoute(const MessageId& id);
    // The same, for the slot the route index named as the first holding it (-1: none named,
    // so the id is looked for as touchRoute does).
    void touchRoute(const MessageId& id, int firstSlot);
    // Whether any slot holds the id, slot by slot. Empty slots take part, so an all-zero id
    // counts as known while the table has room.
    bool hasRoute(const MessageId& id) const;

    // From now on every change of the route table is told to `index`, which learns what the
    // table holds now; `order` places the table among the others (lower: looked at first).
    // None detaches. A link detaches itself when it is destroyed.
    void attachRouteIndex(RouteIndex* index, uint64_t order);
    uint64_t routeOrder() const { return routeOrder_; }

    // What the router keeps on each of its links: its place in the list and which of the
    // current tick's steps it has had.
    struct RouterMarks {
        int position = -1;
        uint32_t stepped = 0;   // tick in which it was pumped
        uint32_t request = 0;   // tick in which it started writing a request
        uint32_t queued = 0;    // tick in which it was noted as given a Message
        uint32_t selected = 0;  // tick for which it was chosen to be stepped
    };
    RouterMarks& routerMarks() { return marks_; }
    const RouterMarks& routerMarks() const { return marks_; }

    // None for the router's own table.
    BufferedSocket* socket() const { return socket_.get(); }
    // Set when the peer announced a payload no message can have; the owner destroys the link.
    bool isBroken() const { return broken_; }
    // A message has been under way for kStallTimeoutMs without completing; the owner destroys
    // the link.
    bool isStalled() const;
    // While a message is under way: true, and the tick at which it counts as stalled.
    bool stallDeadline(uint32_t& at) const;

    int32_t receivedCount() const { return receivedCount_; }
    int32_t acceptedCount() const { return acceptedCount_; }
    int32_t droppedCount() const { return droppedCount_; }
    // Messages waiting, requests and replies.
    int queueCount() const { return queueCount_ + static_cast<int>(replies_.size()); }
    int queuedRequests() const { return queueCount_; }
    int queuedReplies() const { return static_cast<int>(replies_.size()); }
    // What the queued replies count against kReplyQueueBytes.
    int32_t replyBytes() const { return replyBytes_; }
    // The slot of the oldest queued request.
    int queueHead() const { return queueHead_; }
    int queueCapacity() const { return queueCapacity_; }
    int routeCapacity() const { return routeCapacity_; }
    // Slots past those used so far are empty (all zero).
    const RouteEntry& route(int slot) const;

private:
    // Whether the table holds the all-zero id: a slot still empty, or one given that id.
    bool holdsZero() const;
    // The slot recordRoute stores into.
    size_t slotToRecord(uint32_t now) const;

    std::unique_ptr<BufferedSocket> socket_;
    NetStats& stats_;
    const Clock& clock_;

    int queueCapacity_;
    int routeCapacity_;
    // The message being written: none, the head of the requests or the head of the replies.
    enum class Writing { None, Request, Reply };
    // Starts the next message of that queue (true), or nothing when it is empty.
    bool begin(Writing which);
    // Writes what fits of the message under way; true when it is complete (and dequeued).
    bool writeCurrent();
    static int32_t replyCost(const Message& message);

    // Every queued message is numbered, so that sendStep keeps the order of queueing across
    // the two queues.
    struct QueuedReply {
        Message message;
        uint64_t number;
    };
    std::vector<Message> queue_;  // the requests: queueCapacity_ slots once the first came
    std::vector<uint64_t> queueNumbers_;
    int queueHead_ = 0;
    int queueCount_ = 0;
    std::deque<QueuedReply> replies_;
    uint64_t nextNumber_ = 0;
    int32_t replyBytes_ = 0;
    Writing writing_ = Writing::None;
    int32_t sendOffset_ = -1;  // -1 until the header of the message under way is in the ring

    LeadIn leadIn_;
    Message incoming_;
    int32_t receiveOffset_ = -1;  // -1 while waiting for a header
    // The tick at which the first byte of the message now arriving was seen.
    bool messageUnderWay_ = false;
    uint32_t messageStart_ = 0;
    bool broken_ = false;

    // The slots used so far, in order; the rest of routeCapacity_ are empty. Empty slots only
    // ever come last, since none is emptied while the link lives.
    std::vector<RouteEntry> routes_;
    int storedZeros_ = 0;  // used slots that were given the all-zero id
    RouteIndex* index_ = nullptr;
    uint64_t routeOrder_ = 0;
    RouterMarks marks_;

    int32_t receivedCount_ = 0;
    int32_t acceptedCount_ = 0;
    int32_t droppedCount_ = 0;
};

}  // namespace skarvion
