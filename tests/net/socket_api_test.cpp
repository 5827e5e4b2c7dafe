/*
 * Checks the socket helpers against the real system: dotted address text in both directions, the
 * process's descriptor limit, and sends on a connection whose peer has reset it. The send test
 * drives a non-blocking connect over loopback by polling both ends, so it depends on its steps
 * running in order: connected, accepted, reset, reset seen, then sends.
 */
#include "net/socket_api.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "net/buffered_socket.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"
#include "support/raw_listener.h"

namespace skarvion {
namespace {

TEST(SocketApiAddresses, OnlyFourDecimalNumbersParseAsAnAddress) {
    struct Case {
        std::string text;
        uint32_t address;  // host byte order, or kNoAddress
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001u},
        {"10.0.255.1", 0x0A00FF01u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", net::kNoAddress},
        {"1.2.3", net::kNoAddress},
        {"1.2.3.4.5", net::kNoAddress},
        {"256.1.1.1", net::kNoAddress},
        {" 1.2.3.4", net::kNoAddress},
        {"1.2.3.4 ", net::kNoAddress},
        {"0x7f.0.0.1", net::kNoAddress},
        {"localhost", net::kNoAddress},
        {"", net::kNoAddress},
        {std::string("1.2.3.4\0", 8), net::kNoAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // The parser answers in network byte order: 0x0A00FF01 must lie in memory as the bytes 10,
        // 0, 255, 1.
        uint32_t expected = c.address == net::kNoAddress ? net::kNoAddress : htonl(c.address);
        EXPECT_EQ(net::parseDottedAddress(c.text), expected);
    }
    EXPECT_EQ(net::formatDottedAddress(htonl(0x0A00FF01u)), "10.0.255.1");
    EXPECT_EQ(net::formatDottedAddress(net::kNoAddress), "255.255.255.255");
}

TEST(SocketApiLimits, DescriptorLimitIsRaisedToTheHardLimit) {
    long soft = net::raiseDescriptorLimit();
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, now.rlim_max);
    // An unlimited setting is no count that the returned long could be compared with.
    if (now.rlim_cur != RLIM_INFINITY) {
        EXPECT_EQ(soft, static_cast<long>(now.rlim_cur));
    }
}

// Sending into a connection the peer has reset fails quietly, however often it is tried:
// SIGPIPE would end the whole process.
TEST(SocketApiSend, SendingAfterAResetNeverRaisesSigpipe) {
    test::RawListener raw(4);
    int fd = net::openStreamSocket();
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(raw.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    net::ConnectStatus status = net::startConnect(fd, to);
    ASSERT_NE(status, net::ConnectStatus::Failed);
    int peer = -1;
    // The kernel can complete the connect before the listener accepts, so each step tries both and
    // either may finish first.
    ASSERT_TRUE(test::stepUntil(
        [&] {
            if (status == net::ConnectStatus::InProgress) status = net::checkConnect(fd);
            if (peer < 0) peer = raw.acceptOne();
        },
        [&] { return status == net::ConnectStatus::Connected && peer >= 0; }));
    raw.reset(peer);

    char byte = 0;
    // Until the reset has reached this end, a send could still succeed into the kernel's buffer.
    ASSERT_TRUE(
        test::stepUntil([] {}, [&] { return net::receiveSome(fd, &byte, 1) == net::kEnded; }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(net::sendSome(fd, "x", 1), net::kEnded);
    net::shutdownAndClose(fd);
}

}  // namespace
}  // namespace skarvion
