// The router with a readiness query: idle links are not stepped, a link with something to do
// is, and one whose peer closed while it sat idle is retired in the very next tick.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/random.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_readiness.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "overlay/wire_fixtures.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

class ReadyRouter : public ::testing::Test {
protected:
    static constexpr int kLinks = 12;

    void SetUp() override {
        net = std::make_unique<PeerNetwork>(
            [this](const Message& m, PeerNetwork&, BufferedSocket&) { handled.push_back(m); },
            stats, clock, random);
        net->setReadiness(&readiness);
        connections.addColumn("Host", 50000);
        connections.addColumn("Type", 20000);
        connections.addColumn("Info", 30000);
        for (int k = 0; k < kLinks; ++k) {
            test::LoopbackPair pair = test::connectLoopbackPair(listener);
            ASSERT_TRUE(pair.server && pair.client);
            BufferedSocket* raw = pair.server.get();
            net->addLink(std::make_unique<PeerLink>(std::move(pair.server), stats, clock));
            peers.push_back(std::make_unique<PeerLink>(std::move(pair.client), peerStats, clock));
            shown.insertRow(k, "127.0.0.1", raw);
        }
        net->setConnectionsTable(&connections);
        // The round the links joined in and the one after it step them anyway.
        tick();
        tick();
    }

    void tick() {
        readiness.poll();
        net->pump();
    }

    // Which links the last tick stepped, by position.
    std::vector<int> stepped() {
        std::vector<int> out;
        for (int k = 0; k < net->linkCount(); ++k) {
            if (net->link(k).routerMarks().stepped == lastStep(k)) continue;
            out.push_back(k);
        }
        return out;
    }
    uint32_t lastStep(int k) { return marks[static_cast<size_t>(k)]; }
    void remember() {
        marks.clear();
        for (int k = 0; k < net->linkCount(); ++k)
            marks.push_back(net->link(k).routerMarks().stepped);
    }

    // Writes a message at the far end of link k and sends it on its way.
    void sendFrom(int k, const Message& m) {
        PeerLink& peer = *peers[static_cast<size_t>(k)];
        ASSERT_EQ(peer.enqueue(m), 0);
        peer.service();
        ASSERT_TRUE(test::stepUntil(
            [&] { peer.socket()->pump(); },
            [&] { return peer.socket()->freeSpace() == BufferedSocket::kRingSize; }));
    }

    ManualClock clock;
    NetStats stats;
    NetStats peerStats;
    Random random;
    SocketReadiness readiness;
    ListenSocket listener{test::freeLoopbackPort()};
    RowTable connections;
    ConnectionsTable shown{connections};
    std::unique_ptr<PeerNetwork> net;
    std::vector<std::unique_ptr<PeerLink>> peers;
    std::vector<Message> handled;
    std::vector<uint32_t> marks;
};

TEST_F(ReadyRouter, StepsOnlyTheLinksWithSomethingToDo) {
    remember();
    tick();
    EXPECT_EQ(stepped(), std::vector<int>{});

    // A request on link 7 is routed and flooded; the other links send their copies in the
    // same tick without being pumped.
    remember();
    sendFrom(7, test::messageOf(kPing, test::idOf(1, 1), 3, 0));
    tick();
    EXPECT_EQ(stepped(), std::vector<int>{7});
    ASSERT_EQ(handled.size(), 1u);
    for (int k = 0; k < kLinks; ++k) {
        if (k == 7) continue;
        EXPECT_EQ(net->link(k).queueCount(), 0) << "link " << k;
        EXPECT_EQ(net->link(k).socket()->freeSpace(), BufferedSocket::kRingSize) << "link " << k;
    }
    remember();
    tick();
    EXPECT_EQ(stepped(), std::vector<int>{});
}

TEST_F(ReadyRouter, RetiresALinkClosedByItsPeerWhileIdleInTheNextTick) {
    for (int i = 0; i < 5; ++i) tick();
    BufferedSocket* closing = net->link(4).socket();
    peers[4].reset();
    tick();
    EXPECT_EQ(net->linkCount(), kLinks - 1);
    EXPECT_EQ(shown.rowOf(closing), -1);
    EXPECT_EQ(connections.rowCount(), kLinks - 1);
}

// The node's Remove command asks an idle link's socket to close; that needs a step although
// nothing arrives.
TEST_F(ReadyRouter, RetiresALinkAskedToCloseWhileIdle) {
    for (int i = 0; i < 5; ++i) tick();
    net->link(9).socket()->closeWhenSent();
    tick();
    EXPECT_EQ(net->linkCount(), kLinks - 1);
}

// Every six seconds every live link's Info is refreshed, the idle ones without a step.
TEST_F(ReadyRouter, RefreshesTheInfoOfIdleLinksWithoutSteppingThem) {
    sendFrom(2, test::messageOf(kPing, test::idOf(2, 2), 1, 0));
    tick();
    clock.advance(6000);
    remember();
    tick();
    EXPECT_EQ(stepped(), std::vector<int>{});
    for (int k = 0; k < kLinks; ++k) {
        int row = shown.rowOf(net->link(k).socket());
        ASSERT_GE(row, 0);
        EXPECT_EQ(shown.cellText(row, ConnectionColumn::Info),
                  k == 2 ? "Connected: 0,1,0" : "Connected: 0,0,0")
            << "link " << k;
    }
}

}  // namespace
}  // namespace skarvion
