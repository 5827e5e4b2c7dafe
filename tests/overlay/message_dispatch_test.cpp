// The handlers of a running node, reached through a real overlay link on loopback.
#include "overlay/message_dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/socket_api.h"
#include "node/node.h"
#include "overlay/host_catcher.h"
#include "overlay/payloads.h"
#include "overlay/peer_network.h"
#include "share/share_index.h"
#include "support/node_harness.h"
#include "support/watchdog.h"
#include "support/wire_peer.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;
using test::WirePeer;

Message request(uint8_t function, PayloadPtr payload, uint8_t idByte) {
    Message m = makeMessage(function, std::move(payload));
    m.id.bytes.fill(idByte);
    m.ttl = 1;
    return m;
}

Message searchFor(const std::string& text, int minSpeed, uint8_t idByte) {
    SearchRequestRecord record;
    record.minSpeed = minSpeed;
    record.text = text;
    return request(kSearchRequest, encodeSearchRequest(record), idByte);
}

// Shares a small tree and waits until the index holds it.
void share(NodeHarness& harness, TestNode& n, int files) {
    for (int i = 0; i < files; ++i) {
        n.profile.write("shared/song" + std::to_string(i) + ".mp3", std::string(2048, 'x'));
    }
    n.node->shares().rescan(n.profile.file("shared"));
    harness.tickUntil([&] { return n.node->shares().fileCount() == files; }, 100);
}

TEST(MessageDispatch, EveryPingIsAnsweredWithThisNodesFigures) {
    NodeHarness harness;
    TestNode& n = harness.add();
    share(harness, n, 3);
    WirePeer peer(n.port);
    ASSERT_TRUE(peer.handshake(harness));
    peer.send(request(kPing, nullptr, 0x11));
    auto reply = peer.receive(harness, kPingReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id.bytes[0], 0x11);
    // As far as any request may travel, so that nodes eight hops away learn of this one.
    EXPECT_EQ(reply->ttl, 8);
    EXPECT_EQ(reply->hops, 0);
    PingReplyRecord record = decodePingReply(*reply->payload);
    EXPECT_EQ(record.port, n.port);
    EXPECT_EQ(record.address, net::parseDottedAddress("127.0.0.1"));
    EXPECT_EQ(record.sharedFiles, 3u);
    EXPECT_EQ(record.sharedKilobytes, 6u);
}

TEST(MessageDispatch, AForcedAddressAndNoListenerShowInTheReply) {
    NodeHarness harness;
    uint32_t forced = net::parseDottedAddress("1.2.3.4");
    TestNode& n = harness.add(
        {{"forceip", "1"}, {"forceip_addr", std::to_string(static_cast<int32_t>(forced))}});
    WirePeer peer(n.port);
    ASSERT_TRUE(peer.handshake(harness));
    // Pressing "Update" with port 0 stops listening; the link stays up.
    ui::MemoryDialog& config = n.dialog(106);
    config.type(1026, "0");
    config.click(1027);
    EXPECT_EQ(config.text(1028), "Listening disabled");
    peer.send(request(kPing, nullptr, 0x12));
    auto reply = peer.receive(harness, kPingReply);
    ASSERT_TRUE(reply);
    PingReplyRecord record = decodePingReply(*reply->payload);
    EXPECT_EQ(record.address, forced);
    EXPECT_EQ(record.port, 0);
    EXPECT_EQ(record.sharedFiles, 0u);

    share(harness, n, 1);
    peer.send(searchFor("song", 0, 0x13));
    auto answer = peer.receive(harness, kSearchReply);
    ASSERT_TRUE(answer);
    SearchReplyRecord found;
    decodeSearchReply(*answer->payload, found);
    EXPECT_EQ(found.address, forced);
    EXPECT_EQ(found.port, 0);
}

