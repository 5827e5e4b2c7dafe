#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

// 1100 loopback connections (2200 descriptors, both ends in this process) run well past
// descriptor 1024, where a select()-based connect check would break; every one still
// connects and carries data.
TEST(ManyConnections, ElevenHundredOpenConnectionsAllWork) {
    constexpr int kPairs = 1100;
    long limit = net::raiseDescriptorLimit();
    if (limit >= 0 && limit < 2 * kPairs + 64) {
        GTEST_SKIP() << "the descriptor limit " << limit << " cannot hold the connections";
    }
    ListenSocket listener(test::freeLoopbackPort());
    ASSERT_TRUE(listener.isListening());

    std::vector<test::LoopbackPair> pairs(kPairs);
    for (auto& pair : pairs) ASSERT_TRUE(test::connectPair(listener, pair));

    for (int i = 0; i < kPairs; ++i) {
        ASSERT_EQ(pairs[i].client->writeInt32LE(static_cast<uint32_t>(i)), 0);
    }
    ASSERT_TRUE(test::stepUntil(
        [&] {
            for (auto& pair : pairs) test::pumpBoth(pair);
        },
        [&] {
            for (auto& pair : pairs) {
                if (pair.server->available() < 4) return false;
            }
            return true;
        },
        2000));
    for (int i = 0; i < kPairs; ++i) {
        EXPECT_EQ(pairs[i].server->readInt32LE(), static_cast<uint32_t>(i));
    }
}

}  // namespace
}  // namespace skarvion
