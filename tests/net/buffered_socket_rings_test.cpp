// Rings of other sizes than the classic one: resizing (to the same size, too) keeps what waits,
// in order, across a wrap; the views for bulk moves cover exactly the contiguous room and
// bytes; a pump moves up to a resized ring's size each way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

using test::drain;
using test::LoopbackPair;
using test::patternBytes;
using test::stepUntil;

constexpr int kRing = BufferedSocket::kRingSize;

class BufferedSocketRings : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = std::make_unique<ListenSocket>(test::freeLoopbackPort());
        ASSERT_TRUE(listener_->isListening());
        ASSERT_TRUE(test::connectPair(*listener_, pair_));
    }
    // Pumps until the client has received `length` bytes; answers them.
    std::string clientReceives(size_t length) {
        std::string got;
        stepUntil(
            [&] {
                pair_.server->pump();
                pair_.client->pump();
                got += drain(*pair_.client);
            },
            [&] { return got.size() >= length; });
        return got;
    }

    std::unique_ptr<ListenSocket> listener_;
    LoopbackPair pair_;
};

TEST_F(BufferedSocketRings, OnlyPowersOfTwoThatHoldWhatWaitsAreTaken) {
    BufferedSocket& s = *pair_.server;
    EXPECT_EQ(s.sendCapacity(), kRing);
    EXPECT_EQ(s.receiveCapacity(), kRing);
    EXPECT_EQ(s.ringBytes(), 2 * kRing);
    for (int refused : {0, kRing / 2, kRing + 1, 3 * kRing, BufferedSocket::kMaxRingSize * 2}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(s.resizeSendRing(refused));
        EXPECT_FALSE(s.resizeReceiveRing(refused));
    }
    ASSERT_TRUE(s.resizeSendRing(4 * kRing));
    EXPECT_EQ(s.freeSpace(), 4 * kRing);
    const std::string queued = patternBytes(2 * kRing, 1);
    ASSERT_EQ(s.writeText(queued), 0);
    // What waits does not fit the classic ring: it stays as it is.
    EXPECT_FALSE(s.resizeSendRing(kRing));
    EXPECT_EQ(s.sendCapacity(), 4 * kRing);
    EXPECT_EQ(clientReceives(queued.size()), queued);
    EXPECT_TRUE(s.resizeSendRing(kRing));
    EXPECT_EQ(s.freeSpace(), kRing);
}

// Bytes that wrap round the end of either ring come out of the resized ring in order.
TEST_F(BufferedSocketRings, ResizingAWrappedRingKeepsTheOrder) {
    BufferedSocket& server = *pair_.server;
    BufferedSocket& client = *pair_.client;
    // Move both rings' positions near their ends, then queue across the wrap.
    const std::string lead = patternBytes(kRing - 100, 2);
    ASSERT_EQ(server.writeText(lead), 0);
    ASSERT_EQ(clientReceives(lead.size()), lead);
    const std::string wrapped = patternBytes(3000, 3);
    ASSERT_EQ(server.writeText(wrapped), 0);
    ASSERT_TRUE(server.resizeSendRing(2 * kRing));
    ASSERT_TRUE(stepUntil(
        [&] {
            server.pump();
            client.pump();
        },
        [&] { return client.available() >= 3000; }));
    // The client's ring now wraps too (it read kRing - 100 before): "resize" it to its own size,
    // which must move nothing, grow it with the bytes waiting, and again to the size it has
    // then; read them back through both views and plain reads.
    ASSERT_TRUE(client.resizeReceiveRing(kRing));
    ASSERT_TRUE(client.resizeReceiveRing(4 * kRing));
    ASSERT_TRUE(client.resizeReceiveRing(4 * kRing));
    EXPECT_EQ(client.available(), 3000);
    std::string got;
    const auto first = client.receivedSpan();
    got.append(reinterpret_cast<const char*>(first.data()), 1000);
    client.discardReceived(1000);
    got += drain(client);
    EXPECT_EQ(got, wrapped);
}

TEST_F(BufferedSocketRings, TheViewsCoverTheContiguousRoomAndBytes) {
    BufferedSocket& server = *pair_.server;
    ASSERT_TRUE(server.resizeSendRing(2 * kRing));
    auto space = server.sendSpace();
    ASSERT_EQ(space.size(), static_cast<size_t>(2 * kRing));
    const std::string bytes = patternBytes(5000, 4);
    std::memcpy(space.data(), bytes.data(), bytes.size());
    server.commitSend(5000);
    EXPECT_EQ(server.freeSpace(), 2 * kRing - 5000);
    EXPECT_EQ(server.sendSpace().size(), static_cast<size_t>(2 * kRing - 5000));
    EXPECT_EQ(clientReceives(5000), bytes);
    EXPECT_TRUE(server.receivedSpan().empty());
    server.discardReceived(10);  // nothing waits: nothing happens
    EXPECT_EQ(server.available(), 0);
}

// A pump with the default budget moves up to each ring's own size, not the classic 8192 bytes.
TEST_F(BufferedSocketRings, ThePumpBudgetFollowsTheRingSize) {
    BufferedSocket& server = *pair_.server;
    BufferedSocket& client = *pair_.client;
    ASSERT_TRUE(server.resizeSendRing(8 * kRing));
    ASSERT_TRUE(client.resizeReceiveRing(8 * kRing));
    const std::string bytes = patternBytes(8 * kRing, 5);
    ASSERT_EQ(server.writeText(bytes), 0);
    server.pump();
    EXPECT_GT(server.sentSincePump(), kRing);
    ASSERT_TRUE(stepUntil(
        [&] {
            server.pump();
            client.pump();
        },
        [&] { return client.available() == 8 * kRing; }));
    EXPECT_EQ(drain(client), bytes);
}

}  // namespace
}  // namespace skarvion
