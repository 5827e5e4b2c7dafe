// Nodes in one process finding each other over loopback from their host files.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/object_table.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "node/node.h"
#include "overlay/host_catcher.h"
#include "overlay/message.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "overlay/wire_fixtures.h"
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
    // A counts one answer per address, and on loopback every node has the same one: C names
    // another address of the loopback network in its replies.
    const uint32_t cAddress = net::parseDottedAddress("127.0.0.2");
    TestNode& c =
        harness.prepare({{"keepupnet", "0"},
                         {"forceip", "1"},
                         {"forceip_addr", std::to_string(static_cast<int32_t>(cAddress))}});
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
    const std::string cHost = "127.0.0.2:" + std::to_string(c.port);
    ASSERT_TRUE(harness.tickUntil([&] { return catcherHolds(a, cHost); }));
    EXPECT_TRUE(harness.tickUntil([&] { return a.node->stats().pingedHosts == 2; }));
    EXPECT_FALSE(catcherHolds(a, loopback(b)));
    EXPECT_NE(a.node->statusText().find("pinged hosts: 2"), std::string::npos);
    EXPECT_NE(a.node->statusText().find("netcon: 1"), std::string::npos);

    // The hosts connected at shutdown come first in the host file.
    a.stop();
    EXPECT_EQ(a.profile.read("skarvion.net").rfind(loopback(b) + "\n", 0), 0u);
}

// A peer of our own making: it accepts the node's connection and answers with `reply`.
struct FakePeer {
    uint16_t port = test::freeLoopbackPort();
    ListenSocket listener{port};
    std::unique_ptr<BufferedSocket> accepted;

    // Ticks until the node's connection has arrived and its handshake has been read.
    bool accept(NodeHarness& harness) {
        return harness.tickUntil([&] {
            if (!accepted) accepted = listener.accept();
            if (accepted) accepted->pump(-1);
            return accepted && accepted->countLines() >= 2;
        });
    }
};

TEST(NetworkJoin, TheReplyLineDecidesBetweenALinkAndNotSkarvion) {
    enum class Outcome { Link, NotSkarvion, Gone };
    struct Case {
        std::string reply;  // empty: the peer hangs up without one
        Outcome outcome;
    };
    const Case cases[] = {
        {"SKARVION OK\n\n", Outcome::Link},
        {"SKARVION OK\r\n\r\n", Outcome::Link},
        {"SKARVION OK\n", Outcome::Link},  // the second line need not have come yet
        {"skarvion ok\n\n", Outcome::NotSkarvion},
        {"SKARVION OK \n\n", Outcome::NotSkarvion},
        {"SKARVION OK/0.4\n\n", Outcome::NotSkarvion},
        {std::string(600, 'S') + "\n\n", Outcome::NotSkarvion},
        // Not the same line, though it reads the same up to its NUL.
        {std::string("SKARVION OK\0x\n\n", 16), Outcome::NotSkarvion},
        // The row of a connection that ends before its reply goes with it (it would show,
        // and hand Remove, a socket that no longer exists).
        {"", Outcome::Gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 20));
        NodeHarness harness;
        TestNode& n = harness.add();
        FakePeer fake;
        n.node->outgoing().startOutgoing("127.0.0.1", fake.port);
        ASSERT_TRUE(fake.accept(harness));
        char line[600];
        ASSERT_EQ(fake.accepted->readLine(line, 512), 0);
        EXPECT_STREQ(line, "SKARVION CONNECT/0.4");
        if (c.reply.empty()) {
            fake.accepted.reset();
        } else {
            fake.accepted->writeText(c.reply);
        }
        ASSERT_TRUE(harness.tickUntil([&] {
            if (fake.accepted) fake.accepted->pump(-1);
            return n.node->outgoing().pendingCount() == 0;
        }));
        RowTable& rows = n.node->tables().connections;
        EXPECT_EQ(n.node->network().linkCount(), c.outcome == Outcome::Link ? 1 : 0);
        if (c.outcome == Outcome::Gone) {
            EXPECT_EQ(rows.rowCount(), 0);
            continue;
        }
        ASSERT_EQ(rows.rowCount(), 1);
        EXPECT_EQ(rows.cell(0, 2), c.outcome == Outcome::Link ? "Connected" : "Not Skarvion");
        EXPECT_EQ(rows.userPointer(0) != 0, c.outcome == Outcome::Link);
    }
}

