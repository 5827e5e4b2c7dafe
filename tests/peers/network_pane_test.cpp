#include "ui/panes/network_pane.h"

#include <gtest/gtest.h>

#include "node/node.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/host_catcher.h"
#include "overlay/peer_network.h"
#include "peers/outgoing_handshakes.h"
#include "support/loopback.h"
#include "support/node_harness.h"
#include "support/wire_peer.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

std::vector<std::string> column(const RowTable& table, int c) {
    std::vector<std::string> out;
    for (int r = 0; r < table.rowCount(); ++r) out.push_back(table.cell(r, c));
    return out;
}

class NetworkPaneTest : public ::testing::Test {
protected:
    NodeHarness harness;
    TestNode& n = harness.add(
        {}, {"a.invalid:1", "b.invalid:2", "c.invalid:3", "d.invalid:4", "e.invalid:5"});
    ui::MemoryDialog& pane = n.dialog(NetworkPane::kResource);
    RowTable& connections = n.node->tables().connections;
    RowTable& catcher = n.node->tables().hostCatcher;
};

TEST_F(NetworkPaneTest, AddDialsTheTypedHostOrNothing) {
    struct Case {
        const char* typed;
        const char* row;  // nullptr: nothing dialled
    };
    const Case cases[] = {
        {"peer.invalid", "peer.invalid:6346"},
        {"peer.invalid:40000", "peer.invalid:40000"},
        {"peer.invalid:abc", nullptr},
        {"peer.invalid:0", nullptr},
        // Ports no socket has, which 16 bits would have made 0, 4464 and 65535.
        {"peer.invalid:65536", nullptr},
        {"peer.invalid:70000", nullptr},
        {"peer.invalid:-1", nullptr},
        {"peer.invalid:65535", "peer.invalid:65535"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        connections.deleteAllRows();
        pane.type(NetworkPane::kHostEdit, c.typed);
        pane.click(NetworkPane::kAdd);
        if (c.row) {
            ASSERT_EQ(connections.rowCount(), 1) << c.typed;
            EXPECT_EQ(column(connections, 0)[0], c.row);
            EXPECT_EQ(connections.cell(0, 1), "Outgoing");
            EXPECT_EQ(connections.cell(0, 2), "Connecting");
        } else {
            EXPECT_EQ(connections.rowCount(), 0) << c.typed;
        }
        EXPECT_EQ(pane.text(NetworkPane::kHostEdit), c.typed) << "the box keeps its text";
    }
}

TEST_F(NetworkPaneTest, ConnectDialsEverySelectedHostInRowOrderAndTakesThemOut) {
    pane.selectRows(NetworkPane::kCatcher, {0, 2, 3});
    pane.click(NetworkPane::kConnect);
    // New connection rows go on top, so the first one dialled ends up lowest.
    EXPECT_EQ(column(connections, 0),
              (std::vector<std::string>{"d.invalid:4", "c.invalid:3", "a.invalid:1"}));
    EXPECT_EQ(column(catcher, 0), (std::vector<std::string>{"b.invalid:2", "e.invalid:5"}));
    EXPECT_EQ(n.node->outgoing().pendingCount(), 3);
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 2);
}

// A catcher row whose port no socket has is taken out and not dialled, nor put back to be
// tried again.
TEST_F(NetworkPaneTest, ConnectDialsNoPortOutsideTheSixteenBits) {
    const uint16_t port = test::freeLoopbackPort();
    ListenSocket listener(port);
    ASSERT_TRUE(listener.isListening());
    catcher.deleteAllRows();
    n.node->hostCatcher().putBack("127.0.0.1:" + std::to_string(port + 65536), false);
    ASSERT_EQ(catcher.rowCount(), 1);
    pane.selectRows(NetworkPane::kCatcher, {0});
    pane.click(NetworkPane::kConnect);
    EXPECT_EQ(connections.rowCount(), 0);
    EXPECT_EQ(n.node->outgoing().pendingCount(), 0);
    for (int tick = 0; tick < 20; ++tick) harness.tickAll();
    EXPECT_EQ(listener.accept(), nullptr);
    EXPECT_EQ(catcher.rowCount(), 0);
}

