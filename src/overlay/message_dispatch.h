#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/message_id.h"
#include "overlay/ping_answerers.h"
#include "overlay/search_request_handler.h"

namespace skarvion {

class BufferedSocket;
class Clock;
class HostCatcher;
class ListenSocket;
class NodeEvents;
class PeerNetwork;
class RowTable;
class ShareIndex;
struct LocalAddresses;
struct GiveRequestRecord;
struct Message;
struct NetStats;
struct RuntimeSettings;

// The router's callback for every message meant for this node: new requests (already flooded
// onward) and replies to requests this node originated. One handler per kind of message (a
// SearchRequest goes to the SearchRequestHandler); the only state kept is who has answered
// the current Ping.
class MessageDispatch {
public:
    struct Parts {
        NetStats& stats;
        const Clock& clock;
        const ClientId& clientId;
        const RuntimeSettings& runtime;
        const ShareIndex& shares;
        const std::unique_ptr<ListenSocket>& listener;
        HostCatcher& hostCatcher;
        RowTable& monitor;
        NodeEvents& events;
        // This node's own addresses, for the host catcher's filter.
        std::function<LocalAddresses()> localAddresses;
        // Where each decoded GiveRequest goes (the uploads decide whether to connect out);
        // unset, GiveRequests are ignored.
        std::function<void(const GiveRequestRecord&)> giveRequest{};
        // Where SearchReplies to this node's own searches go (the results); unset, they are
        // ignored.
        std::function<void(const Message&)> searchReply{};
    };

    explicit MessageDispatch(Parts parts)
        : p_(std::move(parts)),
          searchRequests_({p_.stats, p_.clientId, p_.runtime, p_.shares, p_.monitor, p_.events}) {}

    void handleMessage(const Message& message, PeerNetwork& network, BufferedSocket& socket);

    // The address this node tells peers: the forced one when set, else the local address of
    // the socket the message came in on (0 when it cannot be had).
    uint32_t ownAddress(const BufferedSocket& socket) const;
    // The listening port, or 0 when the node does not listen.
    uint16_t ownPort() const;

private:
    void answerPing(const Message& message, PeerNetwork& network, BufferedSocket& socket);
    void takePingReply(const Message& message);

    Parts p_;
    SearchRequestHandler searchRequests_;
    PingAnswerers pingAnswerers_;
};

}  // namespace skarvion
