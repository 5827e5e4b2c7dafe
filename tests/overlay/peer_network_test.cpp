/*
 * Checks how a PeerNetwork moves messages between links: requests are flooded onward, replies
 * travel back by the id of their request, and closed or misbehaving links are retired. In the
 * Router fixture, send queues a message at a far end, step pumps the router and then the far ends,
 * and the results collect in handled and got. Messages need several steps to travel, so tests wait
 * on a condition with stepUntil and call settle before asserting that something did not arrive.
 * Tests move the manual clock themselves, which lets them compare exact ticks and refresh times.
 */
#include "overlay/peer_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/random.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/payloads.h"
#include "overlay/wire_fixtures.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

using test::idOf;
using test::messageOf;
using Route = PeerNetwork::Route;

// Compares ids alone, so a request and a reply carrying the same id both count. A count of 1 on a
// peer that got the flooded request therefore also shows that no reply went there.
int countId(const std::vector<Message>& messages, const MessageId& id) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const Message& m) { return m.id == id; }));
}

// Gives the first match in order of arrival. The pointer leads into the vector, so it must not be
// used after a further step, which may append and move the elements.
const Message* findId(const std::vector<Message>& messages, const MessageId& id) {
    auto it = std::find_if(messages.begin(), messages.end(),
                           [&](const Message& m) { return m.id == id; });
    return it == messages.end() ? nullptr : &*it;
}

Message request(MessageId id, uint8_t ttl, uint8_t hops = 0) {
    return messageOf(kSearchRequest, id, ttl, hops, {0, 0, 'o', 'g', 'g', 0});
}

Message reply(MessageId id, uint8_t ttl, uint8_t hops) {
    return messageOf(kPingReply, id, ttl, hops, std::vector<uint8_t>(14, 0x5A));
}

// One router under test with three links over real loopback connections. The far end of
// each is a PeerLink the test drives, so messages are framed the same way on both sides.
class Router : public ::testing::Test {
protected:
    // Several tests name peers 1 and 2 outright as "the others", so changing this number means
    // changing them as well.
    static constexpr int kPeers = 3;

    void SetUp() override {
        net = std::make_unique<PeerNetwork>(
            [this](const Message& m, PeerNetwork& network, BufferedSocket& on) {
                // handled and handledOn grow together: equal indexes describe one message and the
                // socket it came on.
                handled.push_back(m);
                handledOn.push_back(&on);
                // Runs inside the router's own pump, so an answer is sent while the request is
                // still being handled.
                if (answer) answer(m, network);
            },
            stats, clock, random);
        for (int k = 0; k < kPeers; ++k) {
            test::LoopbackPair pair = test::connectLoopbackPair(listener);
            ASSERT_TRUE(pair.server && pair.client);
            // Link k and peers[k] are the two ends of one connection. The positions agree until
            // the router retires a link; later links then move down by one while peers and got
            // keep their indexes.
            net->addLink(std::make_unique<PeerLink>(std::move(pair.server), stats, clock));
            peers.push_back(std::make_unique<PeerLink>(std::move(pair.client), peerStats, clock));
            got.emplace_back();
        }
        connections.addColumn("Host", 50000);
        connections.addColumn("Type", 20000);
        connections.addColumn("Info", 30000);
        for (int k = 0; k < kPeers; ++k) {
            // The row is tied to the router's socket, so a link's row can still be found after
            // positions have shifted.
            shown.insertRow(k, "127.0.0.1", net->link(k).socket());
        }
        net->setConnectionsTable(&connections);
    }

    // One tick of the router, then each far end moves its bytes and takes what came.
    void step() {
        net->pump();
        for (size_t k = 0; k < peers.size(); ++k) {
            // A test resets a peer to hang up, which leaves a null entry here.
            if (!peers[k]) continue;
            // Pumping comes first so that service can read in this same step what has just
            // arrived.
            peers[k]->socket()->pump();
            peers[k]->service();
            Message m;
            // At most one message per peer is taken in a step, so a burst needs several steps to
            // show up in got.
            if (peers[k]->takeMessage(m) == 0) got[k].push_back(m);
        }
    }

