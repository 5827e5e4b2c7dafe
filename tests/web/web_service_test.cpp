// The page, the login by the address, and the server's limits, over loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include "web_test_node.h"

namespace skarvion {
namespace {

using test::HttpReply;
using test::NodeHarness;
using test::WebTestNode;

// Follows one login from the address to the cookie, then checks that a wrong token gets neither
// entry nor cookie.
TEST(WebService, TheAddressWithTheTokenLeavesACookieThatLaterVisitsUse) {
    NodeHarness harness;
    WebTestNode a(harness);
    std::string cookie = "skarvion_token_" + std::to_string(a.port());

    // An empty Authorization makes call() leave the header out, so the token in the address is the
    // one credential sent.
    HttpReply login = a.call("GET", "/?token=" + a.token(), "", {{"Authorization", ""}});
    EXPECT_EQ(login.status, 303);
    // The redirect leads to the plain page, which takes the token out of the address the browser
    // shows.
    EXPECT_EQ(login.header("location"), "/");
    std::string set = login.header("set-cookie");
    // The semicolon marks the end of the value, so a longer value that merely begins with the
    // token would not pass.
    EXPECT_EQ(set.rfind(cookie + "=" + a.token() + ";", 0), 0u) << set;
    for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Path=/"}) {
        EXPECT_NE(set.find(attribute), std::string::npos) << attribute;
    }

    // The foreign cookie comes first, so the server has to search the list and not just take its
    // first pair.
    HttpReply later =
        a.call("GET", "/api/v1/status", "",
               {{"Authorization", ""}, {"Cookie", "other=1; " + cookie + "=" + a.token()}});
    EXPECT_EQ(later.status, 200);

    HttpReply wrong = a.call("GET", "/?token=" + std::string(64, 'f'), "", {{"Authorization", ""}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_TRUE(wrong.header("set-cookie").empty());
}

TEST(WebService, ThePageAndItsFilesComeFromTheExecutableWithHeadersThatKeepOtherSitesOut) {
    NodeHarness harness;
    WebTestNode a(harness);
    struct Case {
        const char* path;
        const char* type;
        const char* holds;
    };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", "<script src=\"/app.js\""},
        {"/app.js", "text/javascript; charset=utf-8", "EventSource"},
        {"/app.css", "text/css; charset=utf-8", "progress"},
        {"/icon.svg", "image/svg+xml", "<svg"},
    };
    for (const Case& c : cases) {
        // The page itself needs no token: it holds nothing secret and asks for it when needed.
        HttpReply reply = a.call("GET", c.path, "", {{"Authorization", ""}});
        EXPECT_EQ(reply.status, 200) << c.path;
        EXPECT_EQ(reply.header("content-type"), c.type) << c.path;
        EXPECT_NE(reply.body.find(c.holds), std::string::npos) << c.path;
        EXPECT_EQ(reply.header("x-frame-options"), "DENY");
        EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
        EXPECT_NE(reply.header("content-security-policy").find("frame-ancestors 'none'"),
                  std::string::npos);
        // Without this header a browser does not let a script from another origin read the answer.
        EXPECT_TRUE(reply.header("access-control-allow-origin").empty());
    }
    // The page answers to "/" and not to a file name, and a known path with the wrong method gives
    // 405, not 404.
    EXPECT_EQ(a.call("GET", "/index.html").status, 404);
    EXPECT_EQ(a.call("POST", "/", "{}", {{"Content-Type", "application/json"}}).status, 405);
}

// A page from elsewhere whose name resolves to this machine still sends its own name as the Host,
// so the server can refuse it by comparing names.
TEST(WebService, TheHostMayBeLocalhostTheBoundAddressOrTheMachinesName) {
    NodeHarness harness;
    WebTestNode a(harness);
    std::string port = std::to_string(a.port());
    struct Case {
        std::string host;
        int status;
    };
    // Names match in either letter case, but the port must be there and match whole: with port
    // 40000, "localhost:400000" is refused. A trailing dot, a longer name that starts with
    // testhost, and another loopback address are refused too.
    const Case cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},
        {"testhost:" + port, 200},
        {"TESTHOST:" + port, 200},
        {"localhost", 403},
        {"localhost:" + port + "0", 403},
        {"localhost.:" + port, 403},
        {"testhost.rebound.example:" + port, 403},
        {"127.0.0.2:" + port, 403},
        {"[::1]:" + port, 403},
        {"", 400},
    };
    for (const Case& c : cases) {
        HttpReply reply = a.call("GET", "/api/v1/status", "", {{"Host", c.host}});
        // Without a Host the library itself refuses an HTTP/1.1 request.
        if (c.status == 400) {
            // The library picks the code here, so the 400 in the table stands for the whole 4xx
            // range.
            EXPECT_GE(reply.status, 400) << c.host;
            EXPECT_LT(reply.status, 500) << c.host;
        } else {
            EXPECT_EQ(reply.status, c.status) << c.host;
        }
    }
}

TEST(HttpServer, AtMost32ConnectionsAtOnce) {
    NodeHarness harness;
    WebTestNode a(harness);
    web::HttpServer& server = a.web().server();
    std::vector<int> idle;
    // Eight more than the limit. Their connects succeed too, since the system completes them in
    // the listen queue before the server accepts them.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(test::openIdleConnection(a.port()));
        ASSERT_GE(idle.back(), 0);
    }
    // This wait would also end on a count above 32; the exact check after 100 more steps catches a
    // server that goes on accepting.
    ASSERT_TRUE(a.pumpUntil([&] { return server.connectionCount() >= 32; }));
    for (int i = 0; i < 100; ++i) a.pump();
    EXPECT_EQ(server.connectionCount(), 32u);
    // A place that frees up goes to one that waited.
    close(idle.front());
    // Removed from the list so that the loop below does not close the same descriptor twice.
    idle.erase(idle.begin());
    // 39 connections are still open, so one of the 8 that waited moves up and the count is 32
    // again.
    for (int i = 0; i < 100; ++i) a.pump();
    EXPECT_EQ(server.connectionCount(), 32u);
    for (int fd : idle) close(fd);
    EXPECT_EQ(a.call("GET", "/api/v1/status").status, 200);
    EXPECT_TRUE(a.pumpUntil([&] { return server.connectionCount() == 0; }));
}

}  // namespace
}  // namespace skarvion
