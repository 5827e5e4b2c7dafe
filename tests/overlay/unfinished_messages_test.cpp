// Links that start a message and never finish it: what they cost the node while they wait,
// and how long they may wait.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/socket_api.h"
#include "overlay/message.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "support/node_harness.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

// Per link, in this process (the node's end and the client's descriptor): the socket's two
// 8 KiB rings, the link, its row and the readiness bookkeeping come to about 20 KiB; what
// the headers announce (256 KiB each) must not show.
constexpr double kBoundKiBPerLink = 32;

// Resident memory of this process, in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A plain client of the node's: connected, handshake sent.
int dial(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    const char* hello = "SKARVION CONNECT/0.4\n\n";
    if (::send(fd, hello, std::strlen(hello), MSG_NOSIGNAL) != 22) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first `bytes` bytes of a message whose header announces the largest payload a link
// accepts.
std::string startOfHugeMessage(size_t bytes) {
    Message message = makeMessage(kSearchReply);
    message.id.bytes.fill(0x5A);
    message.payloadLength = PeerLink::kMaxPayloadLength;
    const MessageHeader::Bytes header = MessageHeader::of(message).encode();
    std::string start(header.begin(), header.end());
    start.append(std::string(bytes > start.size() ? bytes - start.size() : 0, 'p'));
    return start.substr(0, bytes);
}

struct Clients {
    std::vector<int> fds;
    ~Clients() {
        for (int fd : fds) ::close(fd);
    }
};

// Links that each hold the start of a message (half of them part of a header, half a whole
// header announcing 256 KiB and a few payload bytes): the node's memory grows with what has
// arrived, not with what the headers announce. As many links as the descriptor limit allows,
// up to 4000 (two descriptors each, both ends being in this process).
TEST(UnfinishedMessages, LinksHoldingAnUnfinishedMessageStayWithinTheirBound) {
    const long limit = net::raiseDescriptorLimit();
    const int links = static_cast<int>(std::min<long>(4000, limit < 0 ? 4000 : (limit - 200) / 2));
    if (links < 200) GTEST_SKIP() << "the descriptor limit " << limit << " holds too few links";

    NodeHarness harness;
    TestNode& n = harness.add();
    Clients clients;
    clients.fds.reserve(static_cast<size_t>(links));
    const long before = residentKiB();
    const std::string partHeader = startOfHugeMessage(10);
    const std::string headerAndSome = startOfHugeMessage(MessageHeader::kSize + 40);
    for (int i = 0; i < links; ++i) {
        const int fd = dial(n.port);
        ASSERT_GE(fd, 0) << i;
        clients.fds.push_back(fd);
        const std::string& start = i % 2 == 0 ? partHeader : headerAndSome;
        ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(start.size()));
        // One connection is accepted per tick; the listen queue is short.
        ASSERT_TRUE(harness.tickUntil([&] { return n.node->network().linkCount() == i + 1; })) << i;
    }
    // Every link has read what it was sent.
    for (int i = 0; i < 20; ++i) harness.tickAll();
    ASSERT_EQ(n.node->network().linkCount(), links) << "none is dropped for being unfinished";
    const long grown = residentKiB() - before;
    const double perLink = static_cast<double>(grown) / links;
    std::printf("%d links holding an unfinished message: %ld KiB, %.1f KiB per link\n", links,
                grown, perLink);
    EXPECT_LE(perLink, kBoundKiBPerLink);
}

// On the manual clock: a message begun and not completed within its time closes the link,
// whether nothing more came or it came in drops; a link that completes its messages, however
// slowly they follow each other, stays.
TEST(UnfinishedMessages, AStalledMessageClosesItsLinkAndSlowCompleteOnesDoNot) {
    ManualClock clock;
    NodeHarness harness(clock);
    TestNode& n = harness.add();
    Clients clients;
    auto connect = [&] {
        const int fd = dial(n.port);
        clients.fds.push_back(fd);
        const int before = n.node->network().linkCount();
        EXPECT_TRUE(harness.tickUntil([&] { return n.node->network().linkCount() == before + 1; }));
        return fd;
    };
    auto sendBytes = [&](int fd, const std::string& bytes) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        for (int i = 0; i < 5; ++i) harness.tickAll();
    };
    int pings = 0;
    auto sendPing = [&](int fd) {
        Message ping = makeMessage(kPing);
        ping.id.bytes.fill(static_cast<uint8_t>(++pings));
        ping.ttl = 1;
        const MessageHeader::Bytes bytes = MessageHeader::of(ping).encode();
        sendBytes(fd, std::string(bytes.begin(), bytes.end()));
    };
    const std::string dribbled = startOfHugeMessage(MessageHeader::kSize + 100);

    const int silent = connect();    // part of a header, then nothing
    const int dripping = connect();  // a byte now and then
    const int slow = connect();      // a whole Ping every 100 s
    ASSERT_TRUE(silent >= 0 && dripping >= 0 && slow >= 0);
    sendBytes(silent, dribbled.substr(0, 10));
    sendBytes(dripping, dribbled.substr(0, 1));
    clock.advance(50000);
    sendBytes(dripping, dribbled.substr(1, 1));
    clock.advance(50000);
    sendBytes(dripping, dribbled.substr(2, 1));
    sendPing(slow);
    clock.advance(PeerLink::kStallTimeoutMs - 100000 - 1);
    harness.tickAll();
    EXPECT_EQ(n.node->network().linkCount(), 3) << "not before their time";
    clock.advance(1);
    harness.tickAll();
    ASSERT_EQ(n.node->network().linkCount(), 1);
    EXPECT_EQ(n.node->tables().connections.rowCount(), 1) << "the rows go with the links";
    for (int round = 0; round < 3; ++round) {
        clock.advance(100000);
        sendPing(slow);
    }
    ASSERT_EQ(n.node->network().linkCount(), 1);
    EXPECT_EQ(n.node->network().link(0).receivedCount(), 4) << "the slow link, every Ping";
}

}  // namespace
}  // namespace skarvion
