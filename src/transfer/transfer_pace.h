#pragma once

#include <cstdint>

#include "net/buffered_socket.h"

namespace skarvion {

// How fast a file transfer's connection may go. Every connection starts with the classic
// rings of BufferedSocket::kRingSize bytes; a transfer that proves fast (a pump that moved a
// whole ring's worth in one go) has the ring it streams through doubled, up to kMaxRing. A
// slow peer never fills or empties a ring in one pump, so its transfer keeps the small one.
//
// The bound: a transfer's connection holds at most kMaxTransferRingBytes in its rings (the
// streaming ring at its largest and the other at kRingSize), whatever its peer does. An upload
// reads from its file only as much as its send ring has room for, and a download writes all it
// received to its file at every step, so nothing else grows with the file or the peer's pace.
namespace transfer_pace {

inline constexpr int kMaxRing = 1 << 20;
inline constexpr int64_t kMaxTransferRingBytes = int64_t{kMaxRing} + BufferedSocket::kRingSize;

// After a pump: the send ring doubles when that pump sent a whole ring.
inline void growSendRingIfFast(BufferedSocket& connection) {
    const int capacity = connection.sendCapacity();
    if (capacity < kMaxRing && connection.sentSincePump() >= capacity) {
        connection.resizeSendRing(capacity * 2);
    }
}

// After a pump and the owner's reading: the receive ring doubles when that pump filled it.
inline void growReceiveRingIfFast(BufferedSocket& connection) {
    const int capacity = connection.receiveCapacity();
    if (capacity < kMaxRing && connection.receivedSincePump() >= capacity) {
        connection.resizeReceiveRing(capacity * 2);
    }
}

}  // namespace transfer_pace
}  // namespace skarvion