    bool stepUntil(const std::function<bool()>& done) {
        return test::stepUntil([this] { step(); }, done);
    }

    // Only queues the message; the service call in a later step writes it to the socket.
    void send(int k, const Message& m) { ASSERT_EQ(peers[static_cast<size_t>(k)]->enqueue(m), 0); }

    // Sends a fresh request from peer k and steps until the router has handled it and every
    // other peer has it, so that everything peer k sent before has been routed and whatever
    // that forwarded has arrived.
    MessageId settle(int k) {
        // Each call needs an unused id, because the router drops a request it has seen. The first
        // byte runs from 0xE0 to 0xFF and then wraps, so one test has 32 distinct markers; the
        // second value, 0xEE, keeps them apart from the ids the tests choose.
        MessageId marker = idOf(static_cast<uint8_t>(0xE0 + markers++), 0xEE);
        // A ttl of 2 is the smallest that works: the router lowers it to 1 and forwards it. With 1
        // it would be handled at 0 and never reach the other peers.
        send(k, request(marker, 2));
        bool done = stepUntil([&] {
            if (countId(handled, marker) != 1) return false;
            for (int j = 0; j < kPeers; ++j) {
                if (j != k && peers[static_cast<size_t>(j)] && countId(received(j), marker) != 1)
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(done) << "the router did not settle";
        return marker;
    }

    std::vector<Message>& received(int k) { return got[static_cast<size_t>(k)]; }

    // The tick of the route that link k keeps for the id; none when it keeps no such route.
    std::optional<uint32_t> routeTick(int k, const MessageId& id) {
        for (int s = 0; s < net->link(k).routeCapacity(); ++s) {
            if (net->link(k).route(s).id == id) return net->link(k).route(s).tick;
        }
        // An empty result keeps a missing route apart from one stored at tick 0.
        return std::nullopt;
    }

    ManualClock clock;
    NetStats stats;
    // The far ends count separately, so stats holds the router side's figures alone.
    NetStats peerStats;
    Random random;
    ListenSocket listener{test::freeLoopbackPort()};
    RowTable connections;
    ConnectionsTable shown{connections};
    // Declared after the clock, stats, random source and table it is given, so it is destroyed
    // before them.
    std::unique_ptr<PeerNetwork> net;
    std::vector<std::unique_ptr<PeerLink>> peers;
    std::vector<std::vector<Message>> got;
    std::vector<Message> handled;
    std::vector<BufferedSocket*> handledOn;
    std::function<void(const Message&, PeerNetwork&)> answer;
    int markers = 0;
};

TEST_F(Router, FloodsARequestToEveryOtherLinkWithItsTtlCapped) {
    // The incoming ttl of 200 must come out as 7, the same as an incoming 8 would, while hops
    // simply goes from 3 to 4.
    Message sentOut = request(idOf(1, 1), 200, 3);
    send(0, sentOut);
    ASSERT_TRUE(stepUntil([&] { return !received(1).empty() && !received(2).empty(); }));
    for (int k : {1, 2}) {
        const Message& m = received(k)[0];
        EXPECT_EQ(m.id, sentOut.id);
        EXPECT_EQ(m.ttl, 7);
        EXPECT_EQ(m.hops, 4);
        EXPECT_EQ(m.payload->bytes, sentOut.payload->bytes);
    }
    ASSERT_EQ(countId(handled, sentOut.id), 1);
    EXPECT_EQ(handled[0].ttl, 7);
    EXPECT_EQ(handled[0].hops, 4);
    EXPECT_EQ(handledOn[0], net->link(0).socket());
    EXPECT_EQ(net->findRoute(sentOut.id), Route::onLink(0));

    // Requests leave a link in queue order, so an echo to peer 0 would have arrived before this
    // marker.
    settle(1);
    EXPECT_EQ(countId(received(0), sentOut.id), 0);
}

TEST_F(Router, LowersTtlByOneAndForwardsOnlyWhatIsLeft) {
    struct Case {
        uint8_t ttl;
        uint8_t handledTtl;
        bool forwarded;
    };
    uint8_t n = 0;
    for (Case c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 1, true}, Case{8, 7, true},
                   Case{9, 7, true}, Case{255, 7, true}}) {
        SCOPED_TRACE(static_cast<int>(c.ttl));
        // A new id for each case, since a repeated one would be dropped as already seen.
        MessageId id = idOf(++n, 2);
        send(0, request(id, c.ttl, 10));
        // The settling request left after this one, so a forwarded copy arrived before it.
        settle(0);
        const Message* seen = findId(handled, id);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->ttl, c.handledTtl);
        EXPECT_EQ(seen->hops, 11);
        // The route is recorded even when the ttl is used up, so a reply can still find its way
        // back.
        EXPECT_TRUE(net->link(0).hasRoute(id));
        for (int k : {1, 2}) EXPECT_EQ(countId(received(k), id), c.forwarded ? 1 : 0);
    }
}

