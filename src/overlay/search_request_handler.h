#pragma once

#include <cstdint>

#include "core/message_id.h"

namespace skarvion {

class NodeEvents;
class PeerNetwork;
class RowTable;
class ShareIndex;
struct Message;
struct NetStats;
struct RuntimeSettings;

// How this node shares its files with the network: every new SearchRequest the router hands
// over is shown in the search monitor and, when this node is fast enough for the asker, answered
// from the share index with a SearchReply back along the request's path. Keeps no state.
class SearchRequestHandler {
public:
    struct Parts {
        NetStats& stats;
        const ClientId& clientId;
        const RuntimeSettings& runtime;
        const ShareIndex& shares;
        RowTable& monitor;
        NodeEvents& events;
    };

    explicit SearchRequestHandler(Parts parts) : p_(parts) {}

    // `ownAddress` and `ownPort` are what the reply tells the asker of this node.
    void handle(const Message& request, PeerNetwork& network, uint32_t ownAddress,
                uint16_t ownPort);

private:
    Parts p_;
};

}  // namespace skarvion
