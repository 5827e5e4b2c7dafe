/*
 * Drives the downloads' network adapter against a real router over loopback. The test changes the
 * links, the forced address and the listener one at a time and checks that the adapter's answers
 * follow, then sends a message through the router and reads it at the far end of the link.
 */
#include "transfer/overlay_downloads_network.h"

#include <memory>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/random.h"
#include "core/runtime_settings.h"
#include "net/listen_socket.h"
#include "overlay/payloads.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network byte order

// The download manager's view of a real router with one link, a listener that comes and
// goes, and the forced address.
TEST(OverlayDownloadsNetwork, ReadsTheNodesNetworkAndSendsThroughTheRouter) {
    ManualClock clock;
    NetStats stats;
    Random random;
    PeerNetwork router([](const Message&, PeerNetwork&, BufferedSocket&) {}, stats, clock, random);
    RuntimeSettings runtime;
    std::unique_ptr<ListenSocket> listener;
    // Built while `listener` is still empty and never rebuilt, so the adapter has to look at the
    // listener and settings on each call. All three arguments are declared earlier and so outlive
    // it.
    OverlayDownloadsNetwork network(router, runtime, listener);

    EXPECT_EQ(network.listeningPort(), 0);
    EXPECT_EQ(network.ownAddress(), 0u);
    EXPECT_TRUE(network.localAddresses().linkAddresses.empty());

    // This socket only serves to make the pair; `listener` stays null, so it is not the node's
    // listening port.
    ListenSocket links(test::freeLoopbackPort());
    test::LoopbackPair pair = test::connectLoopbackPair(links);
    ASSERT_TRUE(pair.server && pair.client);
    router.addLink(std::make_unique<PeerLink>(std::move(pair.server), stats, clock));
    PeerLink far(std::move(pair.client), stats, clock);
    EXPECT_EQ(network.ownAddress(), kLoopback);
    EXPECT_EQ(network.localAddresses().linkAddresses, std::vector<uint32_t>{kLoopback});

    // The flag alone changes nothing: while the forced address is zero, the link's address is
    // still reported.
    runtime.forceIp = true;
    EXPECT_EQ(network.ownAddress(), kLoopback) << "forced, but no address set";
    runtime.forcedAddress = 0x04030201;
    EXPECT_EQ(network.ownAddress(), 0x04030201u);
    EXPECT_TRUE(network.localAddresses().forced);
    EXPECT_EQ(network.localAddresses().forcedAddress, 0x04030201u);

    const uint16_t port = test::freeLoopbackPort();
    listener = std::make_unique<ListenSocket>(port);
    EXPECT_EQ(network.listeningPort(), port);

    GiveRequestRecord record;
    record.fileIndex = 9;
    record.port = port;
    Message message = makeMessage(kGiveRequest, encodeGiveRequest(record));
    network.sendMessage(message, 8);
    Message arrived;
    // Both ends run on this thread, so each step must pump the router as well as the far link. The
    // condition itself takes the message into `arrived`, which ends the stepping.
    ASSERT_TRUE(test::stepUntil(
        [&] {
            router.pump();
            far.socket()->pump();
            far.service();
        },
        [&] { return far.takeMessage(arrived) == 0; }));
    EXPECT_EQ(arrived.function, kGiveRequest);
    // The 8 given to sendMessage arrives undiminished: sending from this node does not count as a
    // hop.
    EXPECT_EQ(arrived.ttl, 8);
    EXPECT_EQ(arrived.id, message.id);
    EXPECT_EQ(decodeGiveRequest(*arrived.payload).fileIndex, 9);
}

}  // namespace
}  // namespace skarvion
