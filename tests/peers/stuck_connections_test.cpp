// Connections that would hold the node's descriptors for ever: peers that fill the receive
// ring and go, peers that never finish their first lines, hosts that never reply.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/clock.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/peer_network.h"
#include "peers/incoming_connections.h"
#include "peers/outgoing_handshakes.h"
#include "support/loopback.h"
#include "support/node_harness.h"
#include "support/raw_listener.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

// Connections of this machine in CLOSE-WAIT (the peer has closed, this end has not) whose
// local port is `port`.
int closeWaitCount(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the titles
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        const unsigned long localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
        if (localPort == port && state == "08") ++count;
    }
    return count;
}

// A blocking client that connects, sends `bytes` and closes.
bool sendAndClose(uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return sent;
}

// 300 peers each send more than a ring's worth without a line end and hang up: none of them
// is left half-closed on the node, and the list of unclassified connections is empty again.
TEST(StuckConnections, PeersThatFillTheRingAndGoLeaveNothingInCloseWait) {
    NodeHarness harness;
    TestNode& n = harness.add();
    const std::string flood(BufferedSocket::kRingSize + 1000, 'a');
    for (int cycle = 0; cycle < 300; ++cycle) {
        ASSERT_TRUE(sendAndClose(n.port, flood)) << cycle;
        // One connection is accepted per tick; the listen queue holds only a few.
        harness.tickAll();
        harness.tickAll();
    }
    EXPECT_TRUE(harness.tickUntil([&] {
        return closeWaitCount(n.port) == 0 && n.node->incoming().count() == 0;
    })) << closeWaitCount(n.port)
        << " in CLOSE-WAIT, " << n.node->incoming().count() << " waiting";
}

// A host that is dialled, sends a ring's worth without a line end and hangs up is no pending
// handshake any more: keep-up may dial again.
TEST(StuckConnections, ADialledHostThatFillsTheRingAndGoesIsDropped) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ListenSocket host(test::freeLoopbackPort());
    ASSERT_TRUE(host.isListening());
    n.node->outgoing().startOutgoing("127.0.0.1", host.listenPort());
    std::unique_ptr<BufferedSocket> accepted;
    ASSERT_TRUE(harness.tickUntil([&] {
        if (!accepted) accepted = host.accept();
        return accepted != nullptr;
    }));
    const std::string flood(BufferedSocket::kRingSize, 'a');
    ASSERT_EQ(accepted->writeBytes(flood.data(), BufferedSocket::kRingSize), 0);
    ASSERT_TRUE(harness.tickUntil([&] {
        accepted->pump();
        return accepted->freeSpace() == BufferedSocket::kRingSize;
    }));
    accepted.reset();
    EXPECT_TRUE(harness.tickUntil([&] { return n.node->outgoing().pendingCount() == 0; }));
    EXPECT_EQ(n.node->tables().connections.rowCount(), 0);
    EXPECT_EQ(n.node->network().linkCount(), 0);
}

// Measured on the manual clock: a connection that has sent one of the two lines it needs
// stays exactly until its time is up.
TEST(StuckConnections, FirstLinesThatDoNotComeInTimeEndTheConnection) {
    ManualClock clock;
    NodeHarness harness(clock);
    TestNode& n = harness.add();
    BufferedSocket client("127.0.0.1", n.port, nullptr);
    client.writeText("SKARVION CONNECT/0.4\n");
    ASSERT_TRUE(harness.tickUntil([&] {
        client.pump();
        return n.node->incoming().count() == 1 && client.freeSpace() == BufferedSocket::kRingSize;
    }));
    clock.advance(IncomingConnections::kFirstLinesTimeoutMs - 1);
    for (int i = 0; i < 20; ++i) {
        harness.tickAll();
        EXPECT_NE(client.pump(), PumpResult::Closed);
    }
    EXPECT_EQ(n.node->incoming().count(), 1);
    clock.advance(1);
    harness.tickAll();
    EXPECT_EQ(n.node->incoming().count(), 0);
    PumpResult result = PumpResult::Idle;
    EXPECT_TRUE(harness.tickUntil([&] {
        result = client.pump();
        return result == PumpResult::Closed;
    }));
    EXPECT_EQ(client.available(), 0) << "nothing is answered";
    EXPECT_EQ(n.node->network().linkCount(), 0);
}

// A dialled host that takes the connection and never replies: the handshake goes, with its
// row, when its time is up.
TEST(StuckConnections, AHandshakeWithoutItsReplyInTimeIsDropped) {
    ManualClock clock;
    NodeHarness harness(clock);
    TestNode& n = harness.add();
    test::RawListener silent(4);
    n.node->outgoing().startOutgoing("127.0.0.1", silent.port());
    int accepted = -1;
    ASSERT_TRUE(harness.tickUntil([&] {
        if (accepted < 0) accepted = silent.acceptOne();
        return accepted >= 0;
    }));
    clock.advance(OutgoingHandshakes::kReplyTimeoutMs - 1);
    for (int i = 0; i < 20; ++i) harness.tickAll();
    EXPECT_EQ(n.node->outgoing().pendingCount(), 1);
    EXPECT_EQ(n.node->tables().connections.rowCount(), 1);
    clock.advance(1);
    harness.tickAll();
    EXPECT_EQ(n.node->outgoing().pendingCount(), 0);
    EXPECT_EQ(n.node->tables().connections.rowCount(), 0);
}

}  // namespace
}  // namespace skarvion
