// A chain of nodes in one process, ticked by hand: P1 - N1 - N2 - N3 - P3, where P1 and P3
// are far ends the test drives. Each node is ticked once, in chain order, and a request must
// then have left the chain: a node sends on what it relays in the tick in which it arrived,
// whether the link it goes to comes after or before the one it came in on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/message_id.h"
#include "net/buffered_socket.h"
#include "node/node.h"
#include "overlay/message.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "overlay/wire_fixtures.h"
#include "support/loopback.h"
#include "support/node_harness.h"
#include "support/wire_peer.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;
using test::WirePeer;

std::string loopbackHost(const TestNode& n) {
    return "127.0.0.1:" + std::to_string(n.port);
}

void tickOnce(TestNode& n) {
    n.node->tick();
    n.loop.runPosted();
}

class RelayChain : public ::testing::Test {
protected:
    void SetUp() override {
        n1 = &harness.add({{"keepupnet", "0"}});
        n2 = &harness.add({{"keepupnet", "1"}}, {loopbackHost(*n1)});
        ASSERT_TRUE(harness.tickUntil([&] { return links(*n2) == 1 && links(*n1) == 1; }));
        n3 = &harness.add({{"keepupnet", "1"}}, {loopbackHost(*n2)});
        ASSERT_TRUE(harness.tickUntil([&] { return links(*n3) == 1 && links(*n2) == 2; }));
        p1 = std::make_unique<WirePeer>(n1->port);
        ASSERT_TRUE(p1->handshake(harness));
        p3 = std::make_unique<WirePeer>(n3->port);
        ASSERT_TRUE(p3->handshake(harness));
        ASSERT_TRUE(harness.tickUntil([&] { return links(*n1) == 2 && links(*n3) == 2; }));
        // The pings the dialling nodes sent, and their replies, have run out.
        for (int i = 0; i < 20; ++i) {
            harness.tickAll();
            p1->step();
            p3->step();
        }
        while (p1->take()) {
        }
        while (p3->take()) {
        }
        // In N2 the link towards N1 came first, the one towards N3 second.
        ASSERT_EQ(n2->node->network().link(0).socket()->remotePort(), n1->port);
    }

    static int links(TestNode& n) { return n.node->network().linkCount(); }

    // Queues the message at a far end and sends it, so that it waits at the node.
    static void sendNow(WirePeer& peer, const Message& m) {
        peer.send(m);
        peer.step();  // written into the ring
        peer.step();  // sent
    }

    // What the far end holds now, without another tick of any node.
    static std::optional<Message> arrived(WirePeer& peer, const MessageId& id) {
        for (int i = 0; i < 200; ++i) {
            peer.step();
            while (auto m = peer.take()) {
                if (m->id == id) return m;
            }
        }
        return std::nullopt;
    }

    NodeHarness harness;
    TestNode* n1 = nullptr;
    TestNode* n2 = nullptr;
    TestNode* n3 = nullptr;
    std::unique_ptr<WirePeer> p1;
    std::unique_ptr<WirePeer> p3;
};

TEST_F(RelayChain, ARelayedRequestLeavesEachNodeInTheTickItArrivedInEitherDirection) {
    struct Case {
        const char* direction;
        bool fromP1;
    };
    uint8_t n = 0;
    for (Case c : {Case{"towards later links in N2", true}, Case{"towards earlier links", false}}) {
        SCOPED_TRACE(c.direction);
        Message request = test::messageOf(kSearchRequest, test::idOf(0x50 + ++n, 0x77), 7, 0,
                                          {0, 0, 'j', 'a', 'z', 'z', 0});
        sendNow(c.fromP1 ? *p1 : *p3, request);
        for (TestNode* node :
             c.fromP1 ? std::vector<TestNode*>{n1, n2, n3} : std::vector<TestNode*>{n3, n2, n1}) {
            tickOnce(*node);
        }
        std::optional<Message> out = arrived(c.fromP1 ? *p3 : *p1, request.id);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->hops, 3);
        EXPECT_EQ(out->ttl, 4);
    }
}

TEST_F(RelayChain, APingIsAnsweredInTheTickItArrives) {
    Message ping = test::messageOf(kPing, test::idOf(0x60, 0x61), 1, 0);
    sendNow(*p1, ping);
    tickOnce(*n1);
    std::optional<Message> reply = arrived(*p1, ping.id);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->function, kPingReply);
}

TEST_F(RelayChain, ALinkWhosePeerClosedWhileIdleIsRetiredInTheNextTick) {
    for (int i = 0; i < 5; ++i) tickOnce(*n3);
    p3.reset();
    tickOnce(*n3);
    EXPECT_EQ(links(*n3), 1);
}

}  // namespace
}  // namespace skarvion
