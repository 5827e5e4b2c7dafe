// The router's cost per message with full route tables: one reply routed back to its link,
// and one new request flooded to every other link. Sockets are made but never pumped (so they
// never connect and no system call runs while timing); routeMessage is what pump does with
// each message a link hands out, without the socket work around it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "core/clock.h"
#include "core/message_id.h"
#include "core/net_stats.h"
#include "core/random.h"
#include "net/buffered_socket.h"
#include "overlay/message.h"
#include "overlay/payloads.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"

namespace skarvion {
namespace {

// Every link's request queue holds this many messages, so that every enqueue in the timed
// loop is an accepted one and the rig is rebuilt seldom; only the queue's size differs from a
// live link's PeerLink::kQueueCapacity slots, not the work per message. Replies are bounded
// by their bytes, as on a live link.
constexpr int kQueue = 1024;

// The links that take the hot replies: the last ones, each in its last slot.
constexpr int kHotLinks = 8;

Message pingReply() {
    Message reply = makeMessage(kPingReply, encodePingReply({6346, 0x0100007F, 10, 2048}));
    reply.ttl = 5;
    return reply;
}

// How many of these replies one link's queue takes.
int64_t repliesPerQueue(const Message& reply) {
    return PeerLink::kReplyQueueBytes /
           (MessageHeader::kSize + reply.payloadLength + PeerLink::kReplyRecordBytes);
}

MessageId tableId(int link, int slot) {
    MessageId id;
    id.setWord(0, static_cast<uint32_t>(link + 1));
    id.setWord(1, static_cast<uint32_t>(slot));
    id.setWord(3, 0xAAAAAAAAu);
    return id;
}

MessageId freshId(uint32_t n) {
    MessageId id;
    id.setWord(0, n);
    id.setWord(3, 0xCCCCCCCCu);
    return id;
}

// A router whose own table and every link's table are full.
//
// Only the first link, where every message arrives, holds its socket. Routing outside a tick
// (as here) tells each link it queues on to its socket, so that the next tick steps it; the
// tick's own walk, where a node routes, only notes the link in a list. That poke would cost a
// look at 1000 sockets a real node does not make, so the other sockets are made, in the same
// order, and kept beside the links: the links lie in memory as they would.
struct Rig {
    explicit Rig(int links)
        : net([](const Message&, PeerNetwork&, BufferedSocket&) {}, stats, clock, random) {
        for (int i = 0; i < PeerLink::kRouteCapacity; ++i) {
            Message ping = makeMessage(kPing);
            net.sendMessage(ping, PeerNetwork::kMaxTtl);
        }
        for (int k = 0; k < links; ++k) {
            // Never pumped: no connect is ever issued.
            auto socket = std::make_unique<BufferedSocket>("127.0.0.1", 9, nullptr);
            if (k > 0) sockets.push_back(std::move(socket));
            auto link = std::make_unique<PeerLink>(std::move(socket), stats, clock, kQueue,
                                                   PeerLink::kRouteCapacity);
            for (int s = 0; s < PeerLink::kRouteCapacity; ++s) link->recordRoute(tableId(k, s));
            net.addLink(std::move(link));
        }
    }

    ManualClock clock;
    NetStats stats;
    Random random;
    std::vector<std::unique_ptr<BufferedSocket>> sockets;
    PeerNetwork net;
};

// `batch`: messages routed between rebuilds of the rig, fewer than any queue can take.
template <class Route>
void runBatches(benchmark::State& state, int64_t batch, Route route) {
    int links = static_cast<int>(state.range(0));
    auto rig = std::make_unique<Rig>(links);
    int64_t routed = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        if (routed == batch) {
            state.PauseTiming();
            rig = std::make_unique<Rig>(links);
            routed = 0;
            state.ResumeTiming();
        }
        route(*rig, links, n++);
        ++routed;
    }
    if (rig->stats.dropped != 0) state.SkipWithError("a queue refused a message");
    state.SetItemsProcessed(state.iterations());
}

// The reply's id sits in the last slot of one of the last links, in turn: for a walk of the
// tables the longest search there is; for the index a few ids, always in the cache.
void BM_RouteReply(benchmark::State& state) {
    Message reply = pingReply();
    int hot = std::min<int>(kHotLinks, static_cast<int>(state.range(0)));
    runBatches(state, hot * repliesPerQueue(reply), [&](Rig& rig, int links, uint32_t n) {
        Message m = reply;
        m.id = tableId(links - 1 - static_cast<int>(n % static_cast<uint32_t>(hot)),
                       PeerLink::kRouteCapacity - 1);
        rig.net.routeMessage(m, 0);
    });
}

// Replies whose ids are spread over every slot of every link, so that the tables are not all
// in the cache at once, as on a busy node.
void BM_RouteScatteredReply(benchmark::State& state) {
    Message reply = pingReply();
    // Each link takes about one in `links` of them: half its queue before a rebuild.
    int64_t batch = repliesPerQueue(reply) / 2 * state.range(0);
    runBatches(state, batch, [&](Rig& rig, int links, uint32_t n) {
        Message m = reply;
        uint32_t spread = n * 2654435761u;
        m.id = tableId(static_cast<int>(spread % static_cast<uint32_t>(links)),
                       static_cast<int>((spread >> 16) % PeerLink::kRouteCapacity));
        rig.net.routeMessage(m, 0);
    });
}

// A request no table knows, arriving with TTL 1: every table is asked, the oldest route of
// the arriving link is replaced, and it is handled here but forwarded nowhere. This is the
// routing of a request without the copies a flood makes.
void BM_RouteNewRequest(benchmark::State& state) {
    Message request = makeMessage(kSearchRequest, encodeSearchRequest({0, "free jazz"}));
    runBatches(state, int64_t{1} << 40, [&](Rig& rig, int, uint32_t n) {
        Message m = request;
        m.id = freshId(n);
        m.ttl = 1;
        rig.net.routeMessage(m, 0);
    });
}

// The same request with TTL 7: one Message value (sharing one payload) also goes into every
// other link's queue, so the cost grows with the links by one queued copy each.
void BM_FloodRequest(benchmark::State& state) {
    Message request = makeMessage(kSearchRequest, encodeSearchRequest({0, "free jazz"}));
    runBatches(state, kQueue, [&](Rig& rig, int, uint32_t n) {
        Message m = request;
        m.id = freshId(n);
        m.ttl = 7;
        rig.net.routeMessage(m, 0);
    });
}

// What a scattered reply cannot avoid once the tables outgrow the caches, measured beside it:
// three loads each waiting for the one before (the index's bucket, then the slot and the link
// it names, then the link's queue), at random places in as many bytes as the rig's index,
// tables and links take, about one 64-byte line per route.
void BM_ThreeDependentLoads(benchmark::State& state) {
    struct alignas(64) Line {
        uint32_t next;
    };
    size_t lines = static_cast<size_t>(state.range(0)) * PeerLink::kRouteCapacity;
    std::vector<uint32_t> order(lines);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<Line> memory(lines);
    for (size_t i = 0; i < lines; ++i) memory[order[i]].next = order[(i + 1) % lines];
    uint32_t at = order[0];
    for (auto _ : state) {
        at = memory[at].next;
        at = memory[at].next;
        at = memory[at].next;
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RouteReply)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_RouteScatteredReply)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_ThreeDependentLoads)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_RouteNewRequest)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_FloodRequest)->Arg(1)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace skarvion
