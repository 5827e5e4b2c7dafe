#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"

namespace skarvion::test {

// Two ends of one real TCP connection on 127.0.0.1: `server` is the end the listener accepted
// (what a link under test is usually given), `client` the connecting end the test drives.
struct LoopbackPair {
    std::unique_ptr<BufferedSocket> client;
    std::unique_ptr<BufferedSocket> server;
};

// Dials the listener and accepts the connection; true once both ends are Connected. The
// connect is driven with budget 0, so both ends are still empty when it returns.
bool connectPair(ListenSocket& listener, LoopbackPair& pair);

// The same for a test that only wants the pair: fails the calling test (and returns ends that
// may be missing) when no connection comes about.
LoopbackPair connectLoopbackPair(ListenSocket& listener);

void pumpBoth(LoopbackPair& pair, int budget = -1);

// Everything waiting in the receive ring, removed.
std::string drain(BufferedSocket& socket);

// Writes `bytes` at the server end and pumps until the client's receive ring holds them.
bool deliver(LoopbackPair& pair, const std::string& bytes);

// Pumps `sender` and `receiver` until at least `bytes` are waiting in the receiver's ring.
// Returns whether that came about within the step bound.
bool moveBytes(BufferedSocket& sender, BufferedSocket& receiver, int bytes);

// Bytes that do not repeat with any period a ring size could hide.
std::string patternBytes(size_t length, uint32_t seed);

}  // namespace skarvion::test
