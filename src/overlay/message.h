#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/message_id.h"

namespace skarvion {

// Function codes. Bit 0 alone tells a reply (set) from a request (clear); the router relies
// on nothing else, so an unknown code still travels by that bit.
constexpr uint8_t kPing = 0x00;
constexpr uint8_t kPingReply = 0x01;
constexpr uint8_t kGiveRequest = 0x40;
constexpr uint8_t kSearchRequest = 0x80;
constexpr uint8_t kSearchReply = 0x81;

constexpr bool isReply(uint8_t function) {
    return (function & 1) != 0;
}

// The bytes of one message body. Every copy of a message points at the same Payload: a
// request flooded to thirty links is thirty Message values and one buffer, freed when the
// last queue (or handler) lets go of it.
struct Payload {
    std::vector<uint8_t> bytes;

    Payload() = default;
    explicit Payload(size_t length) : bytes(length) {}
    int32_t length() const { return static_cast<int32_t>(bytes.size()); }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
};

using PayloadPtr = std::shared_ptr<Payload>;

// A message in memory, copied by value into every queue that carries it.
struct Message {
    MessageId id;
    uint8_t function = 0;
    uint8_t ttl = 0;
    uint8_t hops = 0;
    // For a message this node builds, the length of its payload; for a received one, what
    // the header announced (the link allocates exactly that many bytes).
    int32_t payloadLength = 0;
    PayloadPtr payload;

    bool isReply() const { return skarvion::isReply(function); }
};

// A message of the given kind carrying `payload` (an empty one when none is given), with
// payloadLength matching it. The id is left for sendMessage or the caller to fill.
Message makeMessage(uint8_t function, PayloadPtr payload = nullptr);

// The fixed header in front of every payload on a link: id (16 bytes, stored order),
// function, ttl, hops, payloadLength (32 bits, little-endian).
struct MessageHeader {
    static constexpr int kSize = 23;
    using Bytes = std::array<uint8_t, kSize>;

    MessageId id;
    uint8_t function = 0;
    uint8_t ttl = 0;
    uint8_t hops = 0;
    int32_t payloadLength = 0;

    static MessageHeader of(const Message& message);
    static MessageHeader decode(const Bytes& bytes);
    Bytes encode() const;
};

}  // namespace skarvion
