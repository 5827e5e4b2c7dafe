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

}  // namespace
}  // namespace skarvion