TEST_F(Router, DropsRequestsItHasSeenOrSentWithoutATrace) {
    MessageId seen = idOf(3, 3);
    send(0, request(seen, 5));
    settle(0);
    Message own = makeMessage(kPing);
    // Fills in own.id, which is why the id is read only after this call.
    net->sendMessage(own, PeerNetwork::kMaxTtl);
    ASSERT_TRUE(stepUntil([&] {
        return countId(received(0), own.id) + countId(received(1), own.id) +
                   countId(received(2), own.id) ==
               3;
    }));

    // The repeats cover three ways back: over another link, over the original link, and the node's
    // own request returning to it.
    send(1, request(seen, 5));
    send(0, request(seen, 5));
    send(2, request(own.id, 5));
    // Every peer sent a repeat, so each one's traffic has to be flushed through before counting.
    for (int k = 0; k < kPeers; ++k) settle(k);

    EXPECT_EQ(countId(handled, seen), 1);
    EXPECT_EQ(countId(handled, own.id), 0);
    EXPECT_EQ(countId(received(1), seen), 1);
    EXPECT_EQ(countId(received(2), seen), 1);
    EXPECT_EQ(countId(received(0), seen), 0);
    // A repeated request is normal in a flood and counts neither as a route error nor as a drop.
    EXPECT_EQ(net->routeErrors(), 0);
    EXPECT_EQ(stats.dropped, 0);
}

TEST_F(Router, SendsAReplyBackAlongTheLinkItsRequestCameBy) {
    MessageId asked = idOf(4, 4);
    send(2, request(asked, 5));
    settle(2);
    // Moves time on so that a refreshed route tick differs from the one stored with the request.
    clock.advance(750);
    send(0, reply(asked, 5, 2));
    ASSERT_TRUE(stepUntil([&] { return countId(received(2), asked) == 1; }));
    const Message* back = findId(received(2), asked);
    EXPECT_EQ(back->function, kPingReply);
    // Unlike a flooded request, a relayed reply keeps its ttl and hops as they came.
    EXPECT_EQ(back->ttl, 5);
    EXPECT_EQ(back->hops, 2);
    EXPECT_EQ(back->payload->bytes, std::vector<uint8_t>(14, 0x5A));

    EXPECT_EQ(routeTick(2, asked), clock.tickCount()) << "the route used is refreshed";
    settle(0);
    EXPECT_EQ(countId(handled, asked), 1);  // the request only; the reply was not ours
    // This one is the flooded request; the reply went to peer 2 alone.
    EXPECT_EQ(countId(received(1), asked), 1);
}

