// The keep-up rule healing the overlay, on the manual clock: a host that cannot be reached
// goes back to the end of the catcher and waits before it is dialled again, and a node below
// its target pings for more hosts once a minute.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "node/node.h"
#include "overlay/host_catcher.h"
#include "overlay/peer_network.h"
#include "peers/dial_retries.h"
#include "peers/keep_up.h"
#include "peers/outgoing_handshakes.h"
#include "support/loopback.h"
#include "support/node_harness.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

std::string loopback(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

int connectionRows(TestNode& n) {
    return n.node->tables().connections.rowCount();
}

std::string lastCatcherRow(TestNode& n) {
    RowTable& t = n.node->tables().hostCatcher;
    return t.rowCount() == 0 ? "" : t.cell(t.rowCount() - 1, 0);
}

// Ticks with the clock standing still until the dial under way has failed.
bool untilDialFailed(NodeHarness& harness, TestNode& n) {
    return harness.tickUntil(
        [&] { return connectionRows(n) == 0 && n.node->outgoing().pendingCount() == 0; });
}

TEST(KeepUpHeal, AHostThatCannotBeReachedWaitsAtTheEndOfTheCatcherAndIsKept) {
    ManualClock clock;
    NodeHarness harness(clock);
    const std::string dead = loopback(test::freeLoopbackPort());
    // Four hosts, so that the built-in endpoint is not added. Only `dead` is dialled here: the
    // others wait half an hour, as after many failures.
    std::vector<std::string> others;
    for (int i = 0; i < 3; ++i) others.push_back(loopback(test::freeLoopbackPort()));
    TestNode& n = harness.prepare({{"keepupnet", "1"}}, {dead, others[0], others[1], others[2]});
    harness.start(n);
    for (const std::string& other : others) {
        for (int i = 0; i < 8; ++i) n.node->dialRetries().failed(other);
    }

    harness.tickAll();
    ASSERT_EQ(connectionRows(n), 1);  // dialling `dead`; its row left the catcher
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 3);
    ASSERT_TRUE(untilDialFailed(harness, n));
    EXPECT_EQ(lastCatcherRow(n), dead);
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 4);
    EXPECT_EQ(n.node->dialRetries().waitOf(dead), DialRetries::kFirstWaitMs);

    // Not before its wait is over; then again, and a second failure doubles the wait.
    clock.advance(DialRetries::kFirstWaitMs - 20);
    for (int i = 0; i < 50; ++i) harness.tickAll();
    EXPECT_EQ(connectionRows(n), 0);
    clock.advance(20);
    harness.tickAll();
    ASSERT_EQ(connectionRows(n), 1);
    ASSERT_TRUE(untilDialFailed(harness, n));
    EXPECT_EQ(n.node->dialRetries().waitOf(dead), 2 * DialRetries::kFirstWaitMs);

    // The host file keeps them all.
    n.stop();
    EXPECT_EQ(n.profile.read("skarvion.net"),
              others[0] + "\n" + others[1] + "\n" + others[2] + "\n" + dead + "\n");
}

TEST(KeepUpHeal, ADialTheUserRemovedDoesNotComeBack) {
    ManualClock clock;
    NodeHarness harness(clock);
    const uint16_t port = test::freeLoopbackPort();
    ListenSocket silent(port);  // accepts, never answers
    TestNode& n = harness.add({{"keepupnet", "1"}}, {loopback(port)});
    harness.tickAll();
    ASSERT_EQ(connectionRows(n), 1);
    n.node->tables().connections.setSelected(0, true);
    n.node->removeSelectedConnections();
    EXPECT_TRUE(harness.tickUntil([&] { return n.node->outgoing().pendingCount() == 0; }));
    RowTable& catcher = n.node->tables().hostCatcher;
    for (int row = 0; row < catcher.rowCount(); ++row) {
        EXPECT_NE(catcher.cell(row, 0), loopback(port));
    }
    EXPECT_EQ(n.node->dialRetries().waitOf(loopback(port)), 0u);
}

TEST(KeepUpHeal, ANodeBelowItsTargetPingsForMoreHostsOnceAMinute) {
    struct Case {
        int target;
        bool pings;
    };
    for (Case c : {Case{2, true}, Case{1, false}}) {
        SCOPED_TRACE(c.target);
        ManualClock clock;
        NodeHarness harness(clock);
        TestNode& b = harness.add({{"keepupnet", "0"}});
        TestNode& a = harness.add({{"keepupnet", std::to_string(c.target)}}, {loopback(b.port)});
        ASSERT_TRUE(harness.tickUntil([&] { return a.node->network().linkCount() == 1; }));
        harness.tickAll();  // the Ping a new link sends
        const MessageId first = a.node->stats().pingId;
        ASSERT_FALSE(first.isZero());

        clock.advance(kMoreHostsPingMs - 20);
        harness.tickAll();
        EXPECT_EQ(a.node->stats().pingId, first);
        clock.advance(20);
        harness.tickAll();
        EXPECT_EQ(a.node->stats().pingId != first, c.pings);
    }
}

}  // namespace
}  // namespace skarvion
