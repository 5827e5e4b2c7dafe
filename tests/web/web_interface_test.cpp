// Whether the web interface starts, where, with which token, and what it says on standard
// error; and that it serves on a real poll() loop.
#include "web/web_interface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <future>

#include "core/poll_loop.h"
#include "support/http_client.h"
#include "support/loopback.h"
#include "support/node_harness.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

// What startWebInterface says, and what it started.
struct Started {
    std::unique_ptr<web::WebInterface> web;
    std::string said;
};

// Runs startWebInterface with a memory stream in place of standard error and returns what it wrote
// beside what it started. The order at the end matters: open_memstream settles text and size on
// fclose, so the copy comes after it, and the buffer is malloc memory that the caller has to free.
// The interface outlives the stream, so a message written to it after startWebInterface returns
// would go to a closed FILE.
Started startFor(TestNode& n, bool headless) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* messages = open_memstream(&text, &size);
    Started started;
    started.web = web::startWebInterface(*n.node, headless, messages);
    std::fclose(messages);
    started.said.assign(text, size);
    std::free(text);
    return started;
}

// The webui setting wins where it is given, and headless decides where it is not: {"1", false,
// true} turns the interface on beside a window, {"0", true, false} turns it off on a headless
// node.
TEST(WebInterface, OnForAHeadlessNodeOffWithAWindowUnlessTheSettingSaysOtherwise) {
    struct Case {
        const char* setting;  // webui, or null for none
        bool headless;
        bool on;
    };
    const Case cases[] = {
        {nullptr, true, true}, {nullptr, false, false}, {"1", false, true},
        {"0", true, false},    {"0", false, false},
    };
    for (const Case& c : cases) {
        NodeHarness harness;
        // Port 0 lets the system pick a free port, so the cases cannot collide; the number it
        // chose is read back from port().
        std::map<std::string, std::string> settings = {{"webui_port", "0"}};
        if (c.setting) settings["webui"] = c.setting;
        TestNode& n = harness.add(settings);
        Started started = startFor(n, c.headless);
        EXPECT_EQ(started.web != nullptr, c.on) << (c.setting ? c.setting : "-") << c.headless;
        if (!started.web) {
            // Being switched off is silent, unlike a failed start, which gives its reason.
            EXPECT_EQ(started.said, "");
            continue;
        }
        // The line to open, with the token in it, and the token file only the user can read.
        std::string address = "http://127.0.0.1:" + std::to_string(started.web->port()) +
                              "/?token=" + started.web->token();
        // The whole text is compared, so an extra line, such as the warning for a wide address,
        // would fail here.
        EXPECT_EQ(started.said, "skarvion: web interface at " + address + "\n");
        struct stat info {};
        ASSERT_EQ(stat(n.profile.file("skarvion.token").c_str(), &info), 0);
        // st_mode also holds the file type; the mask 0777 leaves the permission bits.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(n.profile.read("skarvion.token"), started.web->token() + "\n");
    }
}

TEST(WebInterface, SaysWhyItDoesNotStartAndWarnsWhenOtherMachinesCanReachIt) {
    NodeHarness harness;
    uint16_t taken = 0;
    {
        TestNode& first = harness.add({{"webui_port", "0"}});
        // This interface has to stay alive until the second node has tried, because its
        // destruction frees the port. That is why both starts share one block.
        Started running = startFor(first, true);
        ASSERT_TRUE(running.web);
        taken = running.web->port();

        TestNode& second = harness.add({{"webui_port", std::to_string(taken)}});
        Started refused = startFor(second, true);
        EXPECT_FALSE(refused.web);
        // rfind with position 0 tests for a prefix: it can match only at the start, and whatever
        // follows the port stays open.
        EXPECT_EQ(refused.said.rfind("skarvion: web interface not started: cannot listen on "
                                     "127.0.0.1:" +
                                         std::to_string(taken),
                                     0),
                  0u)
            << refused.said;
    }
    // A host name is not a dotted address, 300 is above the 255 an octet can hold, and 70000 is
    // above 65535, the highest port.
    const std::pair<const char*, const char*> bad[] = {
        {"webui_addr", "localhost"}, {"webui_addr", "300.1.2.3"}, {"webui_port", "70000"}};
    for (const auto& [key, value] : bad) {
        std::map<std::string, std::string> settings = {{"webui_port", "0"}};
        // For webui_port this replaces the "0" set above; the address cases keep it, so the
        // address alone is at fault.
        settings[key] = value;
        TestNode& n = harness.add(settings);
        Started refused = startFor(n, true);
        EXPECT_FALSE(refused.web) << value;
        EXPECT_EQ(refused.said.rfind("skarvion: web interface not started: ", 0), 0u) << value;
    }

    TestNode& wide = harness.add({{"webui_port", "0"}, {"webui_addr", "0.0.0.0"}});
    Started open = startFor(wide, true);
    ASSERT_TRUE(open.web);
    EXPECT_NE(open.said.find("skarvion: warning: the web interface listens on 0.0.0.0:"),
              std::string::npos)
        << open.said;
    EXPECT_NE(open.said.find("web interface at http://127.0.0.1:"), std::string::npos);
}

TEST(WebInterface, ServesOnThePollLoopOfAHeadlessNode) {
    test::TempDir profile;
    test::writeSettings(profile.file("Skarvion.ini"),
                        {{"port", std::to_string(test::freeLoopbackPort())},
                         {"keepupnet", "0"},
                         {"webui_port", "0"}});
    NodeOptions options;
    options.profileDirectory = profile.path();
    options.executablePath = "/usr/local/bin/skarvion";
    SystemClock clock;
    PollLoop loop;
    Node node(options, loop, clock);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    std::unique_ptr<web::WebInterface> web = web::startWebInterface(node, true, quiet);
    std::fclose(quiet);
    ASSERT_TRUE(web);

    uint16_t port = web->port();
    std::string raw = test::httpRequest("GET", "/api/v1/status", port,
                                        {{"Authorization", "Bearer " + web->token()}});
    // Atomic because the client's thread sets it while the loop's thread reads it in the timer.
    std::atomic<bool> done{false};
    auto answer = std::async(std::launch::async, [&] {
        test::HttpReply reply = test::exchange(port, raw);
        done = true;
        return reply;
    });
    // The loop runs until the answer is in (or, should it never come, the call gives up).
    loop.startTimer(5, [&] {
        // Closing the node is what lets run() below return, so it waits until the exchange is
        // over.
        if (done) node.close();
    });
    EXPECT_EQ(loop.run(), 0);
    test::HttpReply reply = answer.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("\"figures\""), std::string::npos);
}

}  // namespace
}  // namespace skarvion
