/*
 * Builds messages and turns the fixed header into its 23 wire bytes and back; encode and decode
 * share the same offsets, so a change to one needs the same change in the other.
 */
#include "overlay/message.h"

#include <algorithm>

#include "overlay/wire_bytes.h"

namespace skarvion {

Message makeMessage(uint8_t function, PayloadPtr payload) {
    Message message;
    message.function = function;
    message.payload = payload ? std::move(payload) : std::make_shared<Payload>();
    // Read through message.payload, since the parameter may have been moved from by now.
    message.payloadLength = message.payload->length();
    return message;
}

MessageHeader MessageHeader::of(const Message& message) {
    MessageHeader header;
    header.id = message.id;
    header.function = message.function;
    header.ttl = message.ttl;
    header.hops = message.hops;
    header.payloadLength = message.payloadLength;
    return header;
}

MessageHeader MessageHeader::decode(const Bytes& bytes) {
    MessageHeader header;
    std::copy_n(bytes.begin(), 16, header.id.bytes.begin());
    header.function = bytes[16];
    header.ttl = bytes[17];
    header.hops = bytes[18];
    // The sign is not checked here: four FF bytes give -1, a length PeerLink::receiveStep refuses.
    header.payloadLength = static_cast<int32_t>(wire::getLE32(&bytes[19]));
    return header;
}

MessageHeader::Bytes MessageHeader::encode() const {
    Bytes bytes{};
    std::copy_n(id.bytes.begin(), 16, bytes.begin());
    bytes[16] = function;
    bytes[17] = ttl;
    bytes[18] = hops;
    wire::putLE32(&bytes[19], static_cast<uint32_t>(payloadLength));
    return bytes;
}

}  // namespace skarvion
