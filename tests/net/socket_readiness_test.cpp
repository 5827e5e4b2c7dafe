#include "net/socket_readiness.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

// Pumps `sender` until what it holds has gone, so that the bytes wait in the kernel of the
// other end (on loopback they are there when the send returns).
void sendAll(BufferedSocket& sender) {
    ASSERT_TRUE(test::stepUntil([&] { sender.pump(); },
                                [&] { return sender.freeSpace() == BufferedSocket::kRingSize; }));
}

bool listed(const SocketReadiness& readiness, const BufferedSocket* socket) {
    std::vector<BufferedSocket*> ready = readiness.readySockets();
    return std::find(ready.begin(), ready.end(), socket) != ready.end();
}

class Readiness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(readiness.isOpen());
        pair = test::connectLoopbackPair(listener);
        ASSERT_TRUE(pair.server && pair.client);
        pair.server->watchWith(&readiness);
    }

    // Two rounds: the one it joined in and the next, in which it is stepped anyway.
    void settle() {
        for (int i = 0; i < 2; ++i) {
            readiness.poll();
            pair.server->pump();
        }
        readiness.poll();
    }

    SocketReadiness readiness;
    ListenSocket listener{test::freeLoopbackPort()};
    test::LoopbackPair pair;
};

TEST_F(Readiness, AnIdleConnectionNeedsNoPumpUntilBytesOrTheEndArrive) {
    EXPECT_TRUE(pair.server->needsPump());  // just joined
    settle();
    EXPECT_FALSE(pair.server->needsPump());
    EXPECT_FALSE(listed(readiness, pair.server.get()));
    readiness.poll();
    EXPECT_FALSE(pair.server->needsPump());

    pair.client->writeText("hello");
    sendAll(*pair.client);
    EXPECT_FALSE(pair.server->needsPump());  // not asked again yet
    readiness.poll();
    EXPECT_TRUE(pair.server->needsPump());
    EXPECT_TRUE(listed(readiness, pair.server.get()));
    EXPECT_EQ(pair.server->pump(), PumpResult::Active);
    EXPECT_EQ(test::drain(*pair.server), "hello");
    readiness.poll();
    EXPECT_FALSE(pair.server->needsPump());

    pair.client.reset();
    readiness.poll();
    ASSERT_TRUE(pair.server->needsPump());
    EXPECT_EQ(pair.server->pump(), PumpResult::Closed);
}

// Asked only when signalled, the set's answer comes from the owner's watch of its
// descriptor: bytes that arrive while nothing signals are not looked for, the set's own
// descriptor turns readable for them, and after the signal the socket is found, again and
// again while its bytes are left, until a question finds nothing and the watch is rearmed.
TEST_F(Readiness, AskedOnlyWhenSignalledItFindsWhatArrivedAndWhatWasLeft) {
    int rearms = 0;
    readiness.askOnlyWhenSignalled([&] { ++rearms; });
    settle();
    EXPECT_EQ(rearms, 0);  // watched already
    pollfd set{readiness.descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&set, 1, 0), 0);

    pair.client->writeText("hello");
    sendAll(*pair.client);
    readiness.poll();
    EXPECT_FALSE(pair.server->needsPump());  // not asked: no signal came
    EXPECT_EQ(::poll(&set, 1, 0), 1);        // what a watch of the set would see

    readiness.signal();
    readiness.poll();
    EXPECT_TRUE(pair.server->needsPump());
    EXPECT_EQ(rearms, 0);
    readiness.poll();  // the bytes were left: found again without a signal
    EXPECT_TRUE(pair.server->needsPump());
    EXPECT_EQ(pair.server->pump(), PumpResult::Active);
    EXPECT_EQ(test::drain(*pair.server), "hello");
    readiness.poll();
    EXPECT_FALSE(pair.server->needsPump());
    EXPECT_EQ(rearms, 1);
    readiness.poll();
    EXPECT_EQ(rearms, 1);  // rearmed once, not at every question

    pair.client.reset();  // the end, too, is looked for after a signal only
    readiness.poll();
    EXPECT_FALSE(pair.server->needsPump());
    readiness.signal();
    readiness.poll();
    EXPECT_TRUE(pair.server->needsPump());
}

TEST_F(Readiness, BytesToSendACloseRequestAndAnOwnersWakeEachAskForAStep) {
    settle();
    struct Case {
        const char* what;
        std::function<void()> cause;
    };
    for (const Case& c : {Case{"bytes to send", [&] { pair.server->writeText("x"); }},
                          Case{"an owner's wake", [&] { pair.server->wakeNextRound(); }},
                          Case{"a close request", [&] { pair.server->closeWhenSent(); }}}) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(pair.server->needsPump());
        c.cause();
        readiness.poll();
        EXPECT_TRUE(pair.server->needsPump());
        EXPECT_TRUE(listed(readiness, pair.server.get()));
        pair.server->pump();
        readiness.poll();
        if (pair.server->state() == SocketState::Closed) break;
        pair.server->pump();
        readiness.poll();
    }
    EXPECT_EQ(pair.server->state(), SocketState::Closed);
}

TEST_F(Readiness, SocketsLeaveWhenDestroyedAndOutliveTheQuery) {
    EXPECT_EQ(readiness.watchedCount(), 1);
    pair.server.reset();
    EXPECT_EQ(readiness.watchedCount(), 0);
    readiness.poll();
    EXPECT_TRUE(readiness.readySockets().empty());

    auto survivor = std::make_unique<SocketReadiness>();
    test::LoopbackPair other = test::connectLoopbackPair(listener);
    other.server->watchWith(survivor.get());
    survivor.reset();
    // Outside any query a socket is always worth a pump, as before there was one.
    EXPECT_TRUE(other.server->needsPump());
    EXPECT_EQ(other.server->pump(), PumpResult::Idle);
}

// flush sends what the ring holds and nothing else, within what the pump left of the budget.
TEST_F(Readiness, FlushSendsWithoutReceivingWithinTheBudget) {
    pair.client->writeText("unread");
    sendAll(*pair.client);
    pair.server->writeText("abcdef");
    EXPECT_EQ(pair.server->flush(4), PumpResult::Active);
    EXPECT_EQ(pair.server->sentSincePump(), 4);
    EXPECT_EQ(pair.server->available(), 0);
    EXPECT_EQ(pair.server->flush(), PumpResult::Active);
    EXPECT_EQ(pair.server->flush(), PumpResult::Idle);
    ASSERT_TRUE(test::stepUntil([&] { pair.client->pump(); },
                                [&] { return pair.client->available() == 6; }));
    EXPECT_EQ(test::drain(*pair.client), "abcdef");
    EXPECT_EQ(pair.server->pump(), PumpResult::Active);
    EXPECT_EQ(pair.server->sentSincePump(), 0);
    EXPECT_EQ(test::drain(*pair.server), "unread");

    BufferedSocket connecting("127.0.0.1", 9, nullptr);
    EXPECT_EQ(connecting.flush(), PumpResult::Resolving);
}

}  // namespace
}  // namespace skarvion
