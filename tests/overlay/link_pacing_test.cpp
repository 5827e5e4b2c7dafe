// How fast messages cross a node, seen from outside: searcher S - relay R - far ends P and Q
// that the test drives. Replies are never multiplied, so a burst of them crosses R whole and
// within a few ticks; requests are what floods multiply, so R still takes and sends at most
// one per tick on a link; replies that no route wants cost R a count and nothing else.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "node/node.h"
#include "overlay/message.h"
#include "overlay/payloads.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "overlay/wire_fixtures.h"
#include "support/node_harness.h"
#include "support/wire_peer.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;
using test::WirePeer;

int links(TestNode& n) {
    return n.node->network().linkCount();
}

void tickOnce(TestNode& n) {
    n.node->tick();
    n.loop.runPosted();
}

Message replyTo(const MessageId& id, int k) {
    SearchReplyRecord record;
    record.port = 6346;
    record.address = test::ipv4(10, 1, 2, 3);
    record.speed = 56;
    record.clientId = test::idOf(static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8));
    addHit(record.hits, k, "answer " + std::to_string(k) + ".mp3", "", 1000);
    Message reply = makeMessage(kSearchReply, encodeSearchReply(record));
    clearHits(record.hits);
    reply.id = id;
    reply.ttl = 8;
    return reply;
}

class LinkPacing : public ::testing::Test {
protected:
    void SetUp() override {
        r = &harness.add({{"keepupnet", "0"}});
        s = &harness.add({{"keepupnet", "1"}}, {"127.0.0.1:" + std::to_string(r->port)});
        ASSERT_TRUE(harness.tickUntil([&] { return links(*s) == 1 && links(*r) == 1; }));
        // S's Ping of its new link has run out: a far end reads its handshake's reply only when
        // nothing follows it in the same read.
        for (int i = 0; i < 30; ++i) harness.tickAll();
        p = std::make_unique<WirePeer>(r->port);
        ASSERT_TRUE(p->handshake(harness));
        q = std::make_unique<WirePeer>(r->port);
        ASSERT_TRUE(q->handshake(harness));
        ASSERT_TRUE(harness.tickUntil([&] { return links(*r) == 3; }));
        // The Pings of the new links, and their replies, have run out.
        for (int i = 0; i < 30; ++i) {
            harness.tickAll();
            p->step();
            q->step();
        }
        while (p->take()) {
        }
        while (q->take()) {
        }
    }

    // Sends the messages from a far end as fast as its socket takes them (its own link
    // writes one per step), without a tick of any node.
    static void pour(WirePeer& peer, const std::vector<Message>& messages) {
        for (const Message& m : messages) {
            peer.send(m);
            peer.step();
        }
        for (int i = 0; i < 100; ++i) peer.step();
    }

    NodeHarness harness;
    TestNode* r = nullptr;
    TestNode* s = nullptr;
    std::unique_ptr<WirePeer> p;
    std::unique_ptr<WirePeer> q;
};

TEST_F(LinkPacing, ABurstOfFiveHundredRepliesCrossesARelayWhole) {
    ASSERT_EQ(s->node->search("answer"), SearchCommands::SearchStart::Sent);
    std::optional<Message> request = p->receive(harness, kSearchRequest);
    ASSERT_TRUE(request.has_value());

    constexpr int kReplies = 500;
    std::vector<Message> replies;
    for (int k = 0; k < kReplies; ++k) replies.push_back(replyTo(request->id, k));
    pour(*p, replies);
    const int32_t droppedBefore = r->node->stats().dropped;

    // One a tick through R's link to S would take 500 ticks; the ring takes dozens at once.
    int ticks = 0;
    const RowTable& results = s->node->tables().results;
    EXPECT_TRUE(harness.tickUntil(
        [&] {
            ++ticks;
            p->step();
            return results.rowCount() == kReplies;
        },
        100))
        << results.rowCount() << " of " << kReplies << " after " << ticks << " ticks";
    EXPECT_EQ(r->node->stats().dropped, droppedBefore);
    std::set<std::string> names;
    for (int row = 0; row < results.rowCount(); ++row) names.insert(results.cell(row, 0));
    EXPECT_EQ(names.size(), static_cast<size_t>(kReplies));
}

TEST_F(LinkPacing, AFloodOfRequestsThroughOneLinkLeavesAtOnePerTick) {
    constexpr int kRequests = 200;
    std::vector<Message> requests;
    for (int k = 0; k < kRequests; ++k) {
        requests.push_back(test::messageOf(
            kSearchRequest, test::idOf(static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8) + 1),
            7, 0, {0, 0, 'z', 'z', 0}));
    }
    pour(*p, requests);

    auto received = [&] {
        int32_t sum = 0;
        for (int i = 0; i < links(*r); ++i) sum += r->node->network().link(i).receivedCount();
        return sum;
    };
    const int32_t receivedBefore = received();
    // R alone ticks; after each tick Q may hold no more requests than R has had ticks.
    int arrived = 0;
    constexpr int kTicks = 60;
    for (int tick = 1; tick <= kTicks; ++tick) {
        tickOnce(*r);
        for (int i = 0; i < 20; ++i) {
            q->step();
            while (std::optional<Message> m = q->take()) {
                if (m->function == kSearchRequest) ++arrived;
            }
        }
        ASSERT_LE(arrived, tick) << "after tick " << tick;
    }
    // R took them one a tick too, and kept the pace: nearly one a tick went on.
    EXPECT_LE(received() - receivedBefore, kTicks);
    EXPECT_GE(arrived, kTicks - 5);
}

TEST_F(LinkPacing, RepliesWithoutARouteAreCountedAndGoNowhere) {
    constexpr int kReplies = 300;
    std::vector<Message> replies;
    for (int k = 0; k < kReplies; ++k) {
        replies.push_back(
            replyTo(test::idOf(static_cast<uint8_t>(k), 0xD0 + static_cast<uint8_t>(k >> 8)), k));
    }
    pour(*p, replies);
    const int32_t errorsBefore = r->node->network().routeErrors();
    const int32_t droppedBefore = r->node->stats().dropped;
    ASSERT_TRUE(harness.tickUntil(
        [&] { return r->node->network().routeErrors() - errorsBefore == kReplies; }, 200));
    for (int i = 0; i < 20; ++i) {
        harness.tickAll();
        q->step();
    }
    EXPECT_FALSE(q->take().has_value());
    EXPECT_EQ(s->node->tables().results.rowCount(), 0);
    EXPECT_EQ(r->node->stats().dropped, droppedBefore);
    for (int i = 0; i < links(*r); ++i) EXPECT_EQ(r->node->network().link(i).queueCount(), 0);
}

}  // namespace
}  // namespace skarvion
