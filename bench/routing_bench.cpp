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

// Every link's queue holds this many messages, and the last link's (where the fixed reply
// goes) many more, so that every enqueue in the timed loop is an accepted one and the rig is
// rebuilt seldom; only the queue's size differs from a live link's PeerLink::kQueueCapacity
// slots, not the work per message.
constexpr int kQueue = 1024;
constexpr int kLastQueue = 1 << 16;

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
    Rig(int links, int lastQueue)
        : net([](const Message&, PeerNetwork&, BufferedSocket&) {}, stats, clock, random) {
        for (int i = 0; i < PeerLink::kRouteCapacity; ++i) {
            Message ping = makeMessage(kPing);
            net.sendMessage(ping, PeerNetwork::kMaxTtl);
        }
        for (int k = 0; k < links; ++k) {
            // Never pumped: no connect is ever issued.
            auto socket = std::make_unique<BufferedSocket>("127.0.0.1", 9, nullptr);
            auto link = std::make_unique<PeerLink>(std::move(socket), stats, clock,
                                                   k == links - 1 ? lastQueue : kQueue,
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

// `batch`: messages routed between rebuilds of the rig, fewer than any queue can take.
template <class Route>
void runBatches(benchmark::State& state, int64_t batch, Route route) {
    int links = static_cast<int>(state.range(0));
    // Only the fixed reply sends everything to one link, the last.
    int lastQueue = batch == kLastQueue ? kLastQueue : kQueue;
    auto rig = std::make_unique<Rig>(links, lastQueue);
    int64_t routed = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        if (routed == batch) {
            state.PauseTiming();
            rig = std::make_unique<Rig>(links, lastQueue);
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
    runBatches(state, kLastQueue, [&](Rig& rig, int links, uint32_t) {
        Message m = reply;
        m.id = tableId(links - 1, PeerLink::kRouteCapacity - 1);
        rig.net.routeMessage(m, 0);
    });
}

// Replies whose ids are spread over every slot of every link, so that the tables are not all
// in the cache at once, as on a busy node.
void BM_RouteScatteredReply(benchmark::State& state) {
    Message reply = makeMessage(kPingReply, encodePingReply({6346, 0x0100007F, 10, 2048}));
    reply.ttl = 5;
    // Each link takes about one in `links` of them: half its queue before a rebuild.
    runBatches(state, int64_t{kQueue / 2} * state.range(0), [&](Rig& rig, int links, uint32_t n) {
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

BENCHMARK(BM_RouteReply)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_RouteScatteredReply)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_RouteNewRequest)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_FloodRequest)->Arg(1)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace skarvion