TEST_F(Router, HandlersAnswerOnTheLinkTheRequestCameBy) {
    answer = [](const Message& m, PeerNetwork& network) {
        if (m.function != kSearchRequest) return;
        Message out = makeMessage(kSearchReply, std::make_shared<Payload>(3));
        // The copied id is what leads the reply to its link, so the route must already be recorded
        // when the handler runs.
        out.id = m.id;
        network.sendMessage(out, PeerNetwork::kMaxTtl);
    };
    MessageId asked = idOf(5, 5);
    send(1, request(asked, 3));
    ASSERT_TRUE(stepUntil([&] { return received(1).size() == 1; }));
    EXPECT_EQ(received(1)[0].function, kSearchReply);
    EXPECT_EQ(received(1)[0].id, asked);
    // The reply starts with the ttl given to sendMessage, not with what was left of the request's
    // 3.
    EXPECT_EQ(received(1)[0].ttl, 8);
    EXPECT_EQ(received(1)[0].hops, 0);

    // A reply this node sends later marks the route as just used, as a relayed one does.
    clock.advance(750);
    Message later = makeMessage(kSearchReply, std::make_shared<Payload>(3));
    later.id = asked;
    net->sendMessage(later, 8);
    EXPECT_EQ(routeTick(1, asked), clock.tickCount());
    ASSERT_TRUE(stepUntil([&] { return received(1).size() == 2; }));
}

TEST_F(Router, RepliesToOwnRequestsGoToTheHandlersEvenWhenALinkKnowsTheId) {
    Message ping = makeMessage(kPing);
    net->sendMessage(ping, PeerNetwork::kMaxTtl);
    EXPECT_EQ(net->findRoute(ping.id), Route::local());
    // Puts the id in both places. The node's own routes must win, or the reply would be relayed to
    // peer 1 and never handled.
    net->link(1).recordRoute(ping.id);
    clock.advance(300);
    send(0, reply(ping.id, 6, 1));
    ASSERT_TRUE(stepUntil([&] { return countId(handled, ping.id) == 1; }));
    EXPECT_EQ(findId(handled, ping.id)->function, kPingReply);
    EXPECT_EQ(handledOn.back(), net->link(0).socket());
    // The Ping was the first own request, so its route sits in slot 0; its tick shows the refresh
    // after the 300 advance.
    EXPECT_EQ(net->localRoutes().route(0).tick, clock.tickCount());
    settle(0);
    EXPECT_EQ(countId(received(1), ping.id), 1);  // the Ping itself, no reply
}

TEST_F(Router, CountsRepliesWithoutARouteAsRouteErrors) {
    send(0, reply(idOf(6, 6), 5, 0));
    settle(0);
    EXPECT_EQ(net->routeErrors(), 1);

    Message stray = reply(idOf(7, 7), 0, 0);
    // A reply sent by this node without a known route counts just like one that arrives without
    // one.
    net->sendMessage(stray, PeerNetwork::kMaxTtl);
    EXPECT_EQ(net->routeErrors(), 2);

    Message ping = makeMessage(kPing);
    net->sendMessage(ping, PeerNetwork::kMaxTtl);
    // A reply to the node's own request has no link to go to: sending it is no route error, and
    // nothing is queued.
    Message toUs = reply(ping.id, 0, 0);
    int queuedBefore = net->link(0).acceptedCount();
    net->sendMessage(toUs, PeerNetwork::kMaxTtl);
    EXPECT_EQ(net->routeErrors(), 2);
    EXPECT_EQ(net->link(0).acceptedCount(), queuedBefore);
}

