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

// Outgoing connections whose handshake is under way (`pendingOutgoing`). Each is shown in the
// connections table from the moment it starts; on the right reply it becomes a link of the
// router, which keeps its row up to date from then on.
class OutgoingHandshakes {
public:
    OutgoingHandshakes(RowTable& connections, PeerNetwork& network, ResolverCache& resolver,
                       NetStats& stats, const Clock& clock, NodeEvents& events);
    ~OutgoingHandshakes();

    // New connections join this readiness query, and a pending one is pumped only when it
    // needs it. None: every one is pumped on every tick.
    void setReadiness(SocketReadiness* readiness) { readiness_ = readiness; }
    // Opens one connection and queues the handshake; the bytes leave once it is up.
    // `catcherText` names the host catcher's row it was dialled from, if any: the dial's
    // outcome is told for it.
    void startOutgoing(std::string_view host, int port, std::string catcherText = {});
    // How a dial from the catcher ended: the peer answered (true) or could not be reached
    // (false: no answer, a failed connection or a close before the reply). A dial the user
    // removed, or whose peer is not a node, ends without a word.
    using DialOutcome = std::function<void(const std::string& catcherText, bool answered)>;
    void setDialOutcome(DialOutcome outcome) { outcome_ = std::move(outcome); }
    // Pumps every pending handshake once and judges the replies that have arrived.
    void pumpPending();
    int pendingCount() const { return static_cast<int>(pending_.size()); }
    // Destroys every pending connection (shutdown).
    void clear();

private:
    struct Pending {
        std::unique_ptr<BufferedSocket> socket;
        std::string catcherText;
    };
    // true when the entry leaves the list (handed on or destroyed).
    bool step(Pending& pending);
    void tell(const Pending& pending, bool answered);

    ConnectionsTable connections_;
    PeerNetwork& network_;
    ResolverCache& resolver_;
    NetStats& stats_;
    const Clock& clock_;
    NodeEvents& events_;
    SocketReadiness* readiness_ = nullptr;
    DialOutcome outcome_;
    std::vector<Pending> pending_;
};

}  // namespace skarvion
