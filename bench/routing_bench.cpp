// The router's cost per message with full route tables: one reply routed back to its link,
// and one new request flooded to every other link. Links wrap real sockets that are never
// pumped (so they never connect and no system call runs while timing); routeMessage is what
// pump does with each message a link hands out, without the socket work around it.

#include <benchmark/benchmark.h>

#include <memory>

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

// Messages routed between rebuilds of the rig. The links' queues hold a whole batch, so every
// enqueue in the timed loop is an accepted one; only the queue's size differs from a live
// link's PeerLink::kQueueCapacity slots, not the work per message.
constexpr int kBatch = 1024;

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
            auto link = std::make_unique<PeerLink>(std::move(socket), stats, clock, kBatch,
                                                   PeerLink::kRouteCapacity);
            for (int s = 0; s < PeerLink::kRouteCapacity; ++s) link->recordRoute(tableId(k, s));
            net.addLink(std::move(link));
        }
    }

    ManualClock clock;
    NetStats stats;
    Random random;
    PeerNetwork net;
};

template <class Route>
void runBatches(benchmark::State& state, Route route) {
    int links = static_cast<int>(state.range(0));
    auto rig = std::make_unique<Rig>(links);
    int routed = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        if (routed == kBatch) {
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

// The reply's id sits in the last slot of the last link: the longest search there is.
void BM_RouteReply(benchmark::State& state) {
    Message reply = makeMessage(kPingReply, encodePingReply({6346, 0x0100007F, 10, 2048}));
    reply.ttl = 5;
    runBatches(state, [&](Rig& rig, int links, uint32_t) {
        Message m = reply;
        m.id = tableId(links - 1, PeerLink::kRouteCapacity - 1);
        rig.net.routeMessage(m, 0);
    });
}

// A request no table knows: every table is searched, the oldest route of the arriving link is
// replaced, and one Message value (sharing one payload) goes into every other link's queue.
void BM_FloodRequest(benchmark::State& state) {
    Message request = makeMessage(kSearchRequest, encodeSearchRequest({0, "free jazz"}));
    runBatches(state, [&](Rig& rig, int, uint32_t n) {
        Message m = request;
        m.id = freshId(n);
        m.ttl = 7;
        rig.net.routeMessage(m, 0);
    });
}

BENCHMARK(BM_RouteReply)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_FloodRequest)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
}  // namespace skarvion
