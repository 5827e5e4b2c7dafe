#include "overlay/message_dispatch.h"

#include "core/clock.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/runtime_settings.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/host_catcher.h"
#include "overlay/message.h"
#include "overlay/payloads.h"
#include "overlay/peer_network.h"
#include "share/share_index.h"

namespace skarvion {

uint32_t MessageDispatch::ownAddress(const BufferedSocket& socket) const {
    if (p_.runtime.hasForcedAddress()) return p_.runtime.forcedAddress;
    return socket.localAddress();
}

uint16_t MessageDispatch::ownPort() const {
    return p_.listener ? p_.listener->listenPort() : 0;
}

void MessageDispatch::handleMessage(const Message& message, PeerNetwork& network,
                                    BufferedSocket& socket) {
    switch (message.function) {
        case kPing:
            answerPing(message, network, socket);
            break;
        case kPingReply:
            takePingReply(message);
            break;
        case kSearchRequest:
            searchRequests_.handle(message, network, ownAddress(socket), ownPort());
            break;
        case kGiveRequest:
            if (p_.giveRequest && message.payload) {
                p_.giveRequest(decodeGiveRequest(*message.payload));
            }
            break;
        case kSearchReply:
            if (p_.searchReply) p_.searchReply(message);
            break;
        default:
            // Other codes are no message of ours.
            break;
    }
}

void MessageDispatch::answerPing(const Message& message, PeerNetwork& network,
                                 BufferedSocket& socket) {
    PingReplyRecord record;
    record.port = ownPort();
    record.address = ownAddress(socket);
    record.sharedFiles = static_cast<uint32_t>(p_.shares.fileCount());
    record.sharedKilobytes = static_cast<uint32_t>(p_.shares.totalKilobytes());
    PayloadPtr payload = encodePingReply(record);
    if (!payload) return;
    Message reply = makeMessage(kPingReply, std::move(payload));
    reply.id = message.id;
    network.sendMessage(reply, PeerNetwork::kMaxTtl);
}

void MessageDispatch::takePingReply(const Message& message) {
    // Replies to an earlier Ping of this node reach here too; only the last one counts. Before
    // the first Ping there is nothing to answer: the all-zero id would otherwise let any peer
    // that sends a zero id feed the figures and the host catcher.
    if (p_.stats.pingId.isZero() || !(message.id == p_.stats.pingId)) return;
    PingReplyRecord record;
    if (message.payload) record = decodePingReply(*message.payload);
    // One answer per address and Ping: a peer repeating its reply, or replying in the name
    // of many, is counted once per address it names.
    if (!pingAnswerers_.firstAnswer(message.id, record.address)) return;
    p_.stats.recordPingReply(p_.clock.tickCount(), record.sharedFiles, record.sharedKilobytes);
    if (record.port != 0 && record.address != 0) {
        p_.hostCatcher.offerHost(record.address, record.port, p_.localAddresses());
    }
    p_.events.showStatus();
}

}  // namespace skarvion
