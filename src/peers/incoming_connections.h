#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "overlay/connections_table.h"

namespace skarvion {

class BufferedSocket;
class Clock;
class ListenSocket;
class NodeEvents;
class PeerNetwork;
class RowTable;
struct NetStats;

// Connections whose first line has not been read yet (`unclassifiedIncoming`): those accepted
// by the listener and the give connections this node opens. Once two lines have arrived the
// first decides who serves the connection; anything unrecognised is dropped.
class IncomingConnections {
public:
    // Takes the socket and its first line; owns the socket from then on.
    using Handoff = std::function<void(std::unique_ptr<BufferedSocket>, const std::string&)>;

    IncomingConnections(RowTable& connections, PeerNetwork& network, NetStats& stats,
                        const Clock& clock, NodeEvents& events);
    ~IncomingConnections();

    // Where "GET " and "GIV " connections go; unset, they are dropped.
    void setUploadHandoff(Handoff handoff) { upload_ = std::move(handoff); }
    void setGiveHandoff(Handoff handoff) { give_ = std::move(handoff); }

    void addIncoming(std::unique_ptr<BufferedSocket> socket);
    // The accept step: at most one new connection per tick.
    void acceptIncoming(ListenSocket* listener);
    // The classification step.
    void classifyIncoming();
    int count() const { return static_cast<int>(unclassified_.size()); }
    // Whether the socket is still waiting here to be classified.
    bool contains(const BufferedSocket* socket) const;
    void clear();

private:
    // true when the entry leaves the list.
    bool classify(std::unique_ptr<BufferedSocket>& socket);

    ConnectionsTable connections_;
    PeerNetwork& network_;
    NetStats& stats_;
    const Clock& clock_;
    NodeEvents& events_;
    Handoff upload_;
    Handoff give_;
    std::vector<std::unique_ptr<BufferedSocket>> unclassified_;
};

}  // namespace skarvion
