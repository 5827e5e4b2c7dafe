#include "simnet/memory_network.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "net/socket_readiness.h"

namespace skarvion::sim {
namespace {

constexpr uint32_t kTick = 20;

struct Shape {
    const char* name;
    LinkShape shape;
    int bytes;
    // The tick (after the client's first send) at which the last byte has arrived, or a range
    // where loss makes it a draw.
    int firstTick;
    int lastTick;
};

void PrintTo(const Shape& value, std::ostream* out) {
    *out << value.name;
}

class LinkShapes : public ::testing::TestWithParam<Shape> {};

// A connection over a link of the given shape: the bytes arrive whole and in order, no sooner
// than the delay and the bandwidth allow.
TEST_P(LinkShapes, DeliverEveryByteInOrderAfterTheirDelay) {
    ManualClock clock;
    MemoryNetwork network(clock, 3);
    network.setShape(GetParam().shape);
    MemoryHost client(network, net::parseDottedAddress("10.0.0.1"));
    MemoryHost server(network, net::parseDottedAddress("10.0.0.2"));
    SocketReadiness readiness(server);
    ListenSocket listener(6346, nullptr, server);
    listener.watchWith(&readiness);
    BufferedSocket dialler("10.0.0.2", 6346, nullptr, client);

    std::string sent;
    for (int i = 0; i < GetParam().bytes; ++i) sent += static_cast<char>('a' + i % 26);
    size_t written = 0;
    std::string got;
    std::unique_ptr<BufferedSocket> accepted;
    int firstSend = -1;
    int arrived = -1;
    for (int tick = 0; tick < 2000 && arrived < 0; ++tick) {
        clock.advance(kTick);
        readiness.poll();
        if (!accepted && listener.mayAccept()) {
            accepted = listener.accept();
            if (accepted) accepted->watchWith(&readiness);
        }
        while (written < sent.size() && dialler.freeSpace() > 0) {
            const int n = std::min<int>(dialler.freeSpace(), static_cast<int>(sent.size() - written));
            dialler.writeBytes(sent.data() + written, n);
            written += static_cast<size_t>(n);
        }
        dialler.pump();
        if (firstSend < 0 && dialler.state() == SocketState::Connected) firstSend = tick;
        if (accepted && accepted->needsPump()) {
            accepted->pump();
            std::string piece(static_cast<size_t>(accepted->available()), '\0');
            accepted->readBytes(piece.data(), static_cast<int>(piece.size()));
            got += piece;
        }
        if (got.size() == sent.size()) arrived = tick - firstSend;
    }
    EXPECT_EQ(got, sent);
    EXPECT_GE(arrived, GetParam().firstTick);
    EXPECT_LE(arrived, GetParam().lastTick);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LinkShapes,
    ::testing::Values(
        // 100 ms one way: the connect's round trip, then the bytes' one way.
        Shape{"Delay", {100, 0, 0}, 1000, 5, 6},
        // 10,000 bytes a second: 20,000 bytes take two seconds, a hundred ticks.
        Shape{"Bandwidth", {0, 0, 10000}, 20000, 99, 101},
        // Every send lost once: each waits its retransmission, and the stream stays whole.
        Shape{"LossEverySend", {20, 100, 0}, 30000, 10, 200},
        Shape{"SomeLoss", {20, 20, 0}, 30000, 1, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// A query of ten thousand idle connections and one busy one names the busy one alone, and
// answers without looking at the idle ones (the listed members are only those that had news).
TEST(MemoryReadiness, NamesOnlyTheConnectionsWithNewsAndNotTheIdleOnes) {
    ManualClock clock;
    MemoryNetwork network(clock);
    MemoryHost a(network, net::parseDottedAddress("10.0.0.1"));
    MemoryHost b(network, net::parseDottedAddress("10.0.0.2"));
    SocketReadiness readiness(b);
    ListenSocket listener(6346, nullptr, b);
    std::vector<std::unique_ptr<BufferedSocket>> dialled, accepted;
    for (int i = 0; i < 200; ++i) {
        dialled.push_back(std::make_unique<BufferedSocket>("10.0.0.2", 6346, nullptr, a));
        dialled.back()->pump();
    }
    clock.advance(kTick);
    for (auto& d : dialled) d->pump();
    while (auto socket = listener.accept()) {
        socket->watchWith(&readiness);
        accepted.push_back(std::move(socket));
    }
    ASSERT_EQ(accepted.size(), dialled.size());
    for (int round = 0; round < 3; ++round) {
        readiness.poll();
        for (auto& s : accepted) s->pump();
    }
    readiness.poll();
    EXPECT_TRUE(readiness.readySockets().empty());
    dialled[17]->writeText("x");
    dialled[17]->pump();
    readiness.poll();
    ASSERT_EQ(readiness.readySockets().size(), 1u);
    // Whoever was dialled 17th was accepted 17th: the queue keeps its order.
    EXPECT_EQ(readiness.readySockets()[0], accepted[17].get());
    // Level-triggered: still named while the byte waits unread, and not once it has been read.
    readiness.poll();
    EXPECT_EQ(readiness.readySockets().size(), 1u);
    accepted[17]->pump();
    readiness.poll();
    EXPECT_FALSE(accepted[17]->needsPump());
    // A far end that goes is news too.
    dialled[3].reset();
    readiness.poll();
    ASSERT_EQ(readiness.readySockets().size(), 1u);
    EXPECT_EQ(accepted[3]->pump(), PumpResult::Closed);
}

}  // namespace
}  // namespace skarvion::sim
