/*
 * Makes a real TCP connection by pumping the connecting end and polling the listener in turn until
 * both ends are up, then moves bytes by pumping both sides the same way.
 */
#include "overlay/loopback_pair.h"

#include <gtest/gtest.h>

#include "support/loopback.h"

namespace skarvion::test {

LoopbackPair connectLoopbackPair(ListenSocket& listener) {
    LoopbackPair pair;
    EXPECT_TRUE(listener.isListening());
    pair.far = std::make_unique<BufferedSocket>("127.0.0.1", listener.listenPort(), nullptr);
    bool connected = stepUntil(
        [&] {
            pair.far->pump();
            // Accepts only while `near` is empty, so a later step can't replace the accepted end.
            if (!pair.near) pair.near = listener.accept();
        },
        [&] { return pair.near && pair.far->state() == SocketState::Connected; });
    EXPECT_TRUE(connected) << "no loopback connection on port " << listener.listenPort();
    return pair;
}

bool moveBytes(BufferedSocket& sender, BufferedSocket& receiver, int bytes) {
    return stepUntil(
        [&] {
            sender.pump();
            receiver.pump();
        },
        [&] { return receiver.available() >= bytes; });
}

}  // namespace skarvion::test
