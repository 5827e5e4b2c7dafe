// Transfers at the speed of the link, on whole nodes: the "Throttle uploads" box switches a
// running upload between the paces from the next tick on; a transfer that is not throttled
// also moves between the ticks, when its connection is ready; a peer that reads 1 kB a second
// never makes the node hold more than the bound; a download from a node that does not
// throttle arrives whole with its ring within the same bound.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/clock.h"
#include "core/message_id.h"
#include "core/row_table.h"
#include "node/node.h"
#include "share/share_index.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"
#include "support/node_harness.h"
#include "support/same_bytes.h"
#include "support/temp_dir.h"
#include "transfer/downloads.h"
#include "transfer/transfer_pace.h"
#include "transfer/uploads.h"
#include "ui/panes/config_pane.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TempDir;
using test::TestNode;

const std::string kPeerHeaderStart = "HTTP 200 OK\r\nServer: Skarvion\r\n";

// A peer on a plain non-blocking socket, so that it can read as much or as little as a test
// wants in one go.
class RawPeer {
public:
    RawPeer(uint16_t port, const std::string& request) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The node listens: the system completes the connection before the node accepts it.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        if (connected_) ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ~RawPeer() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Reads what has come, at most `limit` bytes.
    void read(size_t limit = SIZE_MAX) {
        char buffer[65536];
        while (limit > 0) {
            const ssize_t n = ::recv(fd_, buffer, std::min(limit, sizeof buffer), 0);
            if (n == 0) closed_ = true;
            if (n <= 0) return;
            received_.append(buffer, static_cast<size_t>(n));
            limit -= static_cast<size_t>(n);
        }
    }
    bool closed() const { return closed_; }
    const std::string& received() const { return received_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

class NodeTransferPace : public ::testing::Test {
protected:
    TestNode& startHolder(const std::string& content, const std::string& throttle) {
        shared.write("song.mp3", content);
        TestNode& n = harness.add({{"databasepath", shared.path()}, {"throttle", throttle}});
        EXPECT_TRUE(harness.tickUntil([&] { return n.node->shares().fileCount() == 1; }, 500));
        return n;
    }
    // The one upload, once it sends the file.
    const UploadTransfer* upload(TestNode& n) {
        const auto& active = n.node->uploads().active();
        return active.size() == 1 ? active[0].get() : nullptr;
    }

    TempDir shared;
    ManualClock clock;
    NodeHarness harness{clock};
};

TEST_F(NodeTransferPace, TheThrottleBoxTakesEffectFromTheNextTick) {
    const std::string content = test::patternBytes(40 * 1024 * 1024, 11);
    TestNode& n = startHolder(content, "0");
    ui::MemoryDialog& config = n.dialog(ConfigPane::kResource);
    ASSERT_TRUE(config.enabled(ConfigPane::kThrottle));
    ASSERT_FALSE(config.checked(ConfigPane::kThrottle));
    RawPeer peer(n.port, "GET /get/0/song.mp3 HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n");
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(harness.tickUntil([&] { return upload(n) && upload(n)->position() > 0; }, 100));
    const UploadTransfer& transfer = *upload(n);

    // The bytes queued from the file in each of `ticks` ticks, the peer reading all it can.
    auto perTick = [&](int ticks) {
        std::vector<int64_t> steps;
        for (int i = 0; i < ticks; ++i) {
            peer.read();
            const int64_t before = transfer.position();
            harness.tickAll();
            steps.push_back(transfer.position() - before);
        }
        return steps;
    };

    const std::vector<int64_t> fast = perTick(12);
    EXPECT_GT(*std::max_element(fast.begin(), fast.end()), 64 * 1024)
        << ::testing::PrintToString(fast);
    // Between the ticks too, as its connection becomes ready.
    peer.read();
    int64_t before = transfer.position();
    ASSERT_TRUE(test::stepUntil(
        [&] {
            peer.read();
            n.loop.fireWatches();
        },
        [&] { return transfer.position() > before; }));

    config.click(ConfigPane::kThrottle);
    EXPECT_TRUE(n.node->throttle());
    EXPECT_TRUE(transfer.isThrottled());
    EXPECT_EQ(perTick(12), std::vector<int64_t>(12, UploadTransfer::kBlockSize));
    // A throttled upload moves with the tick alone.
    before = transfer.position();
    for (int i = 0; i < 20; ++i) {
        peer.read();
        n.loop.fireWatches();
    }
    EXPECT_EQ(transfer.position(), before);
    EXPECT_EQ(transfer.connection().sendCapacity(), BufferedSocket::kRingSize)
        << "back on the classic ring";

    config.click(ConfigPane::kThrottle);
    EXPECT_FALSE(n.node->throttle());
    const std::vector<int64_t> again = perTick(12);
    EXPECT_GT(again.front(), UploadTransfer::kBlockSize) << ::testing::PrintToString(again);

    // The rest, and every byte where it belongs.
    ASSERT_TRUE(test::stepUntil(
        [&] {
            peer.read();
            harness.tickAll();
            n.loop.fireWatches();
        },
        [&] { return peer.closed(); }, 200000));
    const std::string header = kPeerHeaderStart + "Content-type:application/binary\r\n" +
                               "Content-length:" + std::to_string(content.size()) + "\r\n\r\n";
    EXPECT_TRUE(test::sameBytes(peer.received(), header + content));
    n.stop();
    EXPECT_NE(n.profile.read("Skarvion.ini").find("\nthrottle=0\n"), std::string::npos);
}

// A peer that reads 1 kB a second (20 bytes a tick on a clock that moves 20 ms a tick): the
// connection's rings stay within their bound, and once the system's buffers are full the node
// reads no further in the file than the peer has taken.
TEST_F(NodeTransferPace, ASlowReaderNeverMakesTheNodeHoldMoreThanTheBound) {
    const std::string content = test::patternBytes(24 * 1024 * 1024, 12);
    TestNode& n = startHolder(content, "0");
    RawPeer peer(n.port, "GET /get/0/song.mp3 HTTP/1.0\r\nUser-Agent: Skarvion\r\n\r\n");
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(harness.tickUntil([&] { return upload(n) && upload(n)->position() > 0; }, 100));
    const UploadTransfer& transfer = *upload(n);

    int64_t largest = 0;
    int64_t positionHalfway = 0;
    constexpr int kTicks = 600;
    for (int tick = 0; tick < kTicks; ++tick) {
        harness.tickAll();
        n.loop.fireWatches();
        clock.advance(Node::kTickMs);
        peer.read(20);
        largest = std::max(largest, transfer.connection().ringBytes());
        if (tick == kTicks / 2) positionHalfway = transfer.position();
    }
    EXPECT_LE(largest, transfer_pace::kMaxTransferRingBytes);
    EXPECT_EQ(peer.received().size(), 20u * kTicks);
    EXPECT_EQ(n.node->uploads().count(), 1) << "still running";
    // In the second half the peer took 6000 bytes; what the node read from the file meanwhile
    // is what the system took in its place, a window's worth at most.
    EXPECT_LE(transfer.position() - positionHalfway, 256 * 1024);
    EXPECT_LT(transfer.position(), static_cast<int64_t>(content.size()));
    const std::string& got = peer.received();
    const size_t bodyStart = got.find("\r\n\r\n") + 4;
    ASSERT_NE(bodyStart, std::string::npos + 4);
    EXPECT_TRUE(test::sameBytes(got.substr(bodyStart), content.substr(0, got.size() - bodyStart)));
}

TEST_F(NodeTransferPace, ADownloadFromANodeThatDoesNotThrottleArrivesWholeWithinTheBound) {
    const std::string content = test::patternBytes(12 * 1024 * 1024 + 777, 13);
    TestNode& holder = startHolder(content, "0");
    TempDir saved;
    TestNode& downloader = harness.add({{"port", "0"}, {"downloadpath", saved.path()}});
    downloader.node->queueDownload(
        "song.mp3", std::to_string(content.size()),
        "127.0.0.1:" + std::to_string(holder.port) + ":0:" + idToHex(holder.node->clientId()));
    const RowTable& rows = downloader.node->tables().downloads;
    int64_t largest = 0;
    int grownTo = 0;
    ASSERT_TRUE(test::stepUntil(
        [&] {
            harness.tickAll();
            holder.loop.fireWatches();
            downloader.loop.fireWatches();
            if (downloader.node->downloads().activeCount() == 1) {
                const BufferedSocket& c = downloader.node->downloads().transfer(0).connection();
                largest = std::max(largest, c.ringBytes());
                grownTo = std::max(grownTo, c.receiveCapacity());
            }
        },
        [&] { return rows.rowCount() == 1 && rows.userPointer(0) == 0; }, 100000));
    EXPECT_EQ(rows.cell(0, 2), "Complete");
    EXPECT_TRUE(test::sameBytes(saved.read("song.mp3"), content));
    EXPECT_GT(grownTo, 16 * BufferedSocket::kRingSize);
    EXPECT_LE(largest, transfer_pace::kMaxTransferRingBytes);
}

}  // namespace
}  // namespace skarvion
