// The connection layer on the in-memory transport against the same layer on the system's
// sockets: the same scripted exchanges must deliver the same bytes in the same ticks, and the
// readiness query must name the same sockets in the same ticks, when the links have no delay.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "net/socket_readiness.h"
#include "net/transport.h"
#include "peers/handshake.h"
#include "simnet/memory_network.h"
#include "support/loopback.h"

namespace skarvion {
namespace {

// One thing a side does once it has received `after` bytes in all.
struct Step {
    bool client;
    int after;
    std::string bytes;  // written, if any
    bool close = false; // then closeWhenSent
};

struct Exchange {
    const char* name;
    bool listening;  // false: the client dials a port nobody listens on
    std::vector<Step> steps;
};

void PrintTo(const Exchange& value, std::ostream* out) {
    *out << value.name;
}

std::string header(uint8_t function, int payloadLength) {
    // A message header: id, function, ttl, hops, payload length (little-endian).
    std::string bytes(16, 'i');
    bytes += static_cast<char>(function);
    bytes += static_cast<char>(7);
    bytes += static_cast<char>(1);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((payloadLength >> (8 * i)) & 0xFF);
    return bytes;
}

const std::string kConnect = std::string(handshake::kConnectLine) + handshake::kLineEnds;
const std::string kOk = std::string(handshake::kOkLine) + handshake::kLineEnds;
const std::string kPing = header(0x00, 0);
const std::string kReply = header(0x01, 14) + std::string(14, 'r');
const std::string kBulk(3 * BufferedSocket::kRingSize + 123, 'b');

int size(const std::string& s) {
    return static_cast<int>(s.size());
}

const std::vector<Exchange> kExchanges = {
    {"HandshakeAndMessagesBothWays",
     true,
     {{true, 0, kConnect},
      {false, size(kConnect), kOk},
      {true, size(kOk), kPing + kPing},
      {false, size(kConnect) + 2 * size(kPing), kReply + kPing},
      {true, size(kOk) + size(kReply) + size(kPing), kReply, true}}},
    {"MoreThanARingEachWayInPieces",
     true,
     {{true, 0, kConnect + kBulk},
      {false, size(kConnect) + size(kBulk), kBulk},
      {true, size(kBulk), "", true}}},
    {"ServerClosesAfterItsReply",
     true,
     {{true, 0, kConnect}, {false, size(kConnect), kOk + kPing, true}}},
    {"NobodyListens", false, {{true, 0, kConnect}}},
};

// The connection layer of two hosts on one transport each, stepped tick by tick the way an
// owner steps it: poll the query, accept, run the script, pump what needs a pump.
class Stack {
public:
    virtual ~Stack() = default;
    virtual net::Transport& clientTransport() = 0;
    virtual net::Transport& serverTransport() = 0;
    virtual std::string serverHost() = 0;
    virtual uint16_t port() = 0;
    virtual void advance() {}

