#pragma once

#include <cstdint>
#include <string>

#include "core/message_id.h"
#include "overlay/hit_list.h"
#include "overlay/message.h"

namespace skarvion {

// The records the five payload layouts decode into. Addresses are IPv4 in network byte order
// (first octet first in memory), exactly as the socket layer holds them.

struct PingReplyRecord {
    static constexpr int kSize = 14;
    uint16_t port = 0;
    uint32_t address = 0;
    uint32_t sharedFiles = 0;
    uint32_t sharedKilobytes = 0;
};

struct GiveRequestRecord {
    static constexpr int kSize = 26;
    ClientId clientId;
    int32_t fileIndex = 0;
    uint32_t address = 0;
    uint16_t port = 0;
};

struct SearchRequestRecord {
    static constexpr size_t kMaxText = 255;
    static constexpr size_t kMinText = 2;
    int32_t minSpeed = 0;  // a 16-bit value on the wire
    std::string text;      // at most 255 characters
};

struct SearchReplyRecord {
    static constexpr int kHeadSize = 11;
    static constexpr int kMaxHits = 255;
    ClientId clientId;
    uint32_t address = 0;
    int32_t port = 0;  // a 16-bit value on the wire
    int32_t speed = 0;
    HitList hits;
};

// Encoders answer a new payload, or none where the layout refuses the record. Decoders never
// fail and never read past the payload: whatever is missing or malformed stays at its
// starting value.

PayloadPtr encodePingReply(const PingReplyRecord& record);
PingReplyRecord decodePingReply(const Payload& payload);

PayloadPtr encodeGiveRequest(const GiveRequestRecord& record);
GiveRequestRecord decodeGiveRequest(const Payload& payload);

// None for a text of fewer than 2 characters. The text goes out up to its first NUL and at
// most 255 characters, the most a receiver accepts.
PayloadPtr encodeSearchRequest(const SearchRequestRecord& record);
SearchRequestRecord decodeSearchRequest(const Payload& payload);

// None when the record has no hits. Only 255 hits fit the count byte: a longer list is cut
// to 255 in the record itself, so the caller sees what was sent.
PayloadPtr encodeSearchReply(SearchReplyRecord& record);
// Fills everything but clientId, which is overwritten only when the payload carries one
// after complete hit entries; the caller starts from an all-zero clientId. A malformed hit
// drops every hit and the client identifier.
void decodeSearchReply(const Payload& payload, SearchReplyRecord& record);

}  // namespace skarvion
