#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/listen_socket.h"
#include "overlay/connections_table.h"

namespace skarvion {

class BufferedSocket;
class Clock;
class NodeEvents;
class PeerNetwork;
class RowTable;
class SocketReadiness;
struct NetStats;

// Connections whose first line has not been read yet (`unclassifiedIncoming`): those accepted
// by the listener and the give connections this node opens. Once two lines have arrived the
// first decides who serves the connection; anything unrecognised is dropped. So is one whose
// lines have not come within kFirstLinesTimeoutMs of its arrival, or can no longer come: its
// receive ring full without them.
class IncomingConnections {
public:
    // Every request this node knows is two short lines: a peer that has not sent them this
    // long after connecting is only holding the connection.
    static constexpr uint32_t kFirstLinesTimeoutMs = 30000;

    // Takes the socket and its first line; owns the socket from then on.
    using Handoff = std::function<void(std::unique_ptr<BufferedSocket>, const std::string&)>;

    IncomingConnections(RowTable& connections, PeerNetwork& network, NetStats& stats,
                        const Clock& clock, NodeEvents& events);
    ~IncomingConnections();

    // Where "GET " and "GIV " connections go; unset, they are dropped.
    void setUploadHandoff(Handoff handoff) { upload_ = std::move(handoff); }
    void setGiveHandoff(Handoff handoff) { give_ = std::move(handoff); }

    // New connections join this readiness query, and one is pumped only when it needs it.
    // None: every one is pumped on every tick.
    void setReadiness(SocketReadiness* readiness) { readiness_ = readiness; }
    void addIncoming(std::unique_ptr<BufferedSocket> socket);
    // The accept step: at most one new connection per tick. Inline, so that a tick with no
    // connection waiting enters nothing here.
    void acceptIncoming(ListenSocket* listener) {
        if (!listener || !listener->mayAccept()) return;
        if (auto socket = listener->accept()) addIncoming(std::move(socket));
    }
    // The classification step.
    void classifyIncoming();
    int count() const { return static_cast<int>(unclassified_.size()); }
    // Whether the socket is still waiting here to be classified.
    bool contains(const BufferedSocket* socket) const;
    void clear();

private:
    struct Waiting {
        std::unique_ptr<BufferedSocket> socket;
        uint32_t since;  // tick of its arrival in the list
    };
    // true when the entry leaves the list.
    bool classify(Waiting& waiting);

    ConnectionsTable connections_;
    PeerNetwork& network_;
    NetStats& stats_;
    const Clock& clock_;
    NodeEvents& events_;
    Handoff upload_;
    Handoff give_;
    SocketReadiness* readiness_ = nullptr;
    std::vector<Waiting> unclassified_;
};

}  // namespace skarvion
