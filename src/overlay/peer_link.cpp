#include "overlay/peer_link.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "core/net_stats.h"
#include "net/buffered_socket.h"
#include "overlay/route_index.h"

namespace skarvion {

namespace {

// Routes are searched on every message that passes, across every link's table; comparing
// the 16 bytes as two machine words keeps that scan cheap.
struct IdWords {
    uint64_t low;
    uint64_t high;
    explicit IdWords(const MessageId& id) {
        std::memcpy(&low, id.bytes.data(), 8);
        std::memcpy(&high, id.bytes.data() + 8, 8);
    }
    bool operator==(const IdWords&) const = default;
};

}  // namespace

PeerLink::PeerLink(std::unique_ptr<BufferedSocket> socket, NetStats& stats, const Clock& clock,
                   int queueCapacity, int routeCapacity)
    : socket_(std::move(socket)),
      stats_(stats),
      clock_(clock),
      queueCapacity_(std::max(queueCapacity, 1)),
      routeCapacity_(std::max(routeCapacity, 1)) {}

// Queued payloads are released with the queue, so one still queued on other links lives on
// there; the socket is shut down and closed by its own destructor.
PeerLink::~PeerLink() {
    attachRouteIndex(nullptr, 0);
}

const PeerLink::RouteEntry& PeerLink::route(int slot) const {
    static constexpr RouteEntry kEmpty{};
    if (slot < 0 || static_cast<size_t>(slot) >= routes_.size()) return kEmpty;
    return routes_[static_cast<size_t>(slot)];
}

bool PeerLink::holdsZero() const {
    return static_cast<int>(routes_.size()) < routeCapacity_ || storedZeros_ > 0;
}

void PeerLink::attachRouteIndex(RouteIndex* index, uint64_t order) {
    if (index_) {
        for (size_t slot = 0; slot < routes_.size(); ++slot) {
            if (!routes_[slot].id.isZero()) {
                index_->remove(routes_[slot].id, *this, static_cast<int>(slot));
            }
        }
        index_->setHoldsZero(*this, false);
    }
    index_ = index;
    routeOrder_ = order;
    if (!index_) return;
    for (size_t slot = 0; slot < routes_.size(); ++slot) {
        if (!routes_[slot].id.isZero())
            index_->add(routes_[slot].id, *this, static_cast<int>(slot));
    }
    index_->setHoldsZero(*this, holdsZero());
}

int32_t PeerLink::replyCost(const Message& message) {
    return MessageHeader::kSize + message.payloadLength + kReplyRecordBytes;
}

int PeerLink::enqueue(const Message& message) {
    Message copy = message;
    // The header must announce exactly the bytes that follow it; a message claiming more than
    // its payload holds would have us read past the buffer and desynchronise the peer.
    int32_t held = copy.payload ? copy.payload->length() : 0;
    copy.payloadLength = std::clamp(copy.payloadLength, 0, held);
    if (copy.isReply()) {
        // One reply always fits an empty queue, whatever its size.
        int32_t cost = replyCost(copy);
        if (!replies_.empty() && cost > kReplyQueueBytes - replyBytes_) {
            ++droppedCount_;
            ++stats_.dropped;
            return 1;
        }
        replies_.push_back(QueuedReply{std::move(copy), nextNumber_++});
        replyBytes_ += cost;
        ++acceptedCount_;
        return 0;
    }
    if (queueCount_ >= queueCapacity()) {
        ++droppedCount_;
        ++stats_.dropped;
        return 1;
    }
    if (queue_.empty()) {
        queue_.resize(static_cast<size_t>(queueCapacity_));
        queueNumbers_.resize(static_cast<size_t>(queueCapacity_));
    }
    const size_t slot = static_cast<size_t>((queueHead_ + queueCount_) % queueCapacity());
    queue_[slot] = std::move(copy);
    queueNumbers_[slot] = nextNumber_++;
    ++queueCount_;
    ++acceptedCount_;
    return 0;
}

void PeerLink::service() {
    receiveStep();
    sendStep();
}

bool PeerLink::hasWork() const {
    if (!socket_ || broken_) return false;
    if (queueCount() > 0) return true;
    // What the handshake still owes is taken off whatever has arrived.
    if (leadIn_) return socket_->available() > 0;
    if (receiveOffset_ < 0) return socket_->available() >= MessageHeader::kSize;
    return receiveOffset_ >= incoming_.payloadLength || socket_->available() > 0;
}

void PeerLink::receiveStep() {
    if (!socket_ || broken_) return;
    if (leadIn_) {
        if (!leadIn_(*socket_)) return;
        leadIn_ = nullptr;
    }
    if (!messageUnderWay_ && (receiveOffset_ >= 0 || socket_->available() > 0)) {
        messageUnderWay_ = true;
        messageStart_ = clock_.tickCount();
    }
    if (receiveOffset_ < 0 && socket_->available() >= MessageHeader::kSize) {
        MessageHeader::Bytes bytes;
        socket_->readBytes(bytes.data(), MessageHeader::kSize);
        MessageHeader header = MessageHeader::decode(bytes);
        if (header.payloadLength < 0 || header.payloadLength > kMaxPayloadLength) {
            broken_ = true;
            return;
        }
        incoming_.id = header.id;
        incoming_.function = header.function;
        incoming_.ttl = header.ttl;
        incoming_.hops = header.hops;
        incoming_.payloadLength = header.payloadLength;
        // Nothing is taken for the announced length: a header costs a peer 23 bytes, and what
        // it announces may never come.
        incoming_.payload = std::make_shared<Payload>();
        receiveOffset_ = 0;
    }
    if (receiveOffset_ >= 0 && receiveOffset_ < incoming_.payloadLength) {
        const int n = std::min(incoming_.payloadLength - receiveOffset_, socket_->available());
        if (n > 0) {
            // The buffer grows with the bytes that came, doubling, never past the announced
            // length: at most twice what has arrived.
            std::vector<uint8_t>& bytes = incoming_.payload->bytes;
            const size_t needed = static_cast<size_t>(receiveOffset_ + n);
            if (needed > bytes.capacity()) {
                bytes.reserve(std::min(static_cast<size_t>(incoming_.payloadLength),
                                       std::max(needed, 2 * bytes.capacity())));
            }
            bytes.resize(needed);
            receiveOffset_ += socket_->readBytes(bytes.data() + receiveOffset_, n);
        }
    }
}

bool PeerLink::begin(Writing which) {
    if (which == Writing::Request ? queueCount_ == 0 : replies_.empty()) return false;
    writing_ = which;
    sendOffset_ = -1;
    return true;
}

bool PeerLink::writeCurrent() {
    Message& head = writing_ == Writing::Request ? queue_[static_cast<size_t>(queueHead_)]
                                                 : replies_.front().message;
    // The header goes into the ring whole or not at all, so the peer never waits on half a
    // header while a long payload of another message could have gone.
    if (sendOffset_ < 0 && socket_->freeSpace() >= MessageHeader::kSize) {
        MessageHeader::Bytes bytes = MessageHeader::of(head).encode();
        socket_->writeBytes(bytes.data(), MessageHeader::kSize);
        sendOffset_ = 0;
    }
    if (sendOffset_ < 0) return false;
    int32_t left = head.payloadLength - sendOffset_;
    if (left > 0) {
        int n = std::min(left, socket_->freeSpace());
        if (n > 0 && socket_->writeBytes(head.payload->data() + sendOffset_, n) == 0) {
            sendOffset_ += n;
        }
    }
    if (sendOffset_ != head.payloadLength) return false;
    if (writing_ == Writing::Request) {
        head = Message{};
        --queueCount_;
        queueHead_ = (queueHead_ + 1) % queueCapacity();
    } else {
        replyBytes_ -= replyCost(head);
        replies_.pop_front();
    }
    writing_ = Writing::None;
    sendOffset_ = -1;
    return true;
}

void PeerLink::sendStep() {
    if (!socket_ || broken_) return;
    if (writing_ == Writing::None) {
        const bool request =
            queueCount_ > 0 && (replies_.empty() || queueNumbers_[static_cast<size_t>(queueHead_)] <
                                                        replies_.front().number);
        if (!begin(request ? Writing::Request : Writing::Reply)) return;
    }
    writeCurrent();
}

bool PeerLink::sendRound(bool startRequest) {
    if (!socket_ || broken_) return false;
    bool started = false;
    if (writing_ != Writing::None && !writeCurrent()) return false;
    if (startRequest && begin(Writing::Request)) {
        started = true;
        if (!writeCurrent()) return started;
    }
    while (begin(Writing::Reply)) {
        if (!writeCurrent()) break;
    }
    return started;
}

bool PeerLink::stallDeadline(uint32_t& at) const {
    if (!messageUnderWay_) return false;
    at = messageStart_ + kStallTimeoutMs;
    return true;
}

bool PeerLink::isStalled() const {
    return messageUnderWay_ && clock_.tickCount() - messageStart_ >= kStallTimeoutMs;
}

int PeerLink::takeMessage(Message& out) {
    if (receiveOffset_ < 0 || receiveOffset_ < incoming_.payloadLength) return 1;
    out = std::move(incoming_);
    incoming_ = Message{};
    receiveOffset_ = -1;
    messageUnderWay_ = false;
    ++stats_.messages;
    ++receivedCount_;
    return 0;
}

size_t PeerLink::slotToRecord(uint32_t now) const {
    // The first slot holding the zero id (one still empty, or one given that id), else the
    // least recently used. Ages are unsigned differences from now, so the choice stays right
    // when the 32-bit tick count wraps: the oldest entry is the one with the largest age, the
    // lowest slot on ties.
    size_t chosen = 0;
    uint32_t oldestAge = 0;
    for (size_t slot = 0; slot < routes_.size(); ++slot) {
        if (routes_[slot].id.isZero()) return slot;
        uint32_t age = now - routes_[slot].tick;
        if (slot == 0 || age > oldestAge) {
            chosen = slot;
            oldestAge = age;
        }
    }
    if (static_cast<int>(routes_.size()) < routeCapacity_) return routes_.size();
    return chosen;
}

void PeerLink::recordRoute(const MessageId& id) {
    uint32_t now = clock_.tickCount();
    size_t chosen = slotToRecord(now);
    bool heldZero = holdsZero();
    if (chosen == routes_.size()) {
        // The whole table at once, the first time: it fills up anyway on a link that carries
        // requests.
        if (routes_.empty()) routes_.reserve(static_cast<size_t>(routeCapacity_));
        routes_.emplace_back();
    } else if (routes_[chosen].id.isZero()) {
        --storedZeros_;
    } else if (index_) {
        index_->remove(routes_[chosen].id, *this, static_cast<int>(chosen));
    }
    routes_[chosen].id = id;
    routes_[chosen].tick = now;
    if (id.isZero()) {
        ++storedZeros_;
    } else if (index_) {
        index_->add(id, *this, static_cast<int>(chosen));
    }
    if (index_ && heldZero != holdsZero()) index_->setHoldsZero(*this, holdsZero());
}

void PeerLink::touchRoute(const MessageId& id) {
    // The first slot holding the id. The index knows it for any id but the zero one, which
    // every empty slot holds too.
    if (index_ && !id.isZero()) {
        int slot = index_->firstSlotIn(id, *this);
        if (slot >= 0) routes_[static_cast<size_t>(slot)].tick = clock_.tickCount();
        return;
    }
    IdWords wanted(id);
    for (RouteEntry& entry : routes_) {
        if (IdWords(entry.id) == wanted) {
            entry.tick = clock_.tickCount();
            return;
        }
    }
    // Only empty slots are left, which keep no tick of their own.
}

void PeerLink::touchRoute(const MessageId& id, int firstSlot) {
    if (firstSlot < 0 || static_cast<size_t>(firstSlot) >= routes_.size()) {
        touchRoute(id);
        return;
    }
    routes_[static_cast<size_t>(firstSlot)].tick = clock_.tickCount();
}

bool PeerLink::hasRoute(const MessageId& id) const {
    if (id.isZero()) return holdsZero();
    IdWords wanted(id);
    return std::any_of(routes_.begin(), routes_.end(),
                       [&](const RouteEntry& entry) { return IdWords(entry.id) == wanted; });
}

}  // namespace skarvion
