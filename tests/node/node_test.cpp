#include "node/node.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/settings_store.h"
#include "support/node_harness.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

std::string storedId(const TestNode& n) {
    std::string ini = n.profile.read("Skarvion.ini");
    size_t at = ini.find("clientid128=");
    if (at == std::string::npos) return "";
    size_t end = ini.find('\n', at);
    return ini.substr(at + 12, end - at - 12);
}

TEST(Node, AFirstStartMakesAClientIdThatTheNextStartKeeps) {
    NodeHarness harness;
    TestNode& first = harness.add();
    ClientId made = first.node->clientId();
    EXPECT_FALSE(made.isZero());
    first.stop();
    std::string stored = storedId(first);
    EXPECT_EQ(stored, idToHex(made));
    ASSERT_EQ(stored.size(), 32u);

    harness.start(first);
    EXPECT_EQ(first.node->clientId(), made);
    first.stop();
    EXPECT_EQ(storedId(first), stored);
}

TEST(Node, AStoredClientIdIsKeptOnlyWhenItsFirst32CharactersAreValid) {
    const std::string valid = "000102030405060708090A0B0C0D0E0F";
    struct Case {
        std::string stored;
        bool kept;
    };
    const Case cases[] = {
        {valid, true},
        {valid + "EXTRA", true},
        {std::string(32, '0'), true},
        {valid.substr(0, 31), false},
        {"000102030405060708090a0B0C0D0E0F", false},
        {"", false},
    };
    for (const auto& c : cases) {
        NodeHarness harness;
        TestNode& n = harness.add({{"clientid128", c.stored}});
        ClientId expected;
        idFromHex(c.stored, expected);
        ClientId used = n.node->clientId();
        EXPECT_EQ(used == expected, c.kept) << c.stored;
        n.stop();
        if (c.kept) {
            EXPECT_EQ(storedId(n), c.stored) << "a valid value is not rewritten";
        } else {
            EXPECT_EQ(storedId(n), idToHex(used));
        }
    }
}

TEST(Node, SeveralNodesInOneProcessKeepTheirOwnState) {
    NodeHarness harness;
    TestNode& a = harness.add();
    TestNode& b = harness.add();
    EXPECT_NE(a.node->clientId(), b.node->clientId());
    a.node->stats().searches = 5;
    EXPECT_EQ(b.node->stats().searches, 0);
    a.node->settings().setInt("maxdl", 9);
    EXPECT_EQ(b.node->settings().getInt("maxdl", 4), 4);
}

}  // namespace
}  // namespace skarvion
