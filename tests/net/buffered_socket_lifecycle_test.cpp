/*
 * Drives a BufferedSocket over real loopback connections through its life: resolving, connecting,
 * connected, draining, and ending Closed or Failed. Nothing moves until a test calls pump(), so
 * the tests wait by passing stepUntil a step that pumps and a condition to reach. The other end is
 * a ListenSocket where the peer is a BufferedSocket too, or a RawListener where the test needs to
 * reset the peer or leave it unaccepted. Closed and Failed are both endings; wasConnected() tells
 * whether a connection was ever established.
 */
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/resolver_cache.h"
#include "net/socket_api.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"
#include "support/raw_listener.h"

namespace skarvion {
namespace {

using test::drain;
using test::LoopbackPair;
using test::patternBytes;
using test::stepUntil;

// 8192 bytes, the size both rings have until they are resized; the literal 8000 and 192 below add
// up to it.
constexpr int kRing = BufferedSocket::kRingSize;

// Pumps until the connection leaves Resolving and Connecting; the last result.
PumpResult pumpUntilSettled(BufferedSocket& socket) {
    // Starts as an unsettled value, so the condition cannot hold before a pump has given a real
    // answer.
    PumpResult result = PumpResult::Resolving;
    // A wait that runs out is not reported here: the caller then gets Resolving or Connecting
    // back, and its own comparison with Failed is what fails.
    stepUntil([&] { result = socket.pump(); },
              [&] { return result != PumpResult::Resolving && result != PumpResult::Connecting; });
    return result;
}

TEST(BufferedSocketSendRing, WriteIsAllOrNothing) {
    // Never pumped, so nothing leaves the ring between the writes and the free space depends on
    // them alone.
    BufferedSocket socket("127.0.0.1", 1, nullptr);
    const std::string full = patternBytes(kRing, 9);
    EXPECT_EQ(socket.writeBytes(full.data(), kRing), 0);
    EXPECT_EQ(socket.freeSpace(), 0);
    EXPECT_EQ(socket.writeBytes("x", 1), -1);
    EXPECT_EQ(socket.writeInt32LE(7), -1);
    EXPECT_EQ(socket.freeSpace(), 0);

    BufferedSocket partly("127.0.0.1", 1, nullptr);
    // 8000 of 8192 bytes leave 192. A text of 193 is refused whole, with the 192 still free
    // afterwards, and one of 192 then fits exactly.
    ASSERT_EQ(partly.writeBytes(full.data(), 8000), 0);
    EXPECT_EQ(partly.writeText(std::string(193, 'a')), -1);
    EXPECT_EQ(partly.freeSpace(), 192);
    EXPECT_EQ(partly.writeText(std::string(192, 'a')), 0);
    EXPECT_EQ(partly.freeSpace(), 0);
}

// Connections that cannot be made end Failed, never Connected, and stay so.
TEST(BufferedSocketConnect, ConnectionsThatCannotBeMadeFail) {
    const uint16_t closedPort = test::freeLoopbackPort();
    struct Case {
        std::string host;
        const char* why;
    };
    // Every case is given no resolver, so only text that parses as an address gets as far as a
    // connect; the others fail for want of a lookup.
    const Case cases[] = {
        {"127.0.0.1", "nothing listens on the port"},
        {"", "no host text"},
        {"localhost", "a name and no resolver"},
        // All ones is what a name parses to, so this text needs a resolver too.
        {"255.255.255.255", "the broadcast text and no resolver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BufferedSocket socket(c.host, closedPort, nullptr);
        // Construction does not judge these hosts: even the empty one starts in Resolving, and the
        // failure shows only through pump().
        EXPECT_EQ(socket.state(), SocketState::Resolving);
        EXPECT_EQ(pumpUntilSettled(socket), PumpResult::Failed);
        EXPECT_EQ(socket.state(), SocketState::Failed);
        EXPECT_FALSE(socket.wasConnected());
        // A failed connection is not turned into one that finishes well.
        socket.closeWhenSent();
        EXPECT_EQ(socket.pump(), PumpResult::Failed);
    }
}

// The field holds 255 characters; a longer text is refused outright, not cut to another name.
TEST(BufferedSocketConnect, HostTextLongerThanTheFieldIsRefused) {
    BufferedSocket longest(std::string(255, 'h'), 6346, nullptr);
    EXPECT_EQ(longest.state(), SocketState::Resolving);
    EXPECT_EQ(longest.hostText().size(), 255u);

    // One character over the limit fails in the constructor, before any pump, unlike a bad host of
    // acceptable length. The text is left empty, not cut to 255 characters.
    BufferedSocket tooLong(std::string(256, 'h'), 6346, nullptr);
    EXPECT_EQ(tooLong.state(), SocketState::Failed);
    EXPECT_TRUE(tooLong.hostText().empty());
    EXPECT_EQ(tooLong.localAddress(), 0u);
    EXPECT_EQ(tooLong.remoteAddress(), net::kNoAddress);
    EXPECT_EQ(tooLong.pump(), PumpResult::Failed);
}

TEST(BufferedSocketConnect, ResetByThePeerEndsAnEstablishedConnectionAsClosed) {
    test::RawListener raw(4);
    BufferedSocket socket("127.0.0.1", raw.port(), nullptr);
    int peer = -1;
    // Waits for both ends: the client can be Connected before the listener has handed over the
    // peer's descriptor, which the reset below needs. Once peer is set, acceptOne() is not called
    // again.
    ASSERT_TRUE(stepUntil(
        [&] {
            socket.pump(0);
            if (peer < 0) peer = raw.acceptOne();
        },
        [&] { return socket.state() == SocketState::Connected && peer >= 0; }));
    raw.reset(peer);
    // Sending into a reset connection must end it, not raise a signal.
    ASSERT_EQ(socket.writeText("anyone there?"), 0);
    EXPECT_TRUE(
        stepUntil([&] { socket.pump(); }, [&] { return socket.state() == SocketState::Closed; }));
    // An established connection that breaks ends Closed, not Failed, and is still remembered as
    // having been connected.
    EXPECT_TRUE(socket.wasConnected());
}

// A listener whose queue is full holds further connects in Connecting.
class HeldConnect : public ::testing::Test {
protected:
    void SetUp() override {
        // raw_ never accepts in these tests, so the place first_ takes in its queue stays taken.
        // If this fails, the test body does not run.
        ASSERT_TRUE(stepUntil([&] { first_.pump(0); },
                              [&] { return first_.state() == SocketState::Connected; }));
    }
    // Must stay declared before first_, whose initializer reads the port from it.
    test::RawListener raw_{0};
    BufferedSocket first_{"127.0.0.1", raw_.port(), nullptr};
};

TEST_F(HeldConnect, ConnectThatNeitherCompletesNorFailsStaysConnecting) {
    BufferedSocket held("127.0.0.1", raw_.port(), nullptr);
    EXPECT_EQ(held.pump(), PumpResult::Connecting);
    // Repeated pumps must neither give up nor report success while the connect is unanswered.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(held.pump(), PumpResult::Connecting);
    EXPECT_FALSE(held.wasConnected());
}

TEST_F(HeldConnect, CloseWhenSentWhileConnectingClosesAtOnceWithoutSending) {
    BufferedSocket held("127.0.0.1", raw_.port(), nullptr);
    ASSERT_EQ(held.writeText("never sent"), 0);
    // This pump issues the connect; without it the socket would still be Resolving and the test
    // would cover the other early close.
    ASSERT_EQ(held.pump(), PumpResult::Connecting);
    held.closeWhenSent();
    EXPECT_EQ(held.state(), SocketState::Closed);
    EXPECT_EQ(held.pump(), PumpResult::Closed);
    // The 10 bytes of "never sent" are still in the ring, 8182 free, which shows that closing did
    // not send them.
    EXPECT_EQ(held.freeSpace(), kRing - 10);
    EXPECT_FALSE(held.wasConnected());
}

TEST(BufferedSocketClose, CloseWhenSentWhileResolvingClosesWithoutConnecting) {
    // A real listener, so that a connect issued by mistake would turn up in accept() at the end.
    ListenSocket listener(test::freeLoopbackPort());
    ASSERT_TRUE(listener.isListening());
    BufferedSocket socket("127.0.0.1", listener.listenPort(), nullptr);
    ASSERT_EQ(socket.writeText("never sent"), 0);
    socket.closeWhenSent();
    EXPECT_EQ(socket.state(), SocketState::Closed);
    EXPECT_EQ(socket.pump(), PumpResult::Closed);
    EXPECT_EQ(socket.freeSpace(), kRing - 10);
    EXPECT_FALSE(socket.wasConnected());
    // No connect was ever issued, so there is nothing to accept.
    EXPECT_EQ(listener.accept(), nullptr);
}

// Connected: Draining until the send ring is empty, still receiving meanwhile; the peer gets
// every byte and then the end of the stream.
TEST(BufferedSocketClose, CloseWhenSentWhileConnectedDrainsFirst) {
    ListenSocket listener(test::freeLoopbackPort());
    ASSERT_TRUE(listener.isListening());
    LoopbackPair pair;
    ASSERT_TRUE(test::connectPair(listener, pair));

    const std::string last = patternBytes(kRing, 10);
    ASSERT_EQ(pair.client->writeBytes(last.data(), kRing), 0);
    ASSERT_EQ(pair.server->writeText("late reply"), 0);
    // Only the server is pumped here: its reply leaves for the client, while the client's own full
    // ring stays untouched for the drain.
    ASSERT_TRUE(
        stepUntil([&] { pair.server->pump(); }, [&] { return pair.server->freeSpace() == kRing; }));
    pair.client->closeWhenSent();
    EXPECT_EQ(pair.client->state(), SocketState::Draining);
    // With a budget of 0 no byte is sent, so the full ring must keep the socket Draining.
    EXPECT_EQ(pair.client->pump(0), PumpResult::Draining);

    std::string atServer;
    std::string atClient;
    PumpResult result = PumpResult::Draining;
    // The budget of 1000 spreads the client's 8192 bytes over at least nine pumps, so the reply
    // arrives while it is still draining. Both sides are emptied each round, so neither receive
    // ring fills up and stalls the transfer.
    ASSERT_TRUE(stepUntil(
        [&] {
            result = pair.client->pump(1000);
            atClient += drain(*pair.client);
            pair.server->pump();
            atServer += drain(*pair.server);
        },
        [&] { return result == PumpResult::Closed; }));
    EXPECT_EQ(pair.client->freeSpace(), kRing);
    EXPECT_EQ(atClient, "late reply");

    // Bytes may still be on their way when the client object goes; the server must collect them
    // before it reports Closed.
    pair.client.reset();
    PumpResult serverResult = PumpResult::Idle;
    ASSERT_TRUE(stepUntil(
        [&] {
            serverResult = pair.server->pump();
            atServer += drain(*pair.server);
        },
        [&] { return serverResult == PumpResult::Closed; }));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 8192 bytes.
    EXPECT_TRUE(atServer == last);
}

// A full receive ring reads nothing, and the peer's end waits behind more bytes in the
// system's buffer; the close or the reset still ends the connection, with the ring left full.
TEST(BufferedSocketClose, APeerThatGoesAwayBehindAFullRingIsNoticed) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        test::RawListener raw(4);
        BufferedSocket socket("127.0.0.1", raw.port(), nullptr);
        int peer = -1;
        ASSERT_TRUE(stepUntil(
            [&] {
                socket.pump(0);
                if (peer < 0) peer = raw.acceptOne();
            },
            [&] { return socket.state() == SocketState::Connected && peer >= 0; }));
        // 16384 bytes: the first 8192 fill the ring and the rest wait in the system's buffer, so
        // ordinary reading cannot reach the end of the stream.
        const std::string bytes = patternBytes(2 * kRing, 11);
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(stepUntil([&] { socket.pump(); }, [&] { return socket.available() == kRing; }));
        // A full ring with data behind it is no sign of a lost peer; the socket must not close
        // before the peer goes.
        EXPECT_NE(socket.pump(), PumpResult::Closed) << "still there";
        // A reset breaks the connection at once, while the shutdown queues an orderly end behind
        // the unread bytes. Both must be noticed without the ring being drained.
        if (reset) {
            raw.reset(peer);
        } else {
            ::shutdown(peer, SHUT_WR);
        }
        PumpResult result = PumpResult::Idle;
        EXPECT_TRUE(stepUntil([&] { result = socket.pump(); },
                              [&] { return result == PumpResult::Closed; }));
        EXPECT_EQ(socket.available(), kRing);
    }
}

TEST(BufferedSocketClose, CloseWhenSentWithNothingToSendClosesOnTheNextPump) {
    ListenSocket listener(test::freeLoopbackPort());
    ASSERT_TRUE(listener.isListening());
    LoopbackPair pair;
    ASSERT_TRUE(test::connectPair(listener, pair));
    pair.client->closeWhenSent();
    // Even with an empty ring, a connected socket reaches Closed through a pump, and one with no
    // budget is enough.
    EXPECT_EQ(pair.client->pump(0), PumpResult::Closed);
    EXPECT_EQ(pair.client->state(), SocketState::Closed);
}

// A name goes through the cache: Resolving until the worker has the address, then connected.
TEST(BufferedSocketResolve, ConnectsToLocalhostThroughTheResolver) {
    SystemClock clock;
    // Declared before the socket that is given its address, so it is destroyed after it.
    ResolverCache resolver(clock);
    ListenSocket listener(test::freeLoopbackPort());
    ASSERT_TRUE(listener.isListening());
    BufferedSocket socket("localhost", listener.listenPort(), &resolver);
    EXPECT_EQ(socket.remoteAddress(), net::kNoAddress);
    std::unique_ptr<BufferedSocket> server;
    ASSERT_TRUE(stepUntil(
        [&] {
            socket.pump();
            // Accepts only until there is a connection; a later accept() that finds none would
            // replace it with null.
            if (!server) server = listener.accept();
        },
        [&] { return socket.state() == SocketState::Connected && server; }));
    // The address is in network byte order. The host text stays the name that was asked for, not
    // the address found.
    EXPECT_EQ(socket.remoteAddress(), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(socket.hostText(), "localhost");
}

TEST(BufferedSocketResolve, NameThatCannotResolveFails) {
    SystemClock clock;
    ResolverCache resolver(clock);
    // The .invalid domain is reserved never to resolve, so the lookup itself must fail. The first
    // pump still answers Resolving, as the lookup is not finished by then.
    BufferedSocket socket("no-such-host.invalid", 6346, &resolver);
    EXPECT_EQ(socket.pump(), PumpResult::Resolving);
    EXPECT_EQ(pumpUntilSettled(socket), PumpResult::Failed);
    EXPECT_FALSE(socket.wasConnected());
}

// "255.255.255.255" is handed to the resolver as a name; what it answers is then dialled.
TEST(BufferedSocketResolve, AllOnesTextIsLookedUpAsAName) {
    // The lookup function runs on the resolver's worker, so the list needs a lock. Both are
    // declared before the resolver, which therefore goes first and cannot call into destroyed
    // objects.
    std::mutex mutex;
    std::vector<std::string> asked;
    ManualClock clock;
    ResolverCache resolver(clock, ResolverCache::kSlots, [&](const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(name);
        return htonl(INADDR_LOOPBACK);
    });
    ListenSocket listener(test::freeLoopbackPort());
    ASSERT_TRUE(listener.isListening());
    BufferedSocket socket("255.255.255.255", listener.listenPort(), &resolver);
    EXPECT_EQ(socket.pump(), PumpResult::Resolving);
    ASSERT_TRUE(stepUntil([&] { socket.pump(); },
                          [&] { return socket.state() == SocketState::Connected; }));
    std::lock_guard<std::mutex> lock(mutex);
    // Exactly one entry: the many pumps while waiting must not ask for the name again.
    EXPECT_EQ(asked, std::vector<std::string>{"255.255.255.255"});
}

}  // namespace
}  // namespace skarvion