TEST_F(Router, OriginatedRequestsGoToEveryLinkUnderAFreshId) {
    // The zero id and the ttl of 0 are both replaced on sending: the id by a fresh one, the ttl by
    // the argument.
    Message first = request(MessageId{}, 0);
    Message second = request(MessageId{}, 0);
    net->sendMessage(first, PeerNetwork::kMaxTtl);
    net->sendMessage(second, PeerNetwork::kMaxTtl);
    EXPECT_FALSE(first.id.isZero());
    EXPECT_NE(first.id, second.id);
    ASSERT_TRUE(stepUntil([&] {
        return received(0).size() == 2 && received(1).size() == 2 && received(2).size() == 2;
    }));
    for (int k = 0; k < kPeers; ++k) {
        EXPECT_EQ(received(k)[0].id, first.id);
        EXPECT_EQ(received(k)[1].id, second.id);
        EXPECT_EQ(received(k)[0].ttl, 8);
        EXPECT_EQ(received(k)[0].hops, 0);
    }
}

TEST_F(Router, RefreshesTheInfoColumnEverySixSeconds) {
    int64_t start = clock.wallSeconds();
    send(0, request(idOf(8, 8), 4));
    settle(0);
    auto info = [&](int k) {
        return shown.cellText(shown.rowOf(net->link(k).socket()), ConnectionColumn::Info);
    };
    auto expected = [&](int k) {
        // The three figures are messages accepted for sending, received and dropped, in that
        // order.
        const PeerLink& l = net->link(k);
        return "Connected: " + std::to_string(l.acceptedCount()) + "," +
               std::to_string(l.receivedCount()) + "," + std::to_string(l.droppedCount());
    };
    clock.setWallSeconds(start + 5);
    net->pump();
    EXPECT_EQ(info(0), "");

    clock.setWallSeconds(start + 6);
    net->pump();
    // Link 0 received the request and the settling marker, while link 1 was queued a copy of both,
    // hence 0,2,0 and 2,0,0.
    EXPECT_EQ(info(0), "Connected: 0,2,0");
    EXPECT_EQ(info(1), "Connected: 2,0,0");
    EXPECT_EQ(info(2), expected(2));

    send(1, request(idOf(9, 9), 4));
    settle(1);
    // From here the local string hides the fixture's table of the same name; info was defined
    // earlier and still reads the table.
    std::string shown = info(1);
    clock.setWallSeconds(start + 11);
    net->pump();
    EXPECT_EQ(info(1), shown);
    // The counters have moved on but the text has not, since only five of the six seconds since
    // the last refresh are over.
    EXPECT_NE(info(1), expected(1));
    clock.setWallSeconds(start + 12);
    net->pump();
    EXPECT_EQ(info(1), expected(1));
}

TEST_F(Router, RetiresADeadLinkAndStillPumpsTheOthersInTheSameTick) {
    MessageId fromSecond = idOf(10, 1);
    MessageId fromThird = idOf(11, 1);
    // With a ttl of 1 the requests are handled but not forwarded.
    send(1, request(fromSecond, 1));
    send(2, request(fromThird, 1));
    for (int k : {1, 2}) {
        peers[static_cast<size_t>(k)]->service();
        ASSERT_TRUE(
            test::stepUntil([&] { peers[static_cast<size_t>(k)]->socket()->pump(); },
                            [&] {
                                // An empty send ring means the request has left the peer, so the
                                // single pump below can find it.
                                return peers[static_cast<size_t>(k)]->socket()->freeSpace() ==
                                       BufferedSocket::kRingSize;
                            }));
    }
    // Taken before the removal, because links 1 and 2 become 0 and 1 afterwards.
    BufferedSocket* second = net->link(1).socket();
    BufferedSocket* third = net->link(2).socket();
    peers[0].reset();  // the first peer hangs up

    net->pump();
    ASSERT_EQ(net->linkCount(), 2);
    EXPECT_EQ(net->link(0).socket(), second);
    EXPECT_EQ(net->link(1).socket(), third);
    ASSERT_EQ(connections.rowCount(), 2);
    EXPECT_EQ(shown.objectAt(0), second);
    EXPECT_EQ(shown.objectAt(1), third);
    // Removing link 0 in the middle of the round must not make the router skip the link that moves
    // into its place.
    EXPECT_EQ(countId(handled, fromSecond), 1);
    EXPECT_EQ(countId(handled, fromThird), 1);
}