TEST_F(NetworkPaneTest, DoubleClickConnectsTheSelectionAndNothingWithoutOne) {
    pane.doubleClick(NetworkPane::kCatcher);
    EXPECT_EQ(connections.rowCount(), 0);
    pane.selectRows(NetworkPane::kCatcher, {1});
    pane.doubleClick(NetworkPane::kCatcher);
    EXPECT_EQ(column(connections, 0), (std::vector<std::string>{"b.invalid:2"}));
}

TEST_F(NetworkPaneTest, RemoveAndClearTakeHostsOutOfTheCatcher) {
    pane.selectRows(NetworkPane::kCatcher, {0, 4});
    pane.click(NetworkPane::kRemoveHost);
    EXPECT_EQ(column(catcher, 0),
              (std::vector<std::string>{"b.invalid:2", "c.invalid:3", "d.invalid:4"}));
    pane.click(NetworkPane::kClear);
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 0);
}

TEST_F(NetworkPaneTest, RemovingAPendingConnectionDeletesItsRowAndTheNextStepDropsIt) {
    // A listener that never accepts: the connection comes up and the handshake waits.
    uint16_t silent = test::freeLoopbackPort();
    ListenSocket listener(silent);
    pane.type(NetworkPane::kHostEdit, "127.0.0.1:" + std::to_string(silent));
    pane.click(NetworkPane::kAdd);
    harness.tickAll();
    ASSERT_EQ(n.node->outgoing().pendingCount(), 1);
    pane.selectRows(NetworkPane::kConnections, {0});
    pane.click(NetworkPane::kRemoveConnection);
    EXPECT_EQ(connections.rowCount(), 0);
    EXPECT_TRUE(harness.tickUntil([&] { return n.node->outgoing().pendingCount() == 0; }, 50));
}

TEST_F(NetworkPaneTest, GetMoreStartsAPingAtOnce) {
    n.node->stats().pingedHosts = 3;
    pane.click(NetworkPane::kGetMore);
    EXPECT_EQ(n.node->stats().pingedHosts, 0);
    EXPECT_FALSE(n.node->stats().pingId.isZero());
    const std::string& report = n.node->statusText();
    EXPECT_TRUE(report.ends_with("\r\n 0ms 0ms 0ms")) << report;
}

TEST_F(NetworkPaneTest, TheKeepUpTargetFollowsTheBoxAndIsStored) {
    pane.type(NetworkPane::kKeepUp, "7");
    EXPECT_EQ(n.node->runtime().keepUpTarget, 7);
    pane.type(NetworkPane::kKeepUp, "");
    EXPECT_EQ(n.node->runtime().keepUpTarget, 7);
    pane.type(NetworkPane::kKeepUp, "0");
    EXPECT_EQ(n.node->runtime().keepUpTarget, 0);
    // The harness wrote keepupnet=0 itself: only a stored change shows a 5.
    pane.type(NetworkPane::kKeepUp, "5");
    n.stop();
    EXPECT_NE(n.profile.read("Skarvion.ini").find("keepupnet=5"), std::string::npos);
}

// Catcher hosts that accept the connection but never answer: each handshake stays pending.
class KeepUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            uint16_t port = test::freeLoopbackPort();
            silent.push_back(std::make_unique<ListenSocket>(port));
            hosts.push_back("127.0.0.1:" + std::to_string(port));
        }
    }
    NodeHarness harness;
    std::vector<std::unique_ptr<ListenSocket>> silent;
    std::vector<std::string> hosts;
};

