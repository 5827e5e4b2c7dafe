/*
 * Builds message ids, payload bytes and whole messages for tests, and turns a message into the
 * bytes sent for it. The append helpers grow a caller's byte vector in field order; messageOf
 * wraps such a vector into a message, and wireBytes lays out its encoded header followed by the
 * payload.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/message_id.h"
#include "overlay/message.h"

namespace skarvion::test {

// An IPv4 address as the socket layer holds it: the dotted form's first octet first in memory.
inline uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    uint8_t bytes[4] = {a, b, c, d};
    uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}

inline MessageId idOf(uint8_t first, uint8_t fill = 0) {
    MessageId id;
    id.bytes.fill(fill);
    // Set after the fill, which would otherwise overwrite it; idOf(0) gives the all-zero id.
    id.bytes[0] = first;
    return id;
}

inline Payload payloadOf(const std::vector<uint8_t>& bytes) {
    Payload payload;
    payload.bytes = bytes;
    return payload;
}

inline void append(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes);
}

inline void appendText(std::vector<uint8_t>& out, const std::string& text, bool nul = true) {
    out.insert(out.end(), text.begin(), text.end());
    if (nul) out.push_back(0);
}

inline void appendLE32(std::vector<uint8_t>& out, uint32_t value) {
    // Lowest byte first whatever the host's order: 0x12345678 is appended as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The bytes a link puts on the wire for `message`: its header, then its payload.
inline std::vector<uint8_t> wireBytes(const Message& message) {
    MessageHeader::Bytes header = MessageHeader::of(message).encode();
    std::vector<uint8_t> out(header.begin(), header.end());
    if (message.payload)
        out.insert(out.end(), message.payload->bytes.begin(), message.payload->bytes.end());
    return out;
}

inline Message messageOf(uint8_t function, MessageId id, uint8_t ttl, uint8_t hops,
                         const std::vector<uint8_t>& payload = {}) {
    // The payload pointer is set even when the bytes are empty, so wireBytes then appends nothing
    // after the header.
    Message message = makeMessage(function, std::make_shared<Payload>(payloadOf(payload)));
    message.id = id;
    message.ttl = ttl;
    message.hops = hops;
    return message;
}

}  // namespace skarvion::test
