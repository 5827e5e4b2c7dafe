#include "overlay/peer_link.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/net_stats.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/wire_fixtures.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

using test::idOf;
using test::messageOf;
using test::wireBytes;

// A link under test on the accepted end of a loopback connection, and the raw far end.
class PeerLinkWire : public ::testing::Test {
protected:
    void SetUp() override { connect(); }

    void connect() {
        test::LoopbackPair pair = test::connectLoopbackPair(listener);
        ASSERT_TRUE(pair.server && pair.client);
        link = std::make_unique<PeerLink>(std::move(pair.server), stats, clock);
        far = std::move(pair.client);
    }

    // Writes raw bytes on the far end and waits until they are in the link's receive ring.
    void arrive(const std::vector<uint8_t>& bytes) {
        int before = link->socket()->available();
        ASSERT_EQ(far->writeBytes(bytes.data(), static_cast<int>(bytes.size())), 0);
        ASSERT_TRUE(
            test::moveBytes(*far, *link->socket(), before + static_cast<int>(bytes.size())));
    }

    // Everything the link has written so far, as the far end receives it.
    std::vector<uint8_t> sent(int expected) {
        EXPECT_TRUE(test::moveBytes(*link->socket(), *far, expected));
        std::vector<uint8_t> bytes(static_cast<size_t>(far->available()));
        far->readBytes(bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }

    ManualClock clock;
    NetStats stats;
    ListenSocket listener{test::freeLoopbackPort()};
    std::unique_ptr<PeerLink> link;
    std::unique_ptr<BufferedSocket> far;
};

void expectSameMessage(const Message& got, const Message& want) {
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.function, want.function);
    EXPECT_EQ(got.ttl, want.ttl);
    EXPECT_EQ(got.hops, want.hops);
    EXPECT_EQ(got.payloadLength, want.payloadLength);
    ASSERT_NE(got.payload, nullptr);
    EXPECT_EQ(got.payload->bytes, want.payload->bytes);
}

TEST_F(PeerLinkWire, AssemblesAMessageArrivingOneByteAtATime) {
    Message want = messageOf(kSearchRequest, idOf(9, 1), 5, 1, {0, 0, 'm', 'p', '3', 0});
    std::vector<uint8_t> bytes = wireBytes(want);
    Message got;
    for (size_t k = 0; k < bytes.size(); ++k) {
        SCOPED_TRACE(k);
        arrive({bytes[k]});
        link->service();
        // The header is taken whole once its 23rd byte is there, with what follows of the
        // payload in the same call.
        EXPECT_EQ(link->socket()->available(), k < 22 ? static_cast<int>(k + 1) : 0);
        if (k + 1 < bytes.size()) {
            ASSERT_EQ(link->takeMessage(got), 1);
            EXPECT_EQ(link->receivedCount(), 0);
        }
    }
    ASSERT_EQ(link->takeMessage(got), 0);
    expectSameMessage(got, want);
    EXPECT_EQ(link->receivedCount(), 1);
    EXPECT_EQ(stats.messages, 1);
    EXPECT_EQ(link->takeMessage(got), 1);
}

TEST_F(PeerLinkWire, TakesSeveralMessagesFromOneReadOnePerService) {
    std::vector<uint8_t> body(100);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
    std::vector<Message> want = {
        messageOf(kPing, idOf(1), 7, 0),
        messageOf(kSearchReply, idOf(2), 3, 4, body),
        messageOf(0x42, idOf(3), 1, 9, {'x', 'y', 'z'}),
    };
    std::vector<uint8_t> all;
    for (const auto& m : want) {
        std::vector<uint8_t> b = wireBytes(m);
        all.insert(all.end(), b.begin(), b.end());
    }
    arrive(all);

    for (const auto& m : want) {
        link->service();
        // A complete message waits for takeMessage; the next header is not read over it.
        link->service();
        Message got;
        ASSERT_EQ(link->takeMessage(got), 0);
        expectSameMessage(got, m);
    }
    link->service();
    Message none;
    EXPECT_EQ(link->takeMessage(none), 1);
    EXPECT_EQ(link->receivedCount(), 3);
    EXPECT_EQ(stats.messages, 3);
}

