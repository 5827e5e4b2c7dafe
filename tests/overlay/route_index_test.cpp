// The route index against the plain walk of the tables, under random traffic: requests and
// replies from random links, the node's own requests, ids recorded twice, the all-zero id,
// ticks that tie and ticks that wrap, links that come and go. After every step the router's
// answer through the index, its answer by the walk, and a model of the tables kept here by
// their rules (first empty slot, else the least recently used, lowest slot on ties) agree.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/random.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/message.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "overlay/wire_fixtures.h"
#include "support/loopback.h"
#include "support/loopback_pair.h"

namespace skarvion {
namespace {

using Route = PeerNetwork::Route;

// One route table as the rules describe it, every slot present from the start.
struct TableModel {
    explicit TableModel(int capacity) : slots(static_cast<size_t>(capacity)) {}

    void record(const MessageId& id, uint32_t now) {
        size_t chosen = 0;
        uint32_t oldest = 0;
        for (size_t s = 0; s < slots.size(); ++s) {
            if (slots[s].id.isZero()) {
                chosen = s;
                break;
            }
            uint32_t age = now - slots[s].tick;
            if (s == 0 || age > oldest) {
                chosen = s;
                oldest = age;
            }
        }
        slots[chosen] = {id, now};
    }
    void touch(const MessageId& id, uint32_t now) {
        for (auto& slot : slots) {
            if (slot.id == id) {
                slot.tick = now;
                return;
            }
        }
    }
    bool has(const MessageId& id) const {
        for (const auto& slot : slots) {
            if (slot.id == id) return true;
        }
        return false;
    }

    std::vector<PeerLink::RouteEntry> slots;
};

class RouteIndexUnderTraffic : public ::testing::Test {
protected:
    static constexpr int kLinkRoutes = 6;  // small, so that tables fill and evict all the time

    void SetUp() override {
        net = std::make_unique<PeerNetwork>([](const Message&, PeerNetwork&, BufferedSocket&) {},
                                            stats, clock, random);
        for (int i = 0; i < 40; ++i) {
            MessageId id;
            for (auto& b : id.bytes) b = static_cast<uint8_t>(draw() % 3);  // near-alike ids
            id.bytes[0] = static_cast<uint8_t>(i + 1);
            pool.push_back(id);
        }
        pool.push_back(MessageId{});
        for (int i = 0; i < 4; ++i) addLink();
    }

    uint32_t draw() { return static_cast<uint32_t>(engine()); }
    const MessageId& anyId() { return pool[draw() % pool.size()]; }

    void addLink() {
        test::LoopbackPair pair = test::connectLoopbackPair(listener);
        ASSERT_TRUE(pair.server && pair.client);
        auto link = std::make_unique<PeerLink>(std::move(pair.server), stats, clock,
                                               PeerLink::kQueueCapacity, kLinkRoutes);
        TableModel table(kLinkRoutes);
        // A link may come with routes already recorded; the index learns them on arrival.
        for (int k = static_cast<int>(draw() % 3); k > 0; --k) {
            const MessageId& id = anyId();
            link->recordRoute(id);
            table.record(id, clock.tickCount());
        }
        net->addLink(std::move(link));
        farEnds.push_back(std::move(pair.client));
        tables.push_back(std::move(table));
    }

    // Closes one far end and pumps until the router has retired the link.
    void retireLink(size_t k) {
        farEnds[k].reset();
        int before = net->linkCount();
        ASSERT_TRUE(
            test::stepUntil([&] { net->pump(); }, [&] { return net->linkCount() < before; }));
        ASSERT_EQ(net->linkCount(), before - 1);
        farEnds.erase(farEnds.begin() + static_cast<std::ptrdiff_t>(k));
        tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(k));
    }

    Route modelRoute(const MessageId& id) const {
        if (local.has(id)) return Route::local();
        for (size_t k = 0; k < tables.size(); ++k) {
            if (tables[k].has(id)) return Route::onLink(static_cast<int>(k));
        }
        return Route::unknown();
    }