TEST(MessageDispatch, OnlyRepliesToTheLastPingAreCounted) {
    NodeHarness harness;
    TestNode& n = harness.add();
    WirePeer peer(n.port);
    ASSERT_TRUE(peer.handshake(harness));
    ASSERT_TRUE(harness.tickUntil([&] { return n.node->network().linkCount() == 1; }));
    n.node->startPing();
    auto earlier = peer.receive(harness, kPing);
    n.node->startPing();
    auto last = peer.receive(harness, kPing);
    ASSERT_TRUE(earlier && last);
    ASSERT_NE(earlier->id, last->id);

    PingReplyRecord answer;
    answer.port = 6346;
    answer.address = net::parseDottedAddress("10.0.0.7");  // refused by the filter
    answer.sharedFiles = 5;
    answer.sharedKilobytes = 2048;
    // Replies that name no port or no address count like any other, but name no host.
    PingReplyRecord noPort = answer;
    noPort.address = net::parseDottedAddress("1.2.3.4");
    noPort.port = 0;
    PingReplyRecord noAddress = answer;
    noAddress.address = 0;
    // All reach the handler (both ids were sent from here); only the last Ping's count.
    const std::pair<MessageId, PingReplyRecord> replies[] = {
        {earlier->id, answer}, {last->id, answer}, {last->id, noPort}, {last->id, noAddress}};
    for (const auto& [id, record] : replies) {
        Message reply = makeMessage(kPingReply, encodePingReply(record));
        reply.id = id;
        reply.ttl = 1;
        peer.send(reply);
    }
    ASSERT_TRUE(harness.tickUntil([&] {
        peer.step();
        return n.node->stats().pingedHosts == 3;
    }));
    for (int i = 0; i < 10; ++i) {
        peer.step();
        harness.tickAll();
    }
    EXPECT_EQ(n.node->stats().pingedHosts, 3);
    EXPECT_EQ(n.node->stats().pingedFiles, 15);
    EXPECT_EQ(n.node->stats().pingedMegabytes, 6);
    EXPECT_EQ(n.node->network().routeErrors(), 0);
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 1) << "only the default endpoint";
}

// A peer that sees the Ping answers it 3000 times in the name of 1000 addresses, each on three
// ports: one answer per address counts, and each address leaves at most one catcher row.
TEST(MessageDispatch, InjectedPingRepliesCountOncePerAddress) {
    NodeHarness harness;
    TestNode& n = harness.add();
    WirePeer peer(n.port);
    ASSERT_TRUE(peer.handshake(harness));
    ASSERT_TRUE(harness.tickUntil([&] { return n.node->network().linkCount() == 1; }));
    n.node->startPing();
    auto ping = peer.receive(harness, kPing);
    ASSERT_TRUE(ping);

    constexpr int kAddresses = 1000;
    constexpr int kReplies = 3000;
    auto addressOf = [](int i) {
        return "2.3." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    };
    int sent = 0;
    // In small batches: the peer's own queue holds 32 messages.
    while (sent < kReplies) {
        for (int batch = 0; batch < 16 && sent < kReplies; ++batch, ++sent) {
            PingReplyRecord record;
            record.address = net::parseDottedAddress(addressOf(sent % kAddresses));
            record.port = static_cast<uint16_t>(6346 + sent / kAddresses);
            record.sharedFiles = 1;
            Message reply = makeMessage(kPingReply, encodePingReply(record));
            reply.id = ping->id;
            reply.ttl = 1;
            peer.send(reply);
        }
        for (int i = 0; i < 20; ++i) {
            peer.step();
            harness.tickAll();
        }
    }
    ASSERT_TRUE(harness.tickUntil(
        [&] {
            peer.step();
            return n.node->stats().messages >= kReplies;
        },
        20000))
        << n.node->stats().pingedHosts;
    EXPECT_EQ(n.node->stats().pingedFiles, kAddresses);

    std::map<std::string, int> rowsPerAddress;
    RowTable& catcher = n.node->tables().hostCatcher;
    for (int row = 0; row < catcher.rowCount(); ++row) {
        const std::string& text = catcher.cell(row, 0);
        ++rowsPerAddress[text.substr(0, text.find(':'))];
    }
    EXPECT_EQ(catcher.rowCount(), kAddresses + 1) << "and the default endpoint";
    for (const auto& [address, count] : rowsPerAddress) EXPECT_EQ(count, 1) << address;
}