// The reply may reach the node in two reads cut anywhere. Wherever the cut falls, the message
// after the reply is read from its first byte: the line ends still owed are taken off when
// they come, and nothing else is, though the message's id begins with the same bytes.
TEST(NetworkJoin, AReplyCutAnywhereLeavesTheMessageAfterItWhole) {
    enum class Column { Host, Type, Info };
    for (const std::string reply : {"SKARVION OK\n\n", "SKARVION OK\r\n\r\n"}) {
        for (const std::string idStart : {"\n\r", "\r\n"}) {
            Message ping = makeMessage(kPing);
            ping.id = test::idOf(0, 0x5A);
            ping.ttl = 1;
            std::copy(idStart.begin(), idStart.end(), ping.id.bytes.begin());
            std::vector<uint8_t> bytes(reply.begin(), reply.end());
            const MessageHeader::Bytes header = MessageHeader::of(ping).encode();
            bytes.insert(bytes.end(), header.begin(), header.end());
            for (size_t cut = 1; cut <= reply.size(); ++cut) {
                SCOPED_TRACE(::testing::PrintToString(reply) + " id " +
                             ::testing::PrintToString(idStart) + " cut after " +
                             std::to_string(cut));
                NodeHarness harness;
                TestNode& n = harness.add();
                FakePeer fake;
                n.node->outgoing().startOutgoing("127.0.0.1", fake.port);
                ASSERT_TRUE(fake.accept(harness));
                char line[513];
                fake.accepted->readLine(line, 512);
                fake.accepted->readLine(line, 512);
                BufferedSocket* nodeEnd =
                    ObjectTable<BufferedSocket, Column>(n.node->tables().connections).objectAt(0);

                // The first piece is in before the second leaves: all of it waits in the
                // handshake's ring, or its complete OK line has made the link.
                fake.accepted->writeBytes(bytes.data(), static_cast<int>(cut));
                ASSERT_TRUE(harness.tickUntil([&] {
                    fake.accepted->pump(-1);
                    return n.node->outgoing().pendingCount() == 0 ||
                           nodeEnd->available() == static_cast<int>(cut);
                }));
                fake.accepted->writeBytes(bytes.data() + cut, static_cast<int>(bytes.size() - cut));

                NetStats stats;
                SystemClock clock;
                PeerLink far(std::move(fake.accepted), stats, clock);
                bool answered = harness.tickUntil(
                    [&] {
                        far.socket()->pump(-1);
                        far.service();
                        Message got;
                        while (far.takeMessage(got) == 0) {
                            if (got.function == kPingReply && got.id == ping.id) return true;
                            far.service();
                        }
                        return false;
                    },
                    500);
                EXPECT_TRUE(answered) << "the Ping after the reply was not read as sent";
                EXPECT_EQ(n.node->network().linkCount(), 1);
            }
        }
    }
}

TEST(NetworkJoin, AnEstablishedRowShowsTheAddressAndAPortAboveThe16BitSignRange) {
    // A port of 32768 or more must not read as a negative number.
    std::unique_ptr<ListenSocket> high;
    uint16_t port = 0;
    for (uint16_t p = 40000; p < 40100 && !port; ++p) {
        high = std::make_unique<ListenSocket>(p);
        if (high->isListening()) port = p;
    }
    if (!port) GTEST_SKIP() << "no port from 40000 on is free";
    NodeHarness harness;
    TestNode& n = harness.add();
    n.node->outgoing().startOutgoing("localhost", port);
    EXPECT_EQ(n.node->tables().connections.cell(0, 0), "localhost:" + std::to_string(port));
    std::unique_ptr<BufferedSocket> accepted;
    ASSERT_TRUE(harness.tickUntil([&] { return (accepted = high->accept()) != nullptr; }));
    accepted->writeText("SKARVION OK\n\n");
    ASSERT_TRUE(harness.tickUntil([&] {
        accepted->pump(-1);
        return n.node->network().linkCount() == 1;
    }));
    EXPECT_EQ(n.node->tables().connections.cell(0, 0), "127.0.0.1:" + std::to_string(port));
}

TEST(NetworkJoin, ACompletedHandshakeSendsAPingAfterItsTick) {
    NodeHarness harness;
    TestNode& n = harness.add();
    FakePeer fake;
    n.node->outgoing().startOutgoing("127.0.0.1", fake.port);
    ASSERT_TRUE(fake.accept(harness));
    fake.accepted->writeText("SKARVION OK\n\n");
    char line[513];
    fake.accepted->readLine(line, 512);
    fake.accepted->readLine(line, 512);
    // Tick by hand, without running what the ticks post.
    for (int i = 0; i < 2000 && n.node->network().linkCount() == 0; ++i) {
        fake.accepted->pump(-1);
        n.node->tick();
    }
    ASSERT_EQ(n.node->network().linkCount(), 1);
    EXPECT_TRUE(n.node->stats().pingId.isZero()) << "the Ping waits until the tick is over";
    n.loop.runPosted();
    ASSERT_FALSE(n.node->stats().pingId.isZero());

    NetStats stats;
    SystemClock clock;
    PeerLink far(std::move(fake.accepted), stats, clock);
    Message ping;
    bool got = harness.tickUntil([&] {
        far.socket()->pump(-1);
        far.service();
        return far.takeMessage(ping) == 0;
    });
    ASSERT_TRUE(got);
    EXPECT_EQ(ping.function, kPing);
    EXPECT_EQ(ping.id, n.node->stats().pingId);
    EXPECT_EQ(ping.ttl, 8);
    EXPECT_EQ(ping.hops, 0);
}

TEST(NetworkJoin, UnrecognisedAndOverlongFirstLinesAreDropped) {
    NodeHarness harness;
    TestNode& n = harness.add();
    const std::string lines[] = {"skarvion connect/0.4\n\n", "SKARVION CONNECT/0.5\n\n",
                                 "get /x HTTP/1.0\n\n", std::string(600, 'S') + "\n\n",
                                 std::string("SKARVION CONNECT/0.4\0\n\n", 23)};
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
    EXPECT_NE(n.node->statusText().find("netcon: 1"), std::string::npos) << "the report is new";
}

}  // namespace
}  // namespace skarvion