    // A message from link k, routed as pump would, with the model following the rules.
    void arrive(size_t k, const MessageId& id, bool reply) {
        Route expected = modelRoute(id);
        Message m = test::messageOf(reply ? kPingReply : kPing, id, 1, 0);
        if (reply) {
            if (expected.kind == Route::Kind::Local) local.touch(id, clock.tickCount());
            if (expected.kind == Route::Kind::Link) {
                tables[static_cast<size_t>(expected.link)].touch(id, clock.tickCount());
            }
        } else if (expected.kind == Route::Kind::Unknown) {
            tables[k].record(id, clock.tickCount());
        }
        net->routeMessage(m, static_cast<int>(k));
    }

    void expectAllAgree(int step) {
        std::vector<MessageId> probes = pool;
        probes.push_back(test::idOf(0xEE, 0xEE));  // never recorded
        for (const MessageId& id : ownIds) probes.push_back(id);
        for (const MessageId& id : probes) {
            Route expected = modelRoute(id);
            ASSERT_EQ(net->findRoute(id), expected) << "step " << step << " id " << idToHex(id);
            ASSERT_EQ(net->findRouteByScan(id), expected) << "step " << step;
        }
        ASSERT_EQ(net->linkCount(), static_cast<int>(tables.size()));
        for (size_t k = 0; k < tables.size(); ++k) {
            for (int s = 0; s < kLinkRoutes; ++s) {
                const PeerLink::RouteEntry& have = net->link(static_cast<int>(k)).route(s);
                const PeerLink::RouteEntry& want = tables[k].slots[static_cast<size_t>(s)];
                ASSERT_EQ(have.id, want.id) << "step " << step << " link " << k << " slot " << s;
                if (!want.id.isZero()) {
                    ASSERT_EQ(have.tick, want.tick) << "step " << step;
                }
            }
        }
        for (int s = 0; s < PeerLink::kRouteCapacity; ++s) {
            ASSERT_EQ(net->localRoutes().route(s).id, local.slots[static_cast<size_t>(s)].id);
        }
    }

    std::mt19937_64 engine{14};
    ManualClock clock{0xFFFFF000u};  // the tick count wraps during the run
    NetStats stats;
    Random random;
    ListenSocket listener{test::freeLoopbackPort()};
    std::unique_ptr<PeerNetwork> net;
    std::vector<std::unique_ptr<BufferedSocket>> farEnds;
    std::vector<TableModel> tables;
    TableModel local{PeerLink::kRouteCapacity};
    std::vector<MessageId> pool;
    std::vector<MessageId> ownIds;
};

TEST_F(RouteIndexUnderTraffic, AnswersAsTheWalkOfTheTablesAtEveryStep) {
    for (int step = 0; step < 6000; ++step) {
        size_t k = draw() % tables.size();
        switch (draw() % 16) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                arrive(k, anyId(), false);
                break;
            case 5:
            case 6:
            case 7:
            case 8:
                arrive(k, anyId(), true);
                break;
            case 9: {
                // The node's own request: a fresh id in its own table; now and then one of
                // those comes back as a reply.
                Message own = makeMessage(kPing);
                net->sendMessage(own, PeerNetwork::kMaxTtl);
                local.record(own.id, clock.tickCount());
                ownIds.push_back(own.id);
                break;
            }
            case 10:
                if (!ownIds.empty()) arrive(k, ownIds[draw() % ownIds.size()], true);
                break;
            case 11: {
                // An id some table holds already, recorded again elsewhere.
                const MessageId& id = anyId();
                net->link(static_cast<int>(k)).recordRoute(id);
                tables[k].record(id, clock.tickCount());
                break;
            }
            case 12:
                if (tables.size() < 7) addLink();
                break;
            case 13:
                if (tables.size() > 2) retireLink(k);
                break;
            default:
                // Often no time at all passes, so ticks tie.
                clock.advance(draw() % 3 == 0 ? static_cast<uint32_t>(draw() % 40) : 0);
                break;
        }
        expectAllAgree(step);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(ownIds.size(), static_cast<size_t>(PeerLink::kRouteCapacity));
}

}  // namespace
}  // namespace skarvion
