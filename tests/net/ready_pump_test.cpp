// The connections stepped as soon as they are ready: a member is stepped when bytes have come
// or when bytes wait to be sent and the system takes them, not otherwise; a step that moves
// nothing leaves it out until the next tick; an ended connection and a destroyed one leave.
#include "net/ready_pump.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <string>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

using test::drain;
using test::patternBytes;
using test::stepUntil;

// A step that pumps the connection and keeps what came, as a transfer does.
struct CountingStep final : ReadyStep {
    BufferedSocket* socket = nullptr;
    int steps = 0;
    bool pumps = true;
    std::string received;
    void stepWhenReady() override {
        ++steps;
        if (!pumps) return;
        socket->pump();
        received += drain(*socket);
    }
};

bool descriptorReadable(const ReadyPump& pump) {
    pollfd fd{pump.descriptor(), POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1;
}

class ReadyPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pump.isOpen());
        listener = std::make_unique<ListenSocket>(test::freeLoopbackPort());
        ASSERT_TRUE(listener->isListening());
        ASSERT_TRUE(test::connectPair(*listener, pair));
        step.socket = pair.server.get();
        pair.server->pumpWhenReady(&pump, &step);
    }
    // Runs rounds until `done`, with a bound; the peer is pumped between them.
    bool runUntil(const std::function<bool()>& done) {
        return stepUntil(
            [&] {
                pair.client->pump();
                pump.run();
            },
            done);
    }

    ReadyPump pump;
    std::unique_ptr<ListenSocket> listener;
    test::LoopbackPair pair;
    CountingStep step;
};

TEST_F(ReadyPumpTest, AMemberIsSteppedWhenBytesComeAndOnlyThen) {
    EXPECT_EQ(pump.memberCount(), 1);
    pump.run();
    EXPECT_EQ(step.steps, 0) << "nothing has come";
    EXPECT_FALSE(descriptorReadable(pump));

    const std::string bytes = patternBytes(5000, 1);
    ASSERT_EQ(pair.client->writeText(bytes), 0);
    pair.client->pump();
    ASSERT_TRUE(stepUntil([] {}, [&] { return descriptorReadable(pump); }));
    ASSERT_TRUE(runUntil([&] { return step.received.size() == bytes.size(); }));
    EXPECT_EQ(step.received, bytes);
    const int steps = step.steps;
    pump.run();
    EXPECT_EQ(step.steps, steps) << "stepped again with nothing new";
}

TEST_F(ReadyPumpTest, BytesWaitingToBeSentAreSentBetweenTheTicks) {
    ASSERT_TRUE(pair.server->resizeSendRing(4 * BufferedSocket::kRingSize));
    const std::string bytes = patternBytes(4 * BufferedSocket::kRingSize, 2);
    ASSERT_EQ(pair.server->writeText(bytes), 0);
    // What the rings wait on is worked out again once a tick.
    pump.settleAll();
    std::string got;
    ASSERT_TRUE(stepUntil(
        [&] {
            pump.run();
            pair.client->pump();
            got += drain(*pair.client);
        },
        [&] { return got.size() == bytes.size(); }));
    EXPECT_EQ(got, bytes);
    EXPECT_GT(step.steps, 0);
}

// A member whose step moves nothing, ready as the system says it is, is not stepped again
// until the tick has settled the members: the loop never spins on it.
TEST_F(ReadyPumpTest, AStepThatMovesNothingIsLeftOutUntilTheNextTick) {
    step.pumps = false;
    ASSERT_EQ(pair.client->writeText("x"), 0);
    pair.client->pump();
    ASSERT_TRUE(stepUntil([&] { pump.run(); }, [&] { return step.steps == 1; }));
    // pump() was never called, so nothing moved: left out.
    pair.server->pump();  // what a tick's step would do; it takes the byte
    for (int i = 0; i < 5; ++i) pump.run();
    EXPECT_EQ(step.steps, 1);

    ASSERT_EQ(pair.client->writeText("y"), 0);
    pair.client->pump();
    for (int i = 0; i < 5; ++i) pump.run();
    EXPECT_EQ(step.steps, 1) << "still left out";
    pump.settleAll();
    step.pumps = true;
    ASSERT_TRUE(stepUntil([&] { pump.run(); }, [&] { return step.steps >= 2; }));
}

TEST_F(ReadyPumpTest, AnEndedConnectionAndADestroyedOneLeave) {
    pair.client.reset();
    // The close is read by the member's step; from then on nothing asks for it.
    ASSERT_TRUE(stepUntil([&] { pump.run(); },
                          [&] { return pair.server->state() == SocketState::Closed; }));
    const int steps = step.steps;
    for (int i = 0; i < 5; ++i) pump.run();
    EXPECT_EQ(step.steps, steps);
    EXPECT_FALSE(descriptorReadable(pump));

    pair.server.reset();
    EXPECT_EQ(pump.memberCount(), 0);
}

TEST(ReadyPumpLifetime, SocketsOutliveThePumpAndLeaveIt) {
    auto listener = std::make_unique<ListenSocket>(test::freeLoopbackPort());
    test::LoopbackPair pair;
    ASSERT_TRUE(test::connectPair(*listener, pair));
    CountingStep step;
    step.socket = pair.server.get();
    {
        ReadyPump pump;
        pair.server->pumpWhenReady(&pump, &step);
        EXPECT_TRUE(pair.server->isPumpedWhenReady());
    }
    EXPECT_FALSE(pair.server->isPumpedWhenReady());
    ReadyPump other;
    pair.server->pumpWhenReady(&other, &step);
    EXPECT_EQ(other.memberCount(), 1);
    pair.server->pumpWhenReady(nullptr, nullptr);
    EXPECT_EQ(other.memberCount(), 0);
}

}  // namespace
}  // namespace skarvion
