// Latency per relaying node, on a chain of headless nodes on loopback, each on its real 20 ms
// tick: A - node 1 - node 2 - ... - node K - B, where A and B are this program's own
// connections. A SearchRequest sent by A is timed until B has it (and back the other way);
// the time divided by K is one node's share. A Ping with TTL 1 from A times a round trip to
// one neighbour.
//
// In every node the link that came first is the one towards node 1: a request from A to B
// leaves each middle node on a later link than it arrived on, one from B to A on an earlier.
//
//   skarvion_chain_bench --node build/skarvion [--nodes 5] [--samples 100]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"

using namespace skarvion::bench;

namespace {

constexpr uint8_t kPing = 0x00;
constexpr uint8_t kPingReply = 0x01;
constexpr uint8_t kSearchRequest = 0x80;

WireConnection::Message freshMessage(std::mt19937_64& random, uint8_t function, uint8_t ttl) {
    WireConnection::Message m;
    for (auto& byte : m.id) byte = static_cast<uint8_t>(random());
    m.id[0] |= 1;  // never all zero
    m.function = function;
    m.ttl = ttl;
    return m;
}

// Waits for the message with this id; other messages are passed over.
bool awaitId(WireConnection& on, const WireConnection::Message& sent, int timeoutMs) {
    Clock::time_point start = Clock::now();
    WireConnection::Message got;
    while (millisecondsSince(start) < timeoutMs) {
        if (!on.receive(got, timeoutMs - static_cast<int>(millisecondsSince(start)))) return false;
        if (std::memcmp(got.id, sent.id, 16) == 0) return true;
    }
    return false;
}

// Pings through A and counts the distinct nodes that answer, until `nodes` have.
bool chainFormed(WireConnection& a, int nodes, std::mt19937_64& random) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        WireConnection::Message ping = freshMessage(random, kPing, 8);
        a.send(ping);
        std::set<int> ports;
        Clock::time_point start = Clock::now();
        WireConnection::Message got;
        while (millisecondsSince(start) < 500 && a.receive(got, 100)) {
            if (got.function == kPingReply && got.payload.size() >= 2 &&
                std::memcmp(got.id, ping.id, 16) == 0) {
                ports.insert(got.payload[0] | got.payload[1] << 8);
            }
        }
        if (static_cast<int>(ports.size()) >= nodes) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string node;
    int count = 5;
    int samples = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--node") == 0) node = argv[i + 1];
        if (std::strcmp(argv[i], "--nodes") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoi(argv[i + 1]);
    }
    if (node.empty() || count < 1 || count > 7) {
        std::fprintf(stderr, "usage: %s --node EXE [--nodes 1..7] [--samples N]\n", argv[0]);
        return 2;
    }

    std::vector<std::unique_ptr<ScratchDirectory>> profiles;
    std::vector<std::unique_ptr<Child>> nodes;
    std::vector<uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        profiles.push_back(std::make_unique<ScratchDirectory>());
        uint16_t port = freePort();
        std::vector<std::string> hosts;
        if (i > 0) hosts.push_back("127.0.0.1:" + std::to_string(ports.back()));
        writeProfile(*profiles.back(), port, i > 0 ? 1 : 0, hosts);
        nodes.push_back(std::make_unique<Child>(
            std::vector<std::string>{node, "--headless", "--profile", profiles.back()->path()}));
        if (waitUntilListening(port, Clock::now()) < 0) {
            std::fprintf(stderr, "node %d did not start\n", i + 1);
            return 1;
        }
        ports.push_back(port);
        // Its link to the node before it comes first in its list.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    WireConnection a;
    WireConnection b;
    if (!a.open(ports.front()) || !b.open(ports.back())) {
        std::fprintf(stderr, "the end connections did not open\n");
        return 1;
    }
    std::mt19937_64 random(14);
    if (!chainFormed(a, count, random)) {
        std::fprintf(stderr, "the chain did not form\n");
        return 1;
    }

    std::uniform_int_distribution<int> gapUs(0, 40000);
    auto run = [&](WireConnection& from, WireConnection& to, uint8_t function, uint8_t ttl,
                   double divisor) {
        std::vector<double> values;
        for (int s = 0; s < samples; ++s) {
            std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
            WireConnection::Message m = freshMessage(random, function, ttl);
            if (function == kSearchRequest) m.payload = {0, 0, 'j', 'a', 'z', 'z', 0};
            Clock::time_point start = Clock::now();
            from.send(m);
            if (!awaitId(to, m, 2000)) {
                std::fprintf(stderr, "a message was lost\n");
                return std::vector<double>{};
            }
            values.push_back(millisecondsSince(start) / divisor);
        }
        return values;
    };

    std::vector<double> later = run(a, b, kSearchRequest, 8, count);
    std::vector<double> earlier = run(b, a, kSearchRequest, 8, count);
    std::vector<double> ping = run(a, a, kPing, 1, 1);
    if (later.empty() || earlier.empty() || ping.empty()) return 1;
    std::printf("chain of %d nodes, %d samples each\n", count, samples);
    std::printf("per relaying node, to a later link:    median %6.2f ms\n", median(later));
    std::printf("per relaying node, to an earlier link: median %6.2f ms\n", median(earlier));
    std::printf("Ping round trip to a neighbour:        median %6.2f ms\n", median(ping));
    for (auto& n : nodes) n->terminate();
    return 0;
}
