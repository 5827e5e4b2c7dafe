#pragma once

#include <functional>
#include <memory>
#include <string>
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

namespace net {
class Transport;
}

// The host catcher's row a dial came from: its text, and whether a PingReply brought it.
struct DialOrigin {
    std::string catcherText;
    bool learned = false;
};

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
    // New connections are opened on this transport (the system's sockets unless told).
    void setTransport(net::Transport& transport) { transport_ = &transport; }
    // Opens one connection and queues the handshake; the bytes leave once it is up. For a
    // dial from the catcher, `origin` names the row: the dial's outcome is told for it.
    void startOutgoing(std::string_view host, int port, DialOrigin origin = {});
    // How a dial from the catcher ended: the peer answered (true) or could not be reached
    // (false: a failed connection, a close before the reply, no reply in time). A dial the
    // user removed, or whose peer is not a node, ends without a word.
    using DialOutcome = std::function<void(const DialOrigin& origin, bool answered)>;
    void setDialOutcome(DialOutcome outcome) { outcome_ = std::move(outcome); }
    // Pumps every pending handshake once and judges the replies that have arrived.
    void pumpPending();
    int pendingCount() const { return static_cast<int>(pending_.size()); }
    // Destroys every pending connection (shutdown).
    void clear();

private:
    struct Pending {
        std::unique_ptr<BufferedSocket> socket;
        uint32_t started;
        DialOrigin origin;
    };
    // true when the entry leaves the list (handed on or destroyed).
    bool step(Pending& pending);
    // Ends the connection and deletes its row; `unreachable` tells the dial's origin that the
    // host could not be reached, unless the user has removed the row already.
    void drop(Pending& pending, bool unreachable);
    void tell(const Pending& pending, bool answered);

    ConnectionsTable connections_;
    PeerNetwork& network_;
    ResolverCache& resolver_;
    NetStats& stats_;
    const Clock& clock_;
    NodeEvents& events_;
    SocketReadiness* readiness_ = nullptr;
    net::Transport* transport_;
    DialOutcome outcome_;
    std::vector<Pending> pending_;
};

}  // namespace skarvion
