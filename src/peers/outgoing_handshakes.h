#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "overlay/connections_table.h"

namespace skarvion {

class BufferedSocket;
class Clock;
class NodeEvents;
class PeerNetwork;
class ResolverCache;
class RowTable;
class SocketReadiness;
struct NetStats;

// Outgoing connections whose handshake is under way (`pendingOutgoing`). Each is shown in the
// connections table from the moment it starts; on the right reply it becomes a link of the
// router, which keeps its row up to date from then on. One without its reply kReplyTimeoutMs
// after it started, or whose receive ring is full without the reply's line, goes like a
// connection that failed.
class OutgoingHandshakes {
public:
    // From the start: resolving, connecting and the reply together.
    static constexpr uint32_t kReplyTimeoutMs = 30000;

    OutgoingHandshakes(RowTable& connections, PeerNetwork& network, ResolverCache& resolver,
                       NetStats& stats, const Clock& clock, NodeEvents& events);
    ~OutgoingHandshakes();

    // New connections join this readiness query, and a pending one is pumped only when it
    // needs it. None: every one is pumped on every tick.
    void setReadiness(SocketReadiness* readiness) { readiness_ = readiness; }
    // Opens one connection and queues the handshake; the bytes leave once it is up.
    void startOutgoing(std::string_view host, int port);
    // Pumps every pending handshake once and judges the replies that have arrived.
    void pumpPending();
    int pendingCount() const { return static_cast<int>(pending_.size()); }
    // Destroys every pending connection (shutdown).
    void clear();

private:
    struct Pending {
        std::unique_ptr<BufferedSocket> socket;
        uint32_t started;
    };
    // true when the entry leaves the list (handed on or destroyed).
    bool step(Pending& pending);
    void drop(std::unique_ptr<BufferedSocket>& socket);

    ConnectionsTable connections_;
    PeerNetwork& network_;
    ResolverCache& resolver_;
    NetStats& stats_;
    const Clock& clock_;
    NodeEvents& events_;
    SocketReadiness* readiness_ = nullptr;
    std::vector<Pending> pending_;
};

}  // namespace skarvion
