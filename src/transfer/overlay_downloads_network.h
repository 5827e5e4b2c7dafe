#pragma once

#include <memory>

#include "transfer/downloads.h"

namespace skarvion {

class ListenSocket;
class PeerNetwork;
struct RuntimeSettings;

// The download manager's view of the node's network: the listener (which the configuration
// pane may reopen, hence held by reference to its owner), the forced address and the router.
class OverlayDownloadsNetwork final : public DownloadsNetwork {
public:
    OverlayDownloadsNetwork(PeerNetwork& network, const RuntimeSettings& runtime,
                            const std::unique_ptr<ListenSocket>& listener);

    // 0 unless a listener exists and is bound: a GiveRequest naming a port nobody listens on
    // could never be answered.
    uint16_t listeningPort() const override;
    LocalAddresses localAddresses() const override;
    uint32_t ownAddress() const override;
    void sendMessage(Message& message, int ttl) override;

private:
    PeerNetwork& network_;
    const RuntimeSettings& runtime_;
    const std::unique_ptr<ListenSocket>& listener_;
};

}  // namespace skarvion
