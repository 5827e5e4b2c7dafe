#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "net/buffered_socket.h"

namespace skarvion::fuzz {

// A connection the fuzzer feeds: one end of a local socket pair wrapped as an accepted
// connection, the other end (`peer`) written by the target. No network is involved.
struct FedConnection {
    std::unique_ptr<BufferedSocket> socket;
    int peer = -1;

    FedConnection();
    ~FedConnection();
    FedConnection(const FedConnection&) = delete;
    FedConnection& operator=(const FedConnection&) = delete;

    // The offset in the receive ring that one input byte chooses, spread over the whole ring.
    static size_t ringOffset(uint8_t choice) {
        return static_cast<size_t>(BufferedSocket::kRingSize / 256) * choice;
    }
    // Sends `count` bytes of `fill` through and reads them out again, so that what follows
    // starts at that offset of the receive ring: short streams reach the ring's wrap too.
    void advanceRing(size_t count, uint8_t fill);
    // One write of the next piece of `stream`, sized by `chunks`; true when bytes went.
    bool sendNextPiece(const std::vector<uint8_t>& stream, size_t& written, Chunks& chunks);
};

}  // namespace skarvion::fuzz
