#pragma once

#include <memory>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"

namespace skarvion::test {

// Two ends of one real TCP connection on 127.0.0.1: `near` was accepted by the listener (it is
// what a link under test gets), `far` is the connecting end the test drives.
struct LoopbackPair {
    std::unique_ptr<BufferedSocket> near;
    std::unique_ptr<BufferedSocket> far;
};

// Connects a new pair through `listener`; both ends are empty when it returns. Fails the
// calling test (and returns ends that may be missing) when no connection comes about.
LoopbackPair connectLoopbackPair(ListenSocket& listener);

// Pumps `sender` until its send ring is empty and `receiver` until `bytes` are waiting in its
// receive ring. Returns whether that came about within the step bound.
bool moveBytes(BufferedSocket& sender, BufferedSocket& receiver, int bytes);

}  // namespace skarvion::test