    std::vector<std::string> run(const Exchange& exchange) {
        SocketReadiness clientReadiness(clientTransport());
        SocketReadiness serverReadiness(serverTransport());
        std::unique_ptr<ListenSocket> listener;
        if (exchange.listening) {
            listener = std::make_unique<ListenSocket>(port(), nullptr, serverTransport());
            listener->watchWith(&serverReadiness);
        }
        std::unique_ptr<BufferedSocket> sockets[2];
        sockets[0] = std::make_unique<BufferedSocket>(serverHost(), port(), nullptr,
                                                      clientTransport());
        sockets[0]->watchWith(&clientReadiness);
        int received[2] = {0, 0};
        size_t next[2] = {0, 0};
        bool ended[2] = {false, false};
        std::vector<std::string> log;
        for (int tick = 0; tick < 40; ++tick) {
            advance();
            clientReadiness.poll();
            serverReadiness.poll();
            if (listener && !sockets[1] && listener->mayAccept()) {
                sockets[1] = listener->accept();
                if (sockets[1]) {
                    sockets[1]->watchWith(&serverReadiness);
                    log.push_back(std::to_string(tick) + " accepted");
                }
            }
            for (int side = 0; side < 2; ++side) {
                BufferedSocket* socket = sockets[side].get();
                if (!socket || ended[side]) continue;
                const std::string who = std::to_string(tick) + (side == 0 ? " client " : " server ");
                // This side's next steps whose condition holds.
                for (; next[side] < exchange.steps.size(); ++next[side]) {
                    const Step& step = exchange.steps[next[side]];
                    if (step.client != (side == 0)) continue;
                    if (received[side] < step.after) break;
                    // Written in ring-sized pieces as room appears; a script's bytes fit the
                    // rings over the ticks.
                    pendingWrite_[side] += step.bytes;
                    if (step.close) closing_[side] = true;
                }
                while (!pendingWrite_[side].empty() && socket->freeSpace() > 0) {
                    const int n = std::min(socket->freeSpace(), size(pendingWrite_[side]));
                    socket->writeBytes(pendingWrite_[side].data(), n);
                    pendingWrite_[side].erase(0, static_cast<size_t>(n));
                }
                if (closing_[side] && pendingWrite_[side].empty()) {
                    socket->closeWhenSent();
                    closing_[side] = false;
                }
                if (!socket->needsPump()) {
                    log.push_back(who + "idle");
                    continue;
                }
                const PumpResult result = socket->pump();
                std::string got(static_cast<size_t>(socket->available()), '\0');
                socket->readBytes(got.data(), size(got));
                received[side] += size(got);
                log.push_back(who + "pump " + std::to_string(static_cast<int>(result)) + " got " +
                              std::to_string(got.size()) + " " +
                              std::to_string(std::hash<std::string>{}(got)));
                if (result == PumpResult::Closed || result == PumpResult::Failed) {
                    // Gone, so that the other end sees the close.
                    ended[side] = true;
                    sockets[side].reset();
                }
            }
            if (ended[0] && (ended[1] || !exchange.listening)) break;
        }
        return log;
    }

private:
    std::string pendingWrite_[2];
    bool closing_[2] = {false, false};
};

class SystemStack final : public Stack {
public:
    net::Transport& clientTransport() override { return net::systemTransport(); }
    net::Transport& serverTransport() override { return net::systemTransport(); }
    std::string serverHost() override { return "127.0.0.1"; }
    uint16_t port() override { return port_; }

private:
    uint16_t port_ = test::freeLoopbackPort();
};

class MemoryStack final : public Stack {
public:
    net::Transport& clientTransport() override { return client_; }
    net::Transport& serverTransport() override { return server_; }
    std::string serverHost() override { return "10.0.0.2"; }
    uint16_t port() override { return 6346; }
    void advance() override { clock_.advance(20); }

private:
    ManualClock clock_;
    sim::MemoryNetwork network_{clock_};
    sim::MemoryHost client_{network_, net::parseDottedAddress("10.0.0.1")};
    sim::MemoryHost server_{network_, net::parseDottedAddress("10.0.0.2")};
};

class TransportSeam : public ::testing::TestWithParam<Exchange> {};

TEST_P(TransportSeam, DeliversTheSameBytesInTheSameTicksAsTheSystemsSockets) {
    const std::vector<std::string> system = SystemStack().run(GetParam());
    const std::vector<std::string> memory = MemoryStack().run(GetParam());
    EXPECT_EQ(system, memory);
    // The script ran to its end: the client's connection ended (closed or failed), and with a
    // listener the server saw it end too.
    bool ended[2] = {false, false};
    for (const std::string& line : memory) {
        for (int side = 0; side < 2; ++side) {
            const std::string who = side == 0 ? " client pump " : " server pump ";
            ended[side] = ended[side] || line.find(who + "6 ") != std::string::npos ||
                          line.find(who + "0 ") != std::string::npos;
        }
    }
    EXPECT_TRUE(ended[0]);
    EXPECT_EQ(ended[1], GetParam().listening);

}

INSTANTIATE_TEST_SUITE_P(Exchanges, TransportSeam, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skarvion
