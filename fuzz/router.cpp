// The router, driven by what peers send over three links and by what this node sends itself,
// against a plain router written from the routing rules: route tables of 128 slots per link
// and for this node's own requests (first empty slot, else the least recently used; an
// all-zero id counts as known while a table has room), requests flooded once with their TTL
// capped at 8 and lowered, hops raised, duplicates dropped without a trace, replies sent back
// along their route or counted as route errors, and every message meant for this node handed
// to the callback. What each peer receives, what the callback sees and the route errors must
// agree; a peer may also hang up, and its link's routes go with it.
//
// Input: a run of actions, each a kind (a message from a peer, a request or a reply of this
// node's, a hang-up), a link, an id from a small pool, a function code, TTL, hops and payload.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/clock.h"
#include "core/message_id.h"
#include "core/net_stats.h"
#include "core/random.h"
#include "fed_connection.h"
#include "fuzz_support.h"
#include "net/buffered_socket.h"
#include "overlay/message.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"

using namespace skarvion;

namespace {

constexpr int kSlots = 128;

struct Seen {
    MessageId id;
    uint8_t function;
    uint8_t ttl;
    uint8_t hops;
    std::vector<uint8_t> payload;
    int link;  // where the callback was told it came from; -1 for what a peer received
    bool operator==(const Seen&) const = default;
};

// One route table as the rules have it.
struct Table {
    struct Slot {
        MessageId id;
        uint32_t tick;
    };
    std::vector<Slot> used;

    bool holds(const MessageId& id) const {
        if (id.isZero() && used.size() < kSlots) return true;
        return std::any_of(used.begin(), used.end(), [&](const Slot& s) { return s.id == id; });
    }
    void record(const MessageId& id, uint32_t now) {
        for (Slot& s : used) {
            if (s.id.isZero()) {
                s = {id, now};
                return;
            }
        }
        if (used.size() < kSlots) {
            used.push_back({id, now});
            return;
        }
        size_t oldest = 0;
        for (size_t i = 1; i < used.size(); ++i) {
            if (now - used[i].tick > now - used[oldest].tick) oldest = i;
        }
        used[oldest] = {id, now};
    }
    void touch(const MessageId& id, uint32_t now) {
        for (Slot& s : used) {
            if (s.id == id) {
                s.tick = now;
                return;
            }
        }
    }
};

struct PlainRouter {
    Table own;
    std::vector<Table> links;
    std::vector<std::vector<Seen>> received;  // per link, what its peer gets
    std::vector<Seen> handed;
    int routeErrors = 0;

    // -1: own, a link's position, or -2.
    int find(const MessageId& id) const {
        if (own.holds(id)) return -1;
        for (size_t i = 0; i < links.size(); ++i) {
            if (links[i].holds(id)) return static_cast<int>(i);
        }
        return -2;
    }
    void fromPeer(Seen m, int from, uint32_t now) {
        const int r = find(m.id);
        if (isReply(m.function)) {
            if (r >= 0) {
                links[static_cast<size_t>(r)].touch(m.id, now);
                received[static_cast<size_t>(r)].push_back(m);
            } else if (r == -1) {
                own.touch(m.id, now);
                m.link = from;
                handed.push_back(m);
            } else {
                ++routeErrors;
            }
            return;
        }
        if (r != -2) return;
        links[static_cast<size_t>(from)].record(m.id, now);
        m.ttl = m.ttl == 0 ? 0 : static_cast<uint8_t>(std::min<int>(m.ttl, 8) - 1);
        m.hops = static_cast<uint8_t>(m.hops + 1);
        if (m.ttl > 0) {
            for (size_t i = 0; i < links.size(); ++i) {
                if (static_cast<int>(i) != from) received[i].push_back(m);
            }
        }
        m.link = from;
        handed.push_back(m);
    }
    void fromThisNode(Seen m, uint32_t now) {
        m.ttl = 8;
        m.hops = 0;
        if (isReply(m.function)) {
            const int r = find(m.id);
            if (r >= 0) {
                links[static_cast<size_t>(r)].touch(m.id, now);
                received[static_cast<size_t>(r)].push_back(m);
            } else if (r == -2) {
                ++routeErrors;
            }
            return;
        }
        own.record(m.id, now);
        for (auto& peer : received) peer.push_back(m);
    }
};

struct Peer {
    std::unique_ptr<fuzz::FedConnection> fed;
    std::vector<uint8_t> bytes;  // received, not yet cut into messages
    std::vector<Seen> messages;