class RouterBadLength : public Router, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RouterBadLength, ClosesOnlyTheLinkThatSentIt) {
    MessageHeader header;
    header.id = idOf(12, 12);
    header.function = kSearchReply;
    header.payloadLength = GetParam();
    MessageHeader::Bytes bytes = header.encode();
    // Writes to the socket directly, since the header announces a payload that is never sent.
    BufferedSocket& liar = *peers[1]->socket();
    ASSERT_EQ(liar.writeBytes(bytes.data(), MessageHeader::kSize), 0);
    BufferedSocket* near = net->link(1).socket();
    // The whole header must be in the router's ring first, as one pump has to both read and reject
    // it.
    ASSERT_TRUE(test::moveBytes(liar, *near, MessageHeader::kSize));

    net->pump();
    ASSERT_EQ(net->linkCount(), 2);
    EXPECT_EQ(connections.rowCount(), 2);
    // near serves only as a lookup key from here on; its link has been removed.
    EXPECT_EQ(shown.rowOf(near), -1);
    ASSERT_TRUE(
        test::stepUntil([&] { liar.pump(); }, [&] { return liar.state() == SocketState::Closed; }));

    // Lets step and settle pass over this peer. Peer 2 keeps its index although its link is now at
    // position 1.
    peers[1].reset();
    MessageId after = idOf(13, 13);
    send(0, request(after, 3));
    ASSERT_TRUE(stepUntil([&] { return countId(received(2), after) == 1; }));
}

// Two negative lengths and the first one above the limit; the limit itself is still admitted.
INSTANTIATE_TEST_SUITE_P(Lengths, RouterBadLength,
                         ::testing::Values(-1, INT32_MIN, PeerLink::kMaxPayloadLength + 1));

TEST(RouterAlone, AnOriginatedRequestWithNoLinksIsRecordedAndItsPayloadFreed) {
    ManualClock clock;
    NetStats stats;
    Random random;
    PeerNetwork net({}, stats, clock, random);
    Message search = makeMessage(kSearchRequest, encodeSearchRequest({0, "blues"}));
    std::weak_ptr<Payload> watch = search.payload;
    EXPECT_EQ(net.sendMessage(search, PeerNetwork::kMaxTtl), 0);
    // search is still in scope, so sendMessage itself must have released the message's hold on the
    // payload.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(search.id.isZero());
    EXPECT_TRUE(net.localRoutes().hasRoute(search.id));
    EXPECT_EQ(net.findRoute(search.id), Route::local());
    EXPECT_EQ(net.findRoute(idOf(1, 1)), Route::unknown());
    // Having no link to send on does not count as a drop.
    EXPECT_EQ(stats.dropped, 0);
}

TEST(RouterShutdown, ClosesEveryLink) {
    ManualClock clock;
    NetStats stats;
    Random random;
    ListenSocket listener(test::freeLoopbackPort());
    auto net = std::make_unique<PeerNetwork>(PeerNetwork::MessageCallback{}, stats, clock, random);
    std::vector<std::unique_ptr<BufferedSocket>> far;
    for (int k = 0; k < 2; ++k) {
        test::LoopbackPair pair = test::connectLoopbackPair(listener);
        ASSERT_TRUE(pair.server && pair.client);
        net->addLink(std::make_unique<PeerLink>(std::move(pair.server), stats, clock));
        far.push_back(std::move(pair.client));
    }
    // Destroying the router must close its sockets, which the far ends notice once they are
    // pumped.
    net.reset();
    for (auto& socket : far) {
        EXPECT_TRUE(test::stepUntil([&] { socket->pump(); },
                                    [&] { return socket->state() == SocketState::Closed; }));
    }
}

}  // namespace
}  // namespace skarvion
