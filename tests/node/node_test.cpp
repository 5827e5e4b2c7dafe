#include "node/node.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>

#include "core/settings_store.h"
#include "net/buffered_socket.h"
#include "overlay/peer_network.h"
#include "support/loopback.h"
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

// A node killed while saving leaves its temporary file; the next start clears away the old
// ones of its own two files and nothing else.
TEST(Node, StaleTemporaryFilesOfItsOwnFilesAreRemovedAtStart) {
    NodeHarness harness;
    TestNode& n = harness.prepare();
    const std::string oldOnes[] = {"Skarvion.ini.save-a1B2c3", "skarvion.net.save-ZZZZZZ"};
    const std::string kept[] = {
        "Skarvion.ini.save-fresh1",    // young: perhaps another node's save under way
        "Skarvion.ini.save-bak",       // not six characters
        "Skarvion.ini.save-ab-cd_",    // not mkstemp's characters
        "other.net.save-ABCDEF",       // not this node's file
        "Skarvion.ini.save-dir123/x",  // a directory of that name
        "Skarvion.ini.backup",         // a user's own copies
        "skarvion.net.before",
    };
    for (const std::string& name : oldOnes) n.profile.write(name, "half");
    for (const std::string& name : kept) n.profile.write(name, "keep");
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const std::string& name : {oldOnes[0], oldOnes[1], kept[1], kept[2], kept[3], kept[5],
                                    kept[6], std::string("Skarvion.ini.save-dir123")}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, n.profile.file(name).c_str(), hourAgo, 0), 0) << name;
    }
    harness.start(n);
    for (const std::string& name : oldOnes) {
        EXPECT_NE(::access(n.profile.file(name).c_str(), F_OK), 0) << name;
    }
    for (const std::string& name : kept) EXPECT_EQ(n.profile.read(name), "keep") << name;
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

TEST(Node, ANodeWithoutAWindowWritesTheSameSettingsAsOneWithAWindow) {
    // A first start: no settings file at all, and again with settings a user had set.
    const std::map<std::string, std::string> starts[] = {
        {},
        {{"forceip", "1"},
         {"forceip_addr", "16777343"},
         {"databasepath", "/nowhere"},
         {"conspeed", "56"},
         {"SelectedWnd", "4"},
         {"keepupnet", "2"},
         {"port", "0"}},
    };
    for (const auto& settings : starts) {
        NodeHarness harness;
        TestNode& windowed = harness.prepare(settings);
        TestNode& headless = harness.prepare(settings);
        headless.headless = true;
        for (TestNode* n : {&windowed, &headless}) {
            // "First start": only what the test names, not even the harness's own keys.
            if (settings.empty()) std::remove(n->profile.file("Skarvion.ini").c_str());
            harness.start(*n);
        }
        EXPECT_EQ(headless.window, nullptr);
        windowed.stop();
        headless.stop();
        // The identifier differs from node to node, and only a window has a place and size
        // of its own to keep.
        auto withoutId = [](std::string ini) {
            for (const char* key : {"clientid128=", "wnd_x=", "wnd_y=", "wnd_width=", "wnd_height=",
                                    "panelist_width="}) {
                size_t at = ini.find(std::string("\n") + key);
                if (at != std::string::npos) ini.erase(at + 1, ini.find('\n', at + 1) - at);
            }
            return ini;
        };
        std::string expected = withoutId(windowed.profile.read("Skarvion.ini"));
        EXPECT_NE(expected.find("nlvw_w1="), std::string::npos) << expected;
        EXPECT_EQ(withoutId(headless.profile.read("Skarvion.ini")), expected);
    }
}

TEST(Node, OneTickAcceptsClassifiesAndAnswersInThatOrder) {
    // Accepting comes before classifying, and the router's pump comes last: a handshake
    // waiting on the listener is accepted, answered and its answer sent within one tick.
    // Any other order takes a second tick.
    NodeHarness harness;
    TestNode& n = harness.add();
    // A blocking connect to loopback returns once the kernel has queued the connection, and
    // the bytes sent are in the node's receive queue when send returns.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(n.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    const std::string hello = "SKARVION CONNECT/0.4\n\n";
    ASSERT_EQ(::send(fd, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
    harness.tickAll();
    EXPECT_EQ(n.node->network().linkCount(), 1);
    std::string answer;
    char bytes[64];
    test::stepUntil(
        [&] {
            ssize_t got = ::recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT);
            if (got > 0) answer.append(bytes, static_cast<size_t>(got));
        },
        [&] { return answer.size() >= 13; });
    EXPECT_EQ(answer, "SKARVION OK\n\n");
    ::close(fd);
}

}  // namespace
}  // namespace skarvion