    void read() {
        uint8_t buffer[4096];
        ssize_t got;
        while ((got = ::recv(fed->peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        while (bytes.size() >= MessageHeader::kSize) {
            MessageHeader::Bytes header;
            std::copy_n(bytes.begin(), MessageHeader::kSize, header.begin());
            const MessageHeader h = MessageHeader::decode(header);
            FUZZ_CHECK(h.payloadLength >= 0);
            const size_t whole = MessageHeader::kSize + static_cast<size_t>(h.payloadLength);
            if (bytes.size() < whole) break;
            messages.push_back(
                {h.id, h.function, h.ttl, h.hops,
                 std::vector<uint8_t>(bytes.begin() + MessageHeader::kSize, bytes.begin() + whole),
                 -1});
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
        }
    }
};

MessageId pooledId(uint8_t choice) {
    MessageId id;
    // A pool larger than a table, so that slots are reused; 0 is the all-zero id.
    if (choice == 0) return id;
    id.bytes.fill(0x33);
    id.bytes[0] = choice;
    id.bytes[15] = static_cast<uint8_t>(choice * 7);
    return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    NetStats stats;
    ManualClock clock;
    Random random;
    std::vector<Seen> handed;
    std::vector<BufferedSocket*> sockets;  // of the live links, in order
    PeerNetwork network(
        [&](const Message& m, PeerNetwork&, BufferedSocket& socket) {
            const auto at = std::find(sockets.begin(), sockets.end(), &socket) - sockets.begin();
            handed.push_back({m.id, m.function, m.ttl, m.hops,
                              m.payload ? m.payload->bytes : std::vector<uint8_t>(),
                              static_cast<int>(at)});
        },
        stats, clock, random);

    std::vector<Peer> peers(3);
    PlainRouter plain;
    for (Peer& peer : peers) {
        peer.fed = std::make_unique<fuzz::FedConnection>();
        sockets.push_back(peer.fed->socket.get());
        network.addLink(std::make_unique<PeerLink>(std::move(peer.fed->socket), stats, clock));
        plain.links.emplace_back();
        plain.received.emplace_back();
    }

    auto settle = [&] {
        for (int i = 0; i < 4; ++i) network.pump();
        for (Peer& peer : peers) peer.read();
    };

    int32_t taken = 0;
    for (int action = 0; action < 400 && provider.remaining_bytes() > 0; ++action) {
        clock.advance(1);
        const uint8_t kind = provider.ConsumeIntegral<uint8_t>();
        const size_t link = provider.ConsumeIntegralInRange<size_t>(0, peers.size() - 1);
        Seen m{pooledId(provider.ConsumeIntegral<uint8_t>()),
               provider.ConsumeIntegral<uint8_t>(),
               provider.ConsumeIntegral<uint8_t>(),
               provider.ConsumeIntegral<uint8_t>(),
               provider.ConsumeBytes<uint8_t>(provider.ConsumeIntegralInRange<size_t>(0, 40)),
               -1};
        if (peers.empty()) break;
        if (kind < 180) {
            // A message from the peer of `link`, taken by the router in one tick.
            std::vector<uint8_t> wire(MessageHeader::kSize);
            Message header;
            header.id = m.id;
            header.function = m.function;
            header.ttl = m.ttl;
            header.hops = m.hops;
            header.payloadLength = static_cast<int32_t>(m.payload.size());
            const MessageHeader::Bytes encoded = MessageHeader::of(header).encode();
            std::copy(encoded.begin(), encoded.end(), wire.begin());
            wire.insert(wire.end(), m.payload.begin(), m.payload.end());
            FUZZ_CHECK(::send(peers[link].fed->peer, wire.data(), wire.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(wire.size()));
            for (int tick = 0; tick < 1000 && stats.messages == taken; ++tick) network.pump();
            FUZZ_CHECK(stats.messages == taken + 1);
            ++taken;
            plain.fromPeer(m, static_cast<int>(link), clock.tickCount());
        } else if (kind < 230) {
            // This node's own message: a request gets a fresh id, which the plain router
            // learns from the caller's copy.
            Message own = makeMessage(m.function);
            own.id = m.id;
            own.ttl = m.ttl;
            own.hops = m.hops;
            if (!m.payload.empty()) {
                own.payload = std::make_shared<Payload>(m.payload.size());
                std::copy(m.payload.begin(), m.payload.end(), own.payload->data());
            }
            own.payloadLength = static_cast<int32_t>(m.payload.size());
            FUZZ_CHECK(network.sendMessage(own, PeerNetwork::kMaxTtl) == 0);
            if (!isReply(m.function)) {
                FUZZ_CHECK(!own.id.isZero());
                m.id = own.id;
            }
            plain.fromThisNode(m, clock.tickCount());
        } else {
            // The peer hangs up: its link and its routes go.
            ::shutdown(peers[link].fed->peer, SHUT_WR);
            for (int tick = 0; tick < 1000 && network.linkCount() == static_cast<int>(peers.size());
                 ++tick) {
                network.pump();
            }
            FUZZ_CHECK(network.linkCount() == static_cast<int>(peers.size()) - 1);
            peers[link].read();
            FUZZ_CHECK(peers[link].messages == plain.received[link]);
            peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(link));
            sockets.erase(sockets.begin() + static_cast<std::ptrdiff_t>(link));
            plain.links.erase(plain.links.begin() + static_cast<std::ptrdiff_t>(link));
            plain.received.erase(plain.received.begin() + static_cast<std::ptrdiff_t>(link));
        }
        settle();
        FUZZ_CHECK(handed == plain.handed);
        FUZZ_CHECK(network.routeErrors() == plain.routeErrors);
        for (size_t i = 0; i < peers.size(); ++i) {
            FUZZ_CHECK(peers[i].messages == plain.received[i]);
        }
    }
    // Where the rules send a reply to each id of the pool, the router does too.
    for (int choice = 0; choice < 256; ++choice) {
        const MessageId id = pooledId(static_cast<uint8_t>(choice));
        const int want = plain.find(id);
        const PeerNetwork::Route route = network.findRoute(id);
        if (want == -1) {
            FUZZ_CHECK(route.kind == PeerNetwork::Route::Kind::Local);
        } else if (want == -2) {
            FUZZ_CHECK(route.kind == PeerNetwork::Route::Kind::Unknown);
        } else {
            FUZZ_CHECK(route.kind == PeerNetwork::Route::Kind::Link && route.link == want);
        }
    }
    return 0;
}
