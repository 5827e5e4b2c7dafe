#include "overlay/peer_link.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "core/net_stats.h"
#include "net/buffered_socket.h"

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
      queue_(static_cast<size_t>(std::max(queueCapacity, 1))),
      routes_(static_cast<size_t>(std::max(routeCapacity, 1))) {}

// Queued payloads are released with the queue, so one still queued on other links lives on
// there; the socket is shut down and closed by its own destructor.
PeerLink::~PeerLink() = default;

int PeerLink::enqueue(const Message& message) {
    if (queueCount_ >= queueCapacity()) {
        ++droppedCount_;
        ++stats_.dropped;
        return 1;
    }
    Message& slot = queue_[static_cast<size_t>((queueHead_ + queueCount_) % queueCapacity())];
    slot = message;
    // The header must announce exactly the bytes that follow it; a message claiming more than
    // its payload holds would have us read past the buffer and desynchronise the peer.
    int32_t held = slot.payload ? slot.payload->length() : 0;
    slot.payloadLength = std::clamp(slot.payloadLength, 0, held);
    ++queueCount_;
    ++acceptedCount_;
    return 0;
}

void PeerLink::service() {
    if (!socket_ || broken_) return;
    receive();
    if (broken_) return;
    send();
}

void PeerLink::receive() {
    if (leadIn_) {
        if (!leadIn_(*socket_)) return;
        leadIn_ = nullptr;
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
        incoming_.payload = std::make_shared<Payload>(static_cast<size_t>(header.payloadLength));
        receiveOffset_ = 0;
    }
    if (receiveOffset_ >= 0 && receiveOffset_ < incoming_.payloadLength) {
        int n = std::min(incoming_.payloadLength - receiveOffset_, socket_->available());
        receiveOffset_ += socket_->readBytes(incoming_.payload->data() + receiveOffset_, n);
    }
}

void PeerLink::send() {
    if (queueCount_ == 0) return;
    Message& head = queue_[static_cast<size_t>(queueHead_)];
    // The header goes into the ring whole or not at all, so the peer never waits on half a
    // header while a long payload of another message could have gone.
    if (sendOffset_ < 0 && socket_->freeSpace() >= MessageHeader::kSize) {
        MessageHeader::Bytes bytes = MessageHeader::of(head).encode();
        socket_->writeBytes(bytes.data(), MessageHeader::kSize);
        sendOffset_ = 0;
    }
    if (sendOffset_ < 0) return;
    int32_t left = head.payloadLength - sendOffset_;
    if (left > 0) {
        int n = std::min(left, socket_->freeSpace());
        if (n > 0 && socket_->writeBytes(head.payload->data() + sendOffset_, n) == 0) {
            sendOffset_ += n;
        }
    }
    if (sendOffset_ == head.payloadLength) {
        head = Message{};
        --queueCount_;
        sendOffset_ = -1;
        queueHead_ = (queueHead_ + 1) % queueCapacity();
    }
}

int PeerLink::takeMessage(Message& out) {
    if (receiveOffset_ < 0 || receiveOffset_ < incoming_.payloadLength) return 1;
    out = std::move(incoming_);
    incoming_ = Message{};
    receiveOffset_ = -1;
    ++stats_.messages;
    ++receivedCount_;
    return 0;
}

void PeerLink::recordRoute(const MessageId& id) {
    // Ages are unsigned differences from now, so the choice stays right when the 32-bit tick
    // count wraps: the oldest entry is the one with the largest age, the lowest slot on ties.
    uint32_t now = clock_.tickCount();
    size_t chosen = 0;
    uint32_t oldestAge = 0;
    size_t slot = 0;
    for (; slot < routes_.size(); ++slot) {
        if (routes_[slot].id.isZero()) break;
        uint32_t age = now - routes_[slot].tick;
        if (slot == 0 || age > oldestAge) {
            chosen = slot;
            oldestAge = age;
        }
    }
    if (slot < routes_.size()) chosen = slot;
    routes_[chosen].id = id;
    routes_[chosen].tick = now;
}

void PeerLink::touchRoute(const MessageId& id) {
    IdWords wanted(id);
    for (RouteEntry& entry : routes_) {
        if (IdWords(entry.id) == wanted) {
            entry.tick = clock_.tickCount();
            return;
        }
    }
}

bool PeerLink::hasRoute(const MessageId& id) const {
    IdWords wanted(id);
    return std::any_of(routes_.begin(), routes_.end(),
                       [&](const RouteEntry& entry) { return IdWords(entry.id) == wanted; });
}

}  // namespace skarvion