TEST_F(PeerLinkWire, CarriesPayloadsLargerThanTheRingsBothWays) {
    std::vector<uint8_t> body(20000);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
    Message want = messageOf(kSearchReply, idOf(5, 5), 2, 2, body);

    // Inbound: the far end feeds what fits into its ring, the link reads as it arrives.
    std::vector<uint8_t> bytes = wireBytes(want);
    size_t fed = 0;
    Message got;
    bool taken = test::stepUntil(
        [&] {
            int n = std::min<int>(far->freeSpace(), static_cast<int>(bytes.size() - fed));
            if (n > 0 && far->writeBytes(bytes.data() + fed, n) == 0) fed += static_cast<size_t>(n);
            far->pump();
            link->socket()->pump();
            link->service();
        },
        [&] { return link->takeMessage(got) == 0; });
    ASSERT_TRUE(taken);
    expectSameMessage(got, want);

    // Outbound: the link writes the payload as ring space frees up, never splitting a header.
    ASSERT_EQ(link->enqueue(want), 0);
    std::vector<uint8_t> received;
    bool done = test::stepUntil(
        [&] {
            link->service();
            link->socket()->pump();
            far->pump();
            std::vector<uint8_t> chunk(static_cast<size_t>(far->available()));
            far->readBytes(chunk.data(), static_cast<int>(chunk.size()));
            received.insert(received.end(), chunk.begin(), chunk.end());
        },
        [&] { return received.size() >= bytes.size(); });
    ASSERT_TRUE(done);
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(link->queueCount(), 0);
}

TEST_F(PeerLinkWire, WritesOneWholeMessagePerServiceInQueueOrder) {
    std::vector<Message> queued = {
        messageOf(kPing, idOf(1), 8, 0),
        messageOf(kSearchRequest, idOf(2), 8, 0, {0, 0, 'a', 'b', 0}),
        messageOf(kPingReply, idOf(3), 8, 0, std::vector<uint8_t>(14, 0xAB)),
    };
    for (const auto& m : queued) ASSERT_EQ(link->enqueue(m), 0);
    EXPECT_EQ(link->acceptedCount(), 3);
    for (const auto& m : queued) {
        link->service();
        EXPECT_EQ(sent(static_cast<int>(wireBytes(m).size())), wireBytes(m));
    }
    EXPECT_EQ(link->queueCount(), 0);
}

TEST_F(PeerLinkWire, HoldsTheHeaderBackUntilItFitsWhole) {
    const Message ping = messageOf(kPing, idOf(4), 8, 0);
    const std::vector<uint8_t> pingBytes = wireBytes(ping);
    for (int room : {10, MessageHeader::kSize - 1, MessageHeader::kSize}) {
        SCOPED_TRACE(room);
        connect();
        std::vector<uint8_t> filler(static_cast<size_t>(BufferedSocket::kRingSize - room), 0xEE);
        ASSERT_EQ(link->socket()->writeBytes(filler.data(), static_cast<int>(filler.size())), 0);
        ASSERT_EQ(link->enqueue(ping), 0);
        link->service();
        const bool fits = room >= MessageHeader::kSize;
        EXPECT_EQ(link->socket()->freeSpace(), fits ? room - MessageHeader::kSize : room);
        EXPECT_EQ(link->queueCount(), fits ? 0 : 1);

        std::vector<uint8_t> expected = filler;
        if (fits) expected.insert(expected.end(), pingBytes.begin(), pingBytes.end());
        EXPECT_EQ(sent(static_cast<int>(expected.size())), expected);
        if (fits) continue;
        link->service();
        EXPECT_EQ(link->queueCount(), 0);
        EXPECT_EQ(sent(MessageHeader::kSize), pingBytes);
    }
}

TEST_F(PeerLinkWire, RefusesTheThirtyThirdAndKeepsOrderAcrossTheWrap) {
    for (int i = 0; i < PeerLink::kQueueCapacity; ++i)
        ASSERT_EQ(link->enqueue(messageOf(kPing, idOf(static_cast<uint8_t>(i)), 8, 0)), 0);
    EXPECT_EQ(link->enqueue(messageOf(kPing, idOf(200), 8, 0)), 1);
    EXPECT_EQ(link->droppedCount(), 1);
    EXPECT_EQ(stats.dropped, 1);
    EXPECT_EQ(link->acceptedCount(), 32);
    EXPECT_EQ(link->queueCount(), 32);

    // Half goes out, then the freed slots at the front of the ring take the next sixteen.
    for (int i = 0; i < 16; ++i) link->service();
    for (int i = 32; i < 48; ++i)
        ASSERT_EQ(link->enqueue(messageOf(kPing, idOf(static_cast<uint8_t>(i)), 8, 0)), 0);
    for (int i = 0; i < 32; ++i) link->service();
    EXPECT_EQ(link->queueCount(), 0);
    EXPECT_EQ(link->queueHead(), 48 % 32);

    std::vector<uint8_t> bytes = sent(48 * MessageHeader::kSize);
    ASSERT_EQ(bytes.size(), 48u * MessageHeader::kSize);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(bytes[static_cast<size_t>(i * MessageHeader::kSize)], i);
}

