#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

using test::deliver;
using test::drain;
using test::LoopbackPair;
using test::patternBytes;
using test::pumpBoth;
using test::stepUntil;

constexpr int kRing = BufferedSocket::kRingSize;

class BufferedSocketTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = std::make_unique<ListenSocket>(test::freeLoopbackPort());
        ASSERT_TRUE(listener_->isListening());
        ASSERT_TRUE(test::connectPair(*listener_, pair_));
    }

    // Pumps the server alone until it has received `length` bytes, and returns them.
    std::string serverReceives(size_t length) {
        std::string got;
        stepUntil(
            [&] {
                pair_.server->pump();
                got += drain(*pair_.server);
            },
            [&] { return got.size() >= length; });
        return got;
    }

    std::unique_ptr<ListenSocket> listener_;
    LoopbackPair pair_;
};

// Far more than both rings hold, both ways at once: every byte arrives, in order, while each
// side writes only what fits and reads what has come.
TEST_F(BufferedSocketTransfer, DataLargerThanTheRingsArrivesIntactBothWays) {
    const std::string up = patternBytes(200'000, 1);
    const std::string down = patternBytes(150'000, 2);
    size_t upWritten = 0, downWritten = 0;
    std::string upReceived, downReceived;
    auto feed = [](BufferedSocket& socket, const std::string& data, size_t& written) {
        int n = std::min<int>(socket.freeSpace(), static_cast<int>(data.size() - written));
        if (n > 0 && socket.writeBytes(data.data() + written, n) == 0) written += n;
    };
    bool done = stepUntil(
        [&] {
            feed(*pair_.client, up, upWritten);
            feed(*pair_.server, down, downWritten);
            pumpBoth(pair_);
            upReceived += drain(*pair_.server);
            downReceived += drain(*pair_.client);
        },
        [&] { return upReceived.size() >= up.size() && downReceived.size() >= down.size(); },
        200000);
    ASSERT_TRUE(done);
    EXPECT_TRUE(upReceived == up);
    EXPECT_TRUE(downReceived == down);
}

// The send ring's read position stands 100 bytes before the end with 300 bytes waiting: one
// pump sends the 100, wraps, and sends as much of the other 200 as the budget leaves.
TEST_F(BufferedSocketTransfer, SendWrapsAroundTheRingEndWithinOnePump) {
    struct Case {
        int budget;
        int leftInRing;
    };
    for (Case c : {Case{-1, 0}, Case{250, 50}, Case{100, 200}}) {
        SCOPED_TRACE(c.budget);
        ASSERT_TRUE(test::connectPair(*listener_, pair_));
        const std::string lead = patternBytes(kRing - 100, 3);
        ASSERT_EQ(pair_.client->writeBytes(lead.data(), static_cast<int>(lead.size())), 0);
        ASSERT_EQ(pair_.client->pump(), PumpResult::Active);
        ASSERT_EQ(pair_.client->freeSpace(), kRing);
        ASSERT_EQ(serverReceives(lead.size()), lead);

        const std::string tail = patternBytes(300, 4);
        ASSERT_EQ(pair_.client->writeBytes(tail.data(), 300), 0);
        EXPECT_EQ(pair_.client->pump(c.budget), PumpResult::Active);
        EXPECT_EQ(pair_.client->freeSpace(), kRing - c.leftInRing);

        stepUntil([&] { pair_.client->pump(); },
                  [&] { return pair_.client->freeSpace() == kRing; });
        EXPECT_EQ(serverReceives(tail.size()), tail);
    }
}

// The same at the end of the receive ring: bytes that straddle it come out of peek and
// readBytes in the order they were sent. A burst larger than the free room, arriving while
// unread bytes wait, fills the ring exactly and overwrites none of them.
TEST_F(BufferedSocketTransfer, ReceiveWrapsAroundTheRingEnd) {
    const std::string lead = patternBytes(kRing - 100, 5);
    ASSERT_TRUE(deliver(pair_, lead));
    std::string taken(kRing - 150, '\0');
    ASSERT_EQ(pair_.client->readBytes(taken.data(), kRing - 150), kRing - 150);
    const std::string unread = lead.substr(kRing - 150);

    const std::string burst = patternBytes(kRing, 6);
    ASSERT_EQ(pair_.server->writeBytes(burst.data(), kRing), 0);
    ASSERT_TRUE(stepUntil([&] { pair_.server->pump(); },
                          [&] { return pair_.server->freeSpace() == kRing; }));
    ASSERT_TRUE(stepUntil([&] { pair_.client->pump(); },
                          [&] { return pair_.client->available() >= kRing; }));
    EXPECT_EQ(pair_.client->available(), kRing);
    const std::string expected = unread + burst.substr(0, kRing - 50);
    std::string peeked(kRing, '\0');
    EXPECT_EQ(pair_.client->peek(peeked.data(), kRing + 1000), kRing);
    EXPECT_TRUE(peeked == expected);
    std::string read(kRing, '\0');
    EXPECT_EQ(pair_.client->readBytes(read.data(), kRing), kRing);
    EXPECT_TRUE(read == expected);
    EXPECT_EQ(pair_.client->available(), 0);

    // The rest of the burst waited in the kernel.
    ASSERT_TRUE(
        stepUntil([&] { pair_.client->pump(); }, [&] { return pair_.client->available() >= 50; }));
    EXPECT_EQ(drain(*pair_.client), burst.substr(kRing - 50));
}

// Budget 0 moves nothing; a small budget caps each direction separately in every call.
TEST_F(BufferedSocketTransfer, BudgetLimitsEachDirection) {
    const std::string up = patternBytes(100, 7);
    const std::string down = patternBytes(100, 8);
    ASSERT_EQ(pair_.client->writeBytes(up.data(), 100), 0);
    ASSERT_EQ(pair_.server->writeBytes(down.data(), 100), 0);
    ASSERT_TRUE(stepUntil([&] { pair_.server->pump(); },
                          [&] { return pair_.server->freeSpace() == kRing; }));

    EXPECT_EQ(pair_.client->pump(0), PumpResult::Idle);
    EXPECT_EQ(pair_.client->freeSpace(), kRing - 100);
    EXPECT_EQ(pair_.client->available(), 0);

    std::string received;
    int calls = 0;
    bool done = stepUntil(
        [&] {
            int queuedBefore = kRing - pair_.client->freeSpace();
            PumpResult result = pair_.client->pump(10);
            ++calls;
            int sent = queuedBefore - (kRing - pair_.client->freeSpace());
            int got = pair_.client->available();
            EXPECT_LE(sent, 10);
            EXPECT_LE(got, 10);
            if (calls == 1) {
                EXPECT_EQ(sent, 10);
                EXPECT_EQ(result, PumpResult::Active);
            }
            received += drain(*pair_.client);
        },
        [&] { return received.size() == 100 && pair_.client->freeSpace() == kRing; });
    ASSERT_TRUE(done);
    EXPECT_EQ(received, down);
    EXPECT_GE(calls, 10);
    EXPECT_EQ(serverReceives(100), up);
}

// Integers go out least significant byte first and come back as they went.
TEST_F(BufferedSocketTransfer, Int32TravelsLittleEndian) {
    ASSERT_EQ(pair_.server->writeInt32LE(0x04030201u), 0);
    ASSERT_TRUE(
        stepUntil([&] { pumpBoth(pair_); }, [&] { return pair_.client->available() == 4; }));
    unsigned char bytes[4] = {};
    ASSERT_EQ(pair_.client->peek(bytes, 4), 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(pair_.client->readInt32LE(), 0x04030201u);
    EXPECT_EQ(pair_.client->available(), 0);
}

TEST_F(BufferedSocketTransfer, PeerCloseEndsTheConnectionAsClosed) {
    ASSERT_TRUE(deliver(pair_, "last words"));
    pair_.server.reset();
    ASSERT_TRUE(stepUntil([&] { pair_.client->pump(); },
                          [&] { return pair_.client->state() == SocketState::Closed; }));
    EXPECT_TRUE(pair_.client->wasConnected());
    // What had arrived before the close is still there to be read.
    EXPECT_EQ(drain(*pair_.client), "last words");
    EXPECT_EQ(pair_.client->pump(), PumpResult::Closed);
}

TEST_F(BufferedSocketTransfer, EndsAndAddressesOfAnEstablishedPair) {
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(pair_.client->remotePort(), listener_->listenPort());
    EXPECT_EQ(pair_.client->remoteAddress(), loopback);
    EXPECT_EQ(pair_.client->localAddress(), loopback);
    EXPECT_EQ(pair_.client->hostText(), "127.0.0.1");
    EXPECT_EQ(pair_.server->remotePort(), 0);
    EXPECT_EQ(pair_.server->remoteAddress(), loopback);
    EXPECT_EQ(pair_.server->localAddress(), loopback);
    EXPECT_TRUE(pair_.server->hostText().empty());
    EXPECT_TRUE(pair_.server->wasConnected());
}

}  // namespace
}  // namespace skarvion
