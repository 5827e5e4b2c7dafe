// Nodes in one process finding each other over loopback from their host files.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/node.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/host_catcher.h"
#include "overlay/peer_network.h"
#include "peers/outgoing_handshakes.h"
#include "support/loopback.h"
#include "support/node_harness.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

bool catcherHolds(TestNode& n, const std::string& host) {
    RowTable& t = n.node->tables().hostCatcher;
    for (int r = 0; r < t.rowCount(); ++r) {
        if (t.cell(r, 0) == host) return true;
    }
    return false;
}

std::string loopback(const TestNode& n) {
    return "127.0.0.1:" + std::to_string(n.port);
}

TEST(NetworkJoin, ThreeNodesReachTheirTargetsPingAndLearnHostsFromReplies) {
    NodeHarness harness;
    TestNode& c = harness.prepare({{"keepupnet", "0"}});
    TestNode& b = harness.prepare({{"keepupnet", "1"}}, {loopback(c)});
    TestNode& a = harness.prepare({{"keepupnet", "1"}}, {loopback(b)});
    harness.start(c);
    harness.start(b);
    harness.start(a);

    ASSERT_TRUE(harness.tickUntil([&] {
        return a.node->network().linkCount() == 1 && b.node->network().linkCount() == 2 &&
               c.node->network().linkCount() == 1;
    }));
    // Each side shows the link: outgoing with the peer's address and port, incoming bare.
    RowTable& bRows = b.node->tables().connections;
    ASSERT_EQ(bRows.rowCount(), 2);
    std::vector<std::string> types = {bRows.cell(0, 1), bRows.cell(1, 1)};
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"Incoming", "Outgoing"}));
    EXPECT_EQ(a.node->tables().connections.cell(0, 0), loopback(b));
    EXPECT_EQ(a.node->tables().connections.cell(0, 1), "Outgoing");

    // A's Ping crosses B to C; C's reply names a host A does not know yet. B's own reply
    // names a host A is connected to, which stays out of the catcher.
    a.node->startPing();
    ASSERT_TRUE(harness.tickUntil([&] { return catcherHolds(a, loopback(c)); }));
    EXPECT_TRUE(harness.tickUntil([&] { return a.node->stats().pingedHosts == 2; }));
    EXPECT_FALSE(catcherHolds(a, loopback(b)));
    EXPECT_NE(a.node->statusText().find("pinged hosts: 2"), std::string::npos);
    EXPECT_NE(a.node->statusText().find("netcon: 1"), std::string::npos);

    // The hosts connected at shutdown come first in the host file.
    a.stop();
    EXPECT_EQ(a.profile.read("skarvion.net").rfind(loopback(b) + "\n", 0), 0u);
}

TEST(NetworkJoin, APeerThatAnswersSomethingElseIsShownAsNotSkarvion) {
    NodeHarness harness;
    TestNode& n = harness.add();
    // A plain listener that answers the handshake with the wrong words.
    uint16_t port = test::freeLoopbackPort();
    ListenSocket fake(port);
    n.node->outgoing().startOutgoing("127.0.0.1", port);
    std::unique_ptr<BufferedSocket> accepted;
    ASSERT_TRUE(harness.tickUntil([&] { return (accepted = fake.accept()) != nullptr; }));
    accepted->writeText("skarvion ok\n\n");
    ASSERT_TRUE(harness.tickUntil([&] {
        accepted->pump(-1);
        return n.node->outgoing().pendingCount() == 0;
    }));
    RowTable& rows = n.node->tables().connections;
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.cell(0, 2), "Not Skarvion");
    EXPECT_EQ(rows.userPointer(0), 0u);
    EXPECT_EQ(n.node->network().linkCount(), 0);
}

TEST(NetworkJoin, UnrecognisedAndOverlongFirstLinesAreDropped) {
    NodeHarness harness;
    TestNode& n = harness.add();
    const std::string lines[] = {"skarvion connect/0.4\n\n", "SKARVION CONNECT/0.5\n\n",
                                 "get /x HTTP/1.0\n\n", std::string(600, 'S') + "\n\n"};
    for (const std::string& text : lines) {
        BufferedSocket client("127.0.0.1", n.port, nullptr);
        client.writeText(text);
        bool closed = harness.tickUntil([&] {
            PumpResult r = client.pump(-1);
            return r == PumpResult::Closed || r == PumpResult::Failed;
        });
        EXPECT_TRUE(closed) << text.substr(0, 30);
        EXPECT_EQ(client.available(), 0) << "nothing is answered";
        EXPECT_EQ(n.node->network().linkCount(), 0);
        EXPECT_EQ(n.node->tables().connections.rowCount(), 0);
    }
}

TEST(NetworkJoin, AHandshakeIsAnsweredOnlyOnceBothLinesHaveArrived) {
    NodeHarness harness;
    TestNode& n = harness.add();
    BufferedSocket client("127.0.0.1", n.port, nullptr);
    client.writeText("SKARVION CONNECT/0.4\n");
    for (int i = 0; i < 50; ++i) {
        harness.tickAll();
        client.pump(-1);
    }
    EXPECT_EQ(client.available(), 0);
    EXPECT_EQ(n.node->network().linkCount(), 0);
    client.writeText("\n");
    ASSERT_TRUE(harness.tickUntil([&] {
        client.pump(-1);
        return client.available() >= 13;
    }));
    char reply[14] = {};
    client.readBytes(reply, 13);
    EXPECT_EQ(std::string(reply, 13), "SKARVION OK\n\n");
    RowTable& rows = n.node->tables().connections;
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.cell(0, 0), "127.0.0.1");
    EXPECT_EQ(rows.cell(0, 1), "Incoming");
    EXPECT_EQ(rows.cell(0, 2), "Connected");
}

}  // namespace
}  // namespace skarvion