// Replies wait in a queue bounded by bytes (each counts its wire bytes and a record's worth),
// apart from the requests: what does not fit is refused and counted, requests still get their
// 32 slots, a flood of empty replies is bounded too, one reply of the largest admitted size
// fits an empty queue, and the room comes back as replies leave.
TEST_F(PeerLinkWire, TheRepliesQueueHoldsItsBytesAndCountsWhatItRefuses) {
    struct Case {
        int32_t payload;
        int fits;  // replies of that size the queue takes
    };
    const int32_t record = MessageHeader::kSize + PeerLink::kReplyRecordBytes;
    for (Case c :
         {Case{1000, PeerLink::kReplyQueueBytes / (1000 + record)},
          Case{0, PeerLink::kReplyQueueBytes / record}, Case{PeerLink::kMaxPayloadLength, 1}}) {
        SCOPED_TRACE(c.payload);
        NetStats counts;
        PeerLink queue(nullptr, counts, clock);
        const Message reply = messageOf(kSearchReply, idOf(1), 8, 0,
                                        std::vector<uint8_t>(static_cast<size_t>(c.payload)));
        for (int i = 0; i < c.fits; ++i) ASSERT_EQ(queue.enqueue(reply), 0) << i;
        EXPECT_EQ(queue.replyBytes(), c.fits * (c.payload + record));
        EXPECT_EQ(queue.enqueue(reply), 1);
        EXPECT_EQ(queue.droppedCount(), 1);
        EXPECT_EQ(counts.dropped, 1);
        // Past the bound (the one large reply) not even an empty one is taken.
        if (queue.replyBytes() > PeerLink::kReplyQueueBytes) {
            EXPECT_EQ(queue.enqueue(messageOf(kPingReply, idOf(2), 8, 0)), 1);
            EXPECT_EQ(counts.dropped, 2);
        }
        for (int i = 0; i < PeerLink::kQueueCapacity; ++i)
            ASSERT_EQ(queue.enqueue(messageOf(kPing, idOf(3), 8, 0)), 0);
        EXPECT_EQ(queue.queuedReplies(), c.fits);
        EXPECT_EQ(queue.queuedRequests(), PeerLink::kQueueCapacity);
    }

    // On a link: what leaves makes room again, and the queue never holds more than its bound.
    const Message reply = messageOf(kSearchReply, idOf(4), 8, 0, std::vector<uint8_t>(1000, 'r'));
    int queued = 0;
    while (queued <= PeerLink::kReplyQueueBytes / 1000 && link->enqueue(reply) == 0) ++queued;
    ASSERT_LE(link->replyBytes(), PeerLink::kReplyQueueBytes);
    ASSERT_EQ(stats.dropped, 1);
    link->sendRound(false);
    const int left = link->queuedReplies();
    ASSERT_LT(left, queued);
    EXPECT_EQ(link->replyBytes(), left * (1000 + record));
    for (int i = left; i < queued; ++i) ASSERT_EQ(link->enqueue(reply), 0) << i;
    EXPECT_EQ(link->enqueue(reply), 1);
    EXPECT_EQ(stats.dropped, 2);
}