TEST_F(KeepUpTest, DialsOnePerTickUntilLinksAndPendingReachTheTarget) {
    TestNode& n = harness.add({{"keepupnet", "2"}}, hosts);
    harness.tickAll();
    EXPECT_EQ(n.node->outgoing().pendingCount(), 1);
    for (int i = 0; i < 20; ++i) harness.tickAll();
    EXPECT_EQ(n.node->outgoing().pendingCount(), 2) << "pending handshakes count as connections";
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 3);
}

TEST_F(KeepUpTest, NeverDialsWithATargetOfZeroOrAnEmptyCatcher) {
    TestNode& off = harness.add({{"keepupnet", "0"}}, hosts);
    TestNode& empty = harness.add({{"keepupnet", "4"}}, {});
    empty.node->tables().hostCatcher.deleteAllRows();
    for (int i = 0; i < 10; ++i) harness.tickAll();
    EXPECT_EQ(off.node->outgoing().pendingCount(), 0);
    EXPECT_EQ(empty.node->outgoing().pendingCount(), 0);
    EXPECT_EQ(off.node->hostCatcher().hostCount(), 5);
}

TEST_F(KeepUpTest, AHostAlreadyShownIsLeftInTheCatcher) {
    // Four rows naming one host (so no default endpoint is added): once it is dialled, every
    // draw finds it in the connections table.
    TestNode& n = harness.add({{"keepupnet", "3"}}, {hosts[0], hosts[0], hosts[0], hosts[0]});
    harness.tickAll();
    ASSERT_EQ(n.node->outgoing().pendingCount(), 1);
    for (int i = 0; i < 20; ++i) harness.tickAll();
    EXPECT_EQ(n.node->outgoing().pendingCount(), 1);
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 3);

    // An incoming link shows the bare address, which blocks that address on every port: the
    // catcher's hosts all listen on 127.0.0.1, where the link comes from.
    TestNode& m = harness.add({}, hosts);
    test::WirePeer peer(m.port);
    ASSERT_TRUE(peer.handshake(harness));
    ASSERT_EQ(m.node->tables().connections.cell(0, 0), "127.0.0.1");
    m.dialog(NetworkPane::kResource).type(NetworkPane::kKeepUp, "3");
    for (int i = 0; i < 20; ++i) harness.tickAll();
    EXPECT_EQ(m.node->outgoing().pendingCount(), 0);
    EXPECT_EQ(m.node->hostCatcher().hostCount(), 5);
}

TEST_F(KeepUpTest, EstablishedLinksCountTowardsTheTarget) {
    // The links are outgoing, so that their rows (address and port) do not block the catcher
    // hosts, which all share the loopback address.
    TestNode& n = harness.add({}, hosts);
    auto dial = [&] {
        TestNode& peer = harness.add();
        n.node->outgoing().startOutgoing("127.0.0.1", peer.port);
    };
    for (int i = 0; i < 3; ++i) dial();
    ASSERT_TRUE(harness.tickUntil([&] { return n.node->network().linkCount() == 3; }));
    ui::MemoryDialog& pane = n.dialog(NetworkPane::kResource);

    // Three links and a target of four: one more, and no second while it is pending.
    pane.type(NetworkPane::kKeepUp, "4");
    for (int i = 0; i < 20; ++i) harness.tickAll();
    EXPECT_EQ(n.node->outgoing().pendingCount(), 1);
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 4);

    // Four links and a target of four: nothing at all.
    pane.type(NetworkPane::kKeepUp, "0");
    RowTable& rows = n.node->tables().connections;
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (rows.cell(r, 2) == "Connecting") pane.selectRows(NetworkPane::kConnections, {r});
    }
    pane.click(NetworkPane::kRemoveConnection);
    dial();
    ASSERT_TRUE(harness.tickUntil([&] {
        return n.node->network().linkCount() == 4 && n.node->outgoing().pendingCount() == 0;
    }));
    pane.type(NetworkPane::kKeepUp, "4");
    for (int i = 0; i < 20; ++i) harness.tickAll();
    EXPECT_EQ(n.node->outgoing().pendingCount(), 0);
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 4);
}

}  // namespace
}  // namespace skarvion
