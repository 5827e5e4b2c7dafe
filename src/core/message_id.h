#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace skarvion {

class Random;

// A 16-byte identifier: of a message this node originates, or (as ClientId) of the node
// itself. The bytes are kept, sent and written in their stored order; the four 32-bit words
// are little-endian views of bytes 0-3, 4-7, 8-11 and 12-15.
struct MessageId {
    std::array<uint8_t, 16> bytes{};

    bool isZero() const;
    uint32_t word(int index) const;
    void setWord(int index, uint32_t value);
    friend bool operator==(const MessageId&, const MessageId&) = default;
};

using ClientId = MessageId;

// Fills all 16 bytes from the system's source of unique random bytes. The result is never
// all zero: should the source give zeros, one word chosen by `random` is set to 1.
void newMessageId(MessageId& id, Random& random);

// 32 upper-case hexadecimal digits, byte 0 first, high digit first.
std::string idToHex(const MessageId& id);

// 0 when the first 32 characters are upper-case hexadecimal digits (the identifier then
// holds the bytes they name), 1 otherwise; after a failure the identifier is unusable.
// Characters after the 32nd are never looked at.
int idFromHex(std::string_view text, MessageId& id);

}  // namespace skarvion
