/*
 * Joins two sockets of one process over real loopback TCP and moves bytes between them without
 * blocking. connectPair builds both ends, and the other helpers then pump them by hand, since no
 * thread here does it for them. Waiting goes through stepUntil, so bytes that fail to arrive end
 * in false after its step bound and not in a hang.
 */
#include "support/loopback_pair.h"

#include <gtest/gtest.h>

#include "support/loopback.h"

namespace skarvion::test {

bool connectPair(ListenSocket& listener, LoopbackPair& pair) {
    pair.client = std::make_unique<BufferedSocket>("127.0.0.1", listener.listenPort(), nullptr);
    // A reused pair must not count its old server end as the new one.
    pair.server.reset();
    return stepUntil(
        [&] {
            if (pair.client->state() != SocketState::Connected) pair.client->pump(0);
            if (!pair.server) pair.server = listener.accept();
        },
        [&] { return pair.client->state() == SocketState::Connected && pair.server != nullptr; });
}

LoopbackPair connectLoopbackPair(ListenSocket& listener) {
    LoopbackPair pair;
    EXPECT_TRUE(listener.isListening());
    bool connected = connectPair(listener, pair);
    EXPECT_TRUE(connected) << "no loopback connection on port " << listener.listenPort();
    return pair;
}

void pumpBoth(LoopbackPair& pair, int budget) {
    pair.client->pump(budget);
    pair.server->pump(budget);
}

std::string drain(BufferedSocket& socket) {
    std::string out(static_cast<size_t>(socket.available()), '\0');
    socket.readBytes(out.data(), static_cast<int>(out.size()));
    return out;
}

bool deliver(LoopbackPair& pair, const std::string& bytes) {
    // Counts bytes still unread: with 3 waiting and 5 written, the wait is for exactly 8.
    int want = pair.client->available() + static_cast<int>(bytes.size());
    if (pair.server->writeBytes(bytes.data(), static_cast<int>(bytes.size())) != 0) return false;
    return stepUntil([&] { pumpBoth(pair); }, [&] { return pair.client->available() == want; });
}

bool moveBytes(BufferedSocket& sender, BufferedSocket& receiver, int bytes) {
    return stepUntil(
        [&] {
            sender.pump();
            receiver.pump();
        },
        [&] { return receiver.available() >= bytes; });
}

std::string patternBytes(size_t length, uint32_t seed) {
    std::string out(length, '\0');
    uint32_t state = seed;
    for (auto& c : out) {
        state = state * 1664525u + 1013904223u;
        // The top byte is kept because the low bits of such a generator repeat soonest; seed 0
        // starts with 1013904223 >> 24 = 60.
        c = static_cast<char>(state >> 24);
    }
    return out;
}

}  // namespace skarvion::test
