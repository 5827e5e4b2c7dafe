// Latency per relaying node, with headless nodes on their real 20 ms ticks, against this
// program's own connections (which send at random moments, so that every phase of a node's
// tick is met):
// - one node between two connections X and Y, X its first link and Y its second: a
//   SearchRequest from X leaves on a later link than it came in on, one from Y on an
//   earlier; the same node and the same tick, so only the link order differs;
// - a chain A - node 1 - ... - node K - B, built afresh several times with random start
//   offsets (the ticks of neighbouring nodes keep one phase to each other for the life of a
//   chain, which favours one direction over the other); the time from A to B and back,
//   divided by K, is one node's share;
// - a Ping with TTL 1 to one node and its PingReply back.
//
//   skarvion_chain_bench --node build/skarvion [--nodes 5] [--samples 100] [--chains 4]
#include <algorithm>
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

// Starts `count` nodes, each dialling the one before it.
struct Chain {
    std::vector<std::unique_ptr<ScratchDirectory>> profiles;
    std::vector<std::unique_ptr<Child>> nodes;
    std::vector<uint16_t> ports;

    bool start(const std::string& node, int count, std::mt19937_64& random) {
        std::uniform_int_distribution<int> offsetUs(0, 20000);
        for (int i = 0; i < count; ++i) {
            profiles.push_back(std::make_unique<ScratchDirectory>());
            uint16_t port = freePort();
            std::vector<std::string> hosts;
            if (i > 0) hosts.push_back("127.0.0.1:" + std::to_string(ports.back()));
            writeProfile(*profiles.back(), port, i > 0 ? 1 : 0, hosts);
            std::this_thread::sleep_for(std::chrono::microseconds(offsetUs(random)));
            nodes.push_back(std::make_unique<Child>(std::vector<std::string>{
                node, "--headless", "--profile", profiles.back()->path()}));
            if (waitUntilListening(port, Clock::now()) < 0) return false;
            ports.push_back(port);
            // Its link to the node before it comes first in its list.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return true;
    }
    ~Chain() {
        for (auto& n : nodes) n->terminate();
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string node;
    int count = 5;
    int samples = 100;
    int chains = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--node") == 0) node = argv[i + 1];
        if (std::strcmp(argv[i], "--nodes") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--samples") == 0) samples = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--chains") == 0) chains = std::atoi(argv[i + 1]);
    }
    if (node.empty() || count < 1 || count > 7 || chains < 1) {
        std::fprintf(stderr, "usage: %s --node EXE [--nodes 1..7] [--samples N] [--chains N]\n",
                     argv[0]);
        return 2;
    }
    std::mt19937_64 random(14);
    std::uniform_int_distribution<int> gapUs(0, 40000);
    bool lost = false;
    auto run = [&](WireConnection& from, WireConnection& to, uint8_t function, uint8_t ttl,
                   double divisor, int n, std::vector<double>& into) {
        for (int s = 0; s < n && !lost; ++s) {
            std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
            WireConnection::Message m = freshMessage(random, function, ttl);
            if (function == kSearchRequest) m.payload = {0, 0, 'j', 'a', 'z', 'z', 0};
            Clock::time_point start = Clock::now();
            from.send(m);
            if (!awaitId(to, m, 2000)) {
                std::fprintf(stderr, "a message was lost\n");
                lost = true;
                return;
            }
            into.push_back(millisecondsSince(start) / divisor);
        }
    };

    std::vector<double> later;
    std::vector<double> earlier;
    std::vector<double> ping;
    {
        Chain one;
        WireConnection x;
        WireConnection y;
        if (!one.start(node, 1, random) || !x.open(one.ports[0])) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!y.open(one.ports[0]) || !chainFormed(x, 1, random)) return 1;
        run(x, y, kSearchRequest, 8, 1, samples, later);
        run(y, x, kSearchRequest, 8, 1, samples, earlier);
        run(x, x, kPing, 1, 1, samples, ping);
    }
    std::vector<double> perNode;
    for (int c = 0; c < chains && !lost; ++c) {
        Chain chain;
        WireConnection a;
        WireConnection b;
        if (!chain.start(node, count, random) || !a.open(chain.ports.front()) ||
            !b.open(chain.ports.back()) || !chainFormed(a, count, random)) {
            std::fprintf(stderr, "the chain did not form\n");
            return 1;
        }
        int each = std::max(1, samples / chains);
        run(a, b, kSearchRequest, 8, count, each, perNode);
        run(b, a, kSearchRequest, 8, count, each, perNode);
    }
    if (lost) return 1;
    std::printf("one relaying node, to a later link:    median %6.2f ms\n", median(later));
    std::printf("one relaying node, to an earlier link: median %6.2f ms\n", median(earlier));
    std::printf("per node on chains of %d, both ways:    median %6.2f ms (%d chains)\n", count,
                median(perNode), chains);
    std::printf("Ping round trip to a neighbour:        median %6.2f ms\n", median(ping));
    return 0;
}
