// Two nodes' overlay stacks (handshakes, links, router, handlers, share matching) on the
// in-memory transport against the same two on the system's sockets: the same script must
// deliver the same messages, in the same ticks, with the same TTLs, hops and requests' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/resolver_cache.h"
#include "net/socket_api.h"
#include "net/transport.h"
#include "overlay/message.h"
#include "sim/sim_node.h"
#include "simnet/memory_network.h"
#include "support/loopback.h"

namespace skarvion::sim {
namespace {

// At `tick`, node `node` does `what`: "dial" the other, "ping", or "search TEXT".
struct Action {
    int tick;
    int node;
    std::string what;
};

struct Script {
    const char* name;
    int links;  // each node's at the end
    std::vector<Action> actions;
};

void PrintTo(const Script& value, std::ostream* out) {
    *out << value.name;
}

const std::vector<Script> kScripts = {
    {"HandshakeAndThePingOfTheNewLink", 1, {{0, 0, "dial"}}},
    {"SearchesBothWaysWithAndWithoutHits",
     1,
     {{0, 0, "dial"},
      {12, 1, "search alpha"},
      {13, 0, "search beta"},
      {13, 1, "search nothing here"},
      {20, 0, "ping"},
      {20, 1, "ping"}}},
    {"BothDialEachOther", 2, {{0, 0, "dial"}, {0, 1, "dial"}, {8, 1, "search alpha"}}},
};

std::vector<std::string> run(const Script& script, net::Transport& a, net::Transport& b,
                             uint32_t addressA, uint32_t addressB, uint16_t portA,
                             uint16_t portB, ManualClock& clock) {
    ResolverCache resolver(clock);
    std::vector<std::string> log;
    int tick = 0;
    auto delivered = [&](SimNode& node, const Message& m) {
        // Replies carry the answering node's address and port, which differ between the two
        // transports; requests are compared byte for byte.
        std::string bytes;
        if (!m.isReply() && m.payload) bytes.assign(m.payload->bytes.begin(), m.payload->bytes.end());
        log.push_back(std::to_string(tick) + " node " + std::to_string(node.index()) + " got " +
                      std::to_string(m.function) + " ttl " + std::to_string(m.ttl) + " hops " +
                      std::to_string(m.hops) + " length " + std::to_string(m.payloadLength) +
                      " " + std::to_string(std::hash<std::string>{}(bytes)));
    };
    SimNode nodes[2] = {{0, a, addressA, portA, clock, resolver, delivered},
                        {1, b, addressB, portB, clock, resolver, delivered}};
    nodes[0].share("alpha one.txt", 100);
    nodes[1].share("beta two.txt", 200);
    nodes[1].share("beta three.txt", 300);
    for (SimNode& node : nodes) node.setPings(true);
    for (tick = 0; tick < 40; ++tick) {
        clock.advance(20);
        for (const Action& action : script.actions) {
            if (action.tick != tick) continue;
            SimNode& node = nodes[action.node];
            if (action.what == "dial") node.dial(nodes[1 - action.node].hostText());
            if (action.what == "ping") node.startPing();
            if (action.what.rfind("search ", 0) == 0) node.search(action.what.substr(7), 8);
        }
        for (SimNode& node : nodes) node.tick();
        log.push_back(std::to_string(tick) + " links " + std::to_string(nodes[0].linkCount()) +
                      " " + std::to_string(nodes[1].linkCount()) + " answered " +
                      std::to_string(nodes[0].stats().searches) + " " +
                      std::to_string(nodes[1].stats().searches));
    }
    return log;
}

class StackSeam : public ::testing::TestWithParam<Script> {};

TEST_P(StackSeam, TwoNodesExchangeTheSameMessagesInTheSameTicksOnBothTransports) {
    ManualClock systemClock;
    const uint32_t loopback = net::parseDottedAddress("127.0.0.1");
    const uint16_t portA = test::freeLoopbackPort();
    uint16_t portB = test::freeLoopbackPort();
    while (portB == portA) portB = test::freeLoopbackPort();
    const std::vector<std::string> system =
        run(GetParam(), net::systemTransport(), net::systemTransport(), loopback, loopback, portA,
            portB, systemClock);

    ManualClock memoryClock;
    MemoryNetwork network(memoryClock);
    const uint32_t addressA = net::parseDottedAddress("10.0.0.1");
    const uint32_t addressB = net::parseDottedAddress("10.0.0.2");
    MemoryHost hostA(network, addressA);
    MemoryHost hostB(network, addressB);
    const std::vector<std::string> memory =
        run(GetParam(), hostA, hostB, addressA, addressB, 6346, 6346, memoryClock);

    EXPECT_EQ(system, memory);
    // The script did what it says: the links came up and messages reached both nodes.
    ASSERT_FALSE(memory.empty());
    const std::string links = std::to_string(GetParam().links);
    EXPECT_EQ(memory.back().rfind("39 links " + links + " " + links + " ", 0), 0u) << memory.back();
    for (const char* node : {" node 0 got ", " node 1 got "}) {
        EXPECT_TRUE(std::any_of(memory.begin(), memory.end(), [&](const std::string& line) {
            return line.find(node) != std::string::npos;
        })) << node;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, StackSeam, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skarvion::sim
