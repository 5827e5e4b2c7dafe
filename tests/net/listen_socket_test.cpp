/*
 * Checks that a listener hands out pending connections singly, and how one behaves when its port
 * is already taken. Both tests use real loopback sockets within one process, with stepUntil
 * repeating a step until its condition holds. Listeners stay in scope throughout, since the
 * clients dial their ports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

using test::LoopbackPair;
using test::stepUntil;

TEST(ListenSocketAccept, OneConnectionPerCallWhenSeveralArePending) {
    ListenSocket listener(test::freeLoopbackPort());
    ASSERT_TRUE(listener.isListening());
    std::vector<std::unique_ptr<BufferedSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(
            std::make_unique<BufferedSocket>("127.0.0.1", listener.listenPort(), nullptr));
    }
    // Every client is connected before the first accept, so all three connections are pending
    // together; budget 0 drives the connects without moving data.
    ASSERT_TRUE(stepUntil(
        [&] {
            for (auto& client : clients) client->pump(0);
        },
        [&] {
            for (auto& client : clients) {
                if (client->state() != SocketState::Connected) return false;
            }
            return true;
        }));

    std::vector<std::unique_ptr<BufferedSocket>> accepted;
    ASSERT_TRUE(stepUntil(
        [&] {
            // A null result adds nothing and the next step tries again, so the count rises by at
            // most one per call.
            if (auto one = listener.accept()) accepted.push_back(std::move(one));
        },
        [&] { return accepted.size() == 3; }));
    EXPECT_EQ(listener.accept(), nullptr);
    for (auto& server : accepted) {
        EXPECT_EQ(server->state(), SocketState::Connected);
        EXPECT_EQ(server->remotePort(), 0);
        EXPECT_EQ(server->remoteAddress(), htonl(INADDR_LOOPBACK));
    }
}

// Linux refuses the bind of a port that has an active listener, SO_REUSEADDR or not.
TEST(ListenSocketBind, SecondListenerOnTheSamePortHasNoSocket) {
    ListenSocket first(test::freeLoopbackPort());
    ASSERT_TRUE(first.isListening());
    ListenSocket second(first.listenPort());
    EXPECT_FALSE(second.isListening());
    // The requested port is still reported although the bind failed, so only isListening() tells
    // the two apart.
    EXPECT_EQ(second.listenPort(), first.listenPort());
    EXPECT_EQ(second.accept(), nullptr);

    // The first one is undisturbed.
    LoopbackPair pair;
    EXPECT_TRUE(test::connectPair(first, pair));
}

}  // namespace
}  // namespace skarvion