TEST(MessageDispatch, APingReplyBeforeTheFirstPingIsNotCounted) {
    NodeHarness harness;
    TestNode& n = harness.add();
    WirePeer peer(n.port);
    ASSERT_TRUE(peer.handshake(harness));
    PingReplyRecord answer;
    answer.port = 6346;
    answer.address = net::parseDottedAddress("1.2.3.4");
    answer.sharedFiles = 5;
    // An all-zero id finds an empty slot of this node's own table, as if it answered a Ping.
    peer.send(request(kPingReply, encodePingReply(answer), 0x00));
    peer.send(request(kPing, nullptr, 0x41));
    ASSERT_TRUE(peer.receive(harness, kPingReply));
    EXPECT_EQ(n.node->stats().pingedHosts, 0);
    EXPECT_EQ(n.node->hostCatcher().hostCount(), 1) << "only the default endpoint";
}

TEST(MessageDispatch, SearchesAreAnsweredAlongTheirPathWithAtMostTheLimit) {
    // Trimming the monitor is a loop inside one tick; a fault there must not hang the run.
    test::Watchdog watchdog(std::chrono::seconds(20));
    NodeHarness harness;
    TestNode& n = harness.add({{"maxlsres", "4"}, {"searchmon", "1"}, {"searchmon_num", "3"}});
    share(harness, n, 6);
    WirePeer peer(n.port);
    ASSERT_TRUE(peer.handshake(harness));

    peer.send(searchFor("SONG mp3", 0, 0x21));
    auto reply = peer.receive(harness, kSearchReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id.bytes[0], 0x21);
    SearchReplyRecord record;
    decodeSearchReply(*reply->payload, record);
    EXPECT_EQ(record.hits.count(), 4);
    EXPECT_EQ(record.speed, 28);
    EXPECT_EQ(record.port, n.port);
    EXPECT_EQ(record.address, net::parseDottedAddress("127.0.0.1"));
    EXPECT_EQ(record.clientId, n.node->clientId());
    EXPECT_EQ(record.hits.entries[0].fileSize, 2048u);
    EXPECT_EQ(n.node->stats().searches, 1);

    // Too slow for the asker: shown in the monitor, not answered, not counted.
    peer.send(searchFor("song", 56, 0x22));
    // Nothing matches: counted, not answered.
    peer.send(searchFor("nothing", 0, 0x23));
    // Asking for exactly this node's speed: answered.
    peer.send(searchFor("mp3", 28, 0x24));
    auto last = peer.receive(harness, kSearchReply);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id.bytes[0], 0x24) << "the slow and the empty searches got no answer";
    EXPECT_EQ(n.node->stats().searches, 3);

    RowTable& monitor = n.node->tables().monitor;
    auto shown = [&] {
        std::vector<std::string> texts;
        for (int r = 0; r < monitor.rowCount(); ++r) texts.push_back(monitor.cell(r, 0));
        return texts;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"mp3", "nothing", "song"}));

    // Keeping no rows stops new ones and leaves the old.
    n.node->runtime().searchMonitorCount = 0;
    peer.send(searchFor("song", 0, 0x25));
    ASSERT_TRUE(peer.receive(harness, kSearchReply));
    EXPECT_EQ(shown(), (std::vector<std::string>{"mp3", "nothing", "song"}));
}

TEST(MessageDispatch, EmptyAndUnreadableSearchesAreNeitherShownNorCounted) {
    NodeHarness harness;
    TestNode& n = harness.add({{"searchmon", "1"}});
    share(harness, n, 1);
    WirePeer peer(n.port);
    ASSERT_TRUE(peer.handshake(harness));
    auto unterminated = std::make_shared<Payload>(6);
    std::memcpy(unterminated->data(), "\0\0song", 6);
    peer.send(request(kSearchRequest, unterminated, 0x31));
    auto empty = std::make_shared<Payload>(3);  // speed and a lone NUL
    peer.send(request(kSearchRequest, empty, 0x32));
    peer.send(request(0x02, nullptr, 0x33));  // no such message: ignored
    peer.send(request(kPing, nullptr, 0x34));
    ASSERT_TRUE(peer.receive(harness, kPingReply));
    EXPECT_EQ(n.node->stats().searches, 0);
    EXPECT_EQ(n.node->tables().monitor.rowCount(), 0);
}

}  // namespace
}  // namespace skarvion
