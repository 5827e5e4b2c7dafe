#pragma once

#include <cstdint>
#include <cstring>

namespace skarvion::wire {

// Integers travel low byte first; IPv4 addresses travel in the order they are held in
// memory (network order), so they are copied, never swapped.

inline void putLE16(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

inline void putLE32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t getLE16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

inline uint32_t getLE32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

inline void putAddress(uint8_t* out, uint32_t address) {
    std::memcpy(out, &address, 4);
}

inline uint32_t getAddress(const uint8_t* in) {
    uint32_t address;
    std::memcpy(&address, in, 4);
    return address;
}

}  // namespace skarvion::wire
