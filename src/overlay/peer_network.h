#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/message_id.h"
#include "overlay/connections_table.h"
#include "overlay/message.h"
#include "overlay/peer_link.h"
#include "overlay/route_index.h"

namespace skarvion {

class BufferedSocket;
class Clock;
class Random;
class RowTable;
class SocketReadiness;
struct NetStats;

// The node's router. It owns the established links, floods requests to all of them with a
// hop limit, sends replies back along the link their request came in on, and hands whatever
// is meant for this node to one callback.
class PeerNetwork {
public:
    // The message (ttl and hops as adjusted by the router), the router, and the socket of the
    // link it arrived on. Valid only during the call.
    using MessageCallback = std::function<void(const Message&, PeerNetwork&, BufferedSocket&)>;

    // The hop limit: the largest TTL a forwarded request keeps, and the TTL every message
    // this node sends (its own requests and its replies) starts with.
    static constexpr int kMaxTtl = 8;

    // Where replies to an id go, as findRoute answers it.
    struct Route {
        enum class Kind {
            Unknown,  // no table holds the id
            Local,    // one of this node's own requests
            Link,     // a request that came in over link `link`
        };
        Kind kind = Kind::Unknown;
        int link = -1;  // the link's position, for Kind::Link only

        static Route unknown() { return {}; }
        static Route local() { return {Kind::Local, -1}; }
        static Route onLink(int position) { return {Kind::Link, position}; }
        bool operator==(const Route&) const = default;
    };

    PeerNetwork(MessageCallback callback, NetStats& stats, const Clock& clock, Random& random);
    // Closes every link abruptly, first to last. The connections table is left alone.
    ~PeerNetwork();
    PeerNetwork(const PeerNetwork&) = delete;
    PeerNetwork& operator=(const PeerNetwork&) = delete;

    // Takes ownership and appends; returns 0. The link's socket joins the readiness query, if
    // the router has one; the link is stepped in the next pump whatever the query says.
    int addLink(std::unique_ptr<PeerLink> link);
    // Local when the id is one of this node's requests, else the first link that knows it,
    // else Unknown. One look in the route index, however many links there are.
    Route findRoute(const MessageId& id) const;
    // The same answer found the slow way, table by table and slot by slot; what the index is
    // checked against.
    Route findRouteByScan(const MessageId& id) const;
    // With a readiness query, pump steps only the links whose socket it reports ready (or
    // that have work of their own) instead of every link; the node polls it once per tick
    // before the steps. Every link's socket joins it. None: every link is stepped.
    void setReadiness(SocketReadiness* readiness);
    // Sends a reply back along its route, or originates a request: the request gets a fresh
    // id, written into `message` so that the caller can recognise the replies, and goes to
    // every link. The message's payload reference is given up here; only the id is the
    // caller's to read afterwards. Returns 0.
    int sendMessage(Message& message, int ttl);
    // The per-tick step: moves bytes on every link that needs it, retires dead ones, refreshes
    // the connections table's Info column every six seconds, and routes what arrived. A link
    // writes the next queued Message and sends it within the tick, also when it was queued
    // by a link stepped after it, so a relayed message leaves in the tick it arrived.
    void pump();
    // What pump does with each message it takes from link `from`: a request is flooded and
    // handed to the callback once, a reply goes back along its route or to the callback.
    void routeMessage(Message& message, int from);

    // Rows of this table carry a link's socket; none until the network pane hands it over.
    void setConnectionsTable(RowTable* table);

    int linkCount() const { return static_cast<int>(links_.size()); }
    PeerLink& link(int position) { return *links_[static_cast<size_t>(position)]; }
    int32_t routeErrors() const { return routeErrors_; }
    const PeerLink& localRoutes() const { return localRoutes_; }

private:
    // The links to step in this tick, in list order; each is marked selected.
    Route routeOf(const PeerLink* table) const;
    std::vector<PeerLink*> linksToStep();
    void step(PeerLink& link, bool refresh);
    // Writes into the link's send ring what this tick may (the message under way, at most one
    // request per tick, then replies while the ring takes them) and sends it.
    void sendNext(PeerLink& link);
    // Queues on a link; within pump, the link is noted for sending in this tick.
    void enqueueOn(PeerLink& link, const Message& message);
    void retire(PeerLink& link);
    // A link that is not stepped (nothing arrives on it) is never looked at in a step: the
    // links whose message has begun are swept when the earliest of them is due.
    void noteStallDeadline(const PeerLink& link);
    void retireStalled();
    void refreshInfo(const PeerLink& link);
    // The row of each link's socket, found in one pass over the table when first asked in a
    // tick (a lookup per link would walk the table once per link); forgotten when a row goes.
    int rowOf(const BufferedSocket* socket);

    MessageCallback callback_;
    const Clock& clock_;
    Random& random_;
    // Before the tables it indexes, so that it outlives them.
    RouteIndex routeIndex_;
    std::vector<std::unique_ptr<PeerLink>> links_;
    PeerLink localRoutes_;
    SocketReadiness* readiness_ = nullptr;
    std::unordered_map<const BufferedSocket*, PeerLink*> bySocket_;
    std::vector<PeerLink*> added_;   // links added since the last pump
    std::vector<PeerLink*> queued_;  // links given a Message during this pump
    uint64_t nextOrder_ = 1;         // the router's own table has order 0
    uint32_t tick_ = 0;              // counts pumps; the links' marks refer to it
    bool pumping_ = false;
    // The earliest tick at which a link's message under way counts as stalled, if any is.
    bool stallCheckDue_ = false;
    uint32_t stallCheckAt_ = 0;
    std::unordered_map<const BufferedSocket*, int> rows_;
    bool rowsKnown_ = false;
    int64_t lastInfoUpdate_;
    int32_t routeErrors_ = 0;
    std::optional<ConnectionsTable> connections_;
};

}  // namespace skarvion
