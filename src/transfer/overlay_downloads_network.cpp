/*
 * Answers the download manager's questions about the node from the listener, the runtime settings
 * and the overlay links, read afresh at every call, so the referenced objects must outlive this
 * one.
 */
#include "transfer/overlay_downloads_network.h"

#include "core/runtime_settings.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "overlay/peer_network.h"

namespace skarvion {

OverlayDownloadsNetwork::OverlayDownloadsNetwork(PeerNetwork& network,
                                                 const RuntimeSettings& runtime,
                                                 const std::unique_ptr<ListenSocket>& listener)
    : network_(network), runtime_(runtime), listener_(listener) {}

uint16_t OverlayDownloadsNetwork::listeningPort() const {
    return listener_ && listener_->isListening() ? listener_->listenPort() : 0;
}

LocalAddresses OverlayDownloadsNetwork::localAddresses() const {
    LocalAddresses local;
    for (int i = 0; i < network_.linkCount(); ++i) {
        // A link may have no socket; it then adds no address.
        if (BufferedSocket* socket = network_.link(i).socket()) {
            local.linkAddresses.push_back(socket->localAddress());
        }
    }
    local.forced = runtime_.forceIp;
    local.forcedAddress = runtime_.forcedAddress;
    return local;
}

uint32_t OverlayDownloadsNetwork::ownAddress() const {
    // A forced address wins over a link's, and is returned even when there are no links.
    if (runtime_.hasForcedAddress()) return runtime_.forcedAddress;
    if (network_.linkCount() > 0) {
        // Only link 0 is asked: without a socket there the result is 0, even when later links have
        // one.
        if (BufferedSocket* socket = network_.link(0).socket()) return socket->localAddress();
    }
    return 0;
}

void OverlayDownloadsNetwork::sendMessage(Message& message, int ttl) {
    network_.sendMessage(message, ttl);
}

}  // namespace skarvion