// A header whose length no message can have closes the link before anything is allocated
// for it; the largest admitted length is still read.
TEST_F(PeerLinkWire, AnImpossiblePayloadLengthBreaksTheLink) {
    struct Case {
        int32_t length;
        bool broken;
    };
    for (Case c :
         {Case{-1, true}, Case{INT32_MIN, true}, Case{PeerLink::kMaxPayloadLength + 1, true},
          Case{PeerLink::kMaxPayloadLength, false}}) {
        SCOPED_TRACE(c.length);
        connect();
        MessageHeader header;
        header.id = idOf(7);
        header.function = kSearchReply;
        header.payloadLength = c.length;
        MessageHeader::Bytes bytes = header.encode();
        arrive(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        link->service();
        EXPECT_EQ(link->isBroken(), c.broken);
        Message got;
        EXPECT_EQ(link->takeMessage(got), 1);
    }
}

TEST(PeerLinkQueue, PayloadsLiveAsLongAsTheLastQueueHoldingThem) {
    ManualClock clock;
    NetStats stats;
    auto first = std::make_unique<PeerLink>(nullptr, stats, clock);
    auto second = std::make_unique<PeerLink>(nullptr, stats, clock);
    Message message = messageOf(kSearchRequest, idOf(1), 8, 0, {1, 2, 3});
    std::weak_ptr<Payload> watch = message.payload;
    first->enqueue(message);
    second->enqueue(message);
    message.payload.reset();
    first.reset();
    EXPECT_FALSE(watch.expired());
    second.reset();
    EXPECT_TRUE(watch.expired());
}

// A message whose declared length exceeds its payload must not make the link read past it.
TEST_F(PeerLinkWire, NeverAnnouncesMoreThanThePayloadHolds) {
    Message liar = messageOf(kSearchRequest, idOf(6), 8, 0, {0, 0, 'a', 'b', 0});
    liar.payloadLength = 4000;
    ASSERT_EQ(link->enqueue(liar), 0);
    link->service();
    liar.payloadLength = 5;
    EXPECT_EQ(sent(MessageHeader::kSize + 5), wireBytes(liar));
}

class RouteTable : public ::testing::Test {
protected:
    // Records `count` distinct ids (first byte = slot hint), each at the tick `tickOf(i)`.
    template <class TickOf>
    void fill(int count, TickOf tickOf) {
        for (int i = 0; i < count; ++i) {
            clock.setTick(tickOf(i));
            table.recordRoute(idOf(static_cast<uint8_t>(i), 1));
        }
    }
    int slotOf(const MessageId& id) const {
        for (int s = 0; s < table.routeCapacity(); ++s) {
            if (table.route(s).id == id) return s;
        }
        return -1;
    }

    ManualClock clock;
    NetStats stats;
    PeerLink table{nullptr, stats, clock};
};

TEST_F(RouteTable, FillsTheFirstEmptySlotWhateverTheTicks) {
    fill(10, [](int i) { return 1000u - static_cast<uint32_t>(i); });
    clock.setTick(5);
    table.recordRoute(idOf(99, 2));
    EXPECT_EQ(slotOf(idOf(99, 2)), 10);
    EXPECT_EQ(table.route(10).tick, 5u);
}

TEST_F(RouteTable, ReplacesTheSmallestTickLowestSlotFirst) {
    fill(PeerLink::kRouteCapacity,
         [](int i) { return i == 40 || i == 90 ? 500u : 1000u + static_cast<uint32_t>(i); });
    clock.setTick(5000);
    std::vector<int> replaced;
    for (uint8_t k = 0; k < 3; ++k) {
        MessageId id = idOf(k, 9);
        table.recordRoute(id);
        replaced.push_back(slotOf(id));
    }
    EXPECT_EQ(replaced, (std::vector<int>{40, 90, 0}));
}

TEST_F(RouteTable, TouchedEntriesAreReplacedLast) {
    fill(PeerLink::kRouteCapacity, [](int) { return 1000u; });
    clock.setTick(2000);
    table.touchRoute(idOf(5, 1));
    clock.setTick(3000);
    std::vector<int> order;
    for (int k = 0; k < PeerLink::kRouteCapacity; ++k) {
        MessageId id = idOf(static_cast<uint8_t>(k), 3);
        table.recordRoute(id);
        order.push_back(slotOf(id));
    }
    EXPECT_EQ(order[4], 4);
    EXPECT_EQ(order[5], 6);
    EXPECT_EQ(order[126], 127);
    EXPECT_EQ(order[127], 5);
}

// The tick count wraps after some 49 days; entries stored just before the wrap are still the
// oldest ones just after it.
TEST_F(RouteTable, AgesSurviveTheTickWrap) {
    fill(PeerLink::kRouteCapacity, [](int i) { return 0xFFFFFFC0u + static_cast<uint32_t>(i); });
    EXPECT_EQ(table.route(64).tick, 0u);
    clock.setTick(200);
    table.recordRoute(idOf(1, 8));
    EXPECT_EQ(slotOf(idOf(1, 8)), 0);
}

TEST_F(RouteTable, KnowsRecordedIdsAndTheEmptyIdWhileThereIsRoom) {
    EXPECT_TRUE(table.hasRoute(MessageId{}));
    EXPECT_FALSE(table.hasRoute(idOf(3, 1)));
    fill(PeerLink::kRouteCapacity, [](int) { return 1u; });
    EXPECT_TRUE(table.hasRoute(idOf(3, 1)));
    EXPECT_FALSE(table.hasRoute(MessageId{}));
}

}  // namespace
}  // namespace skarvion
