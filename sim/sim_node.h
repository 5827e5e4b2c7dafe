#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_id.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/random.h"
#include "core/row_table.h"
#include "core/runtime_settings.h"
#include "simnet/memory_network.h"

namespace skarvion {

class Clock;
class DialRetries;
class HostCatcher;
class IncomingConnections;
class ListenSocket;
class MessageDispatch;
class OutgoingHandshakes;
class PeerNetwork;
class ResolverCache;
class ShareIndex;
class SocketReadiness;
struct DialOrigin;
struct LocalAddresses;
struct Message;

namespace sim {

// One simulated node: the node's own overlay code (router and links, handlers, host catcher,
// keep-up, handshakes both ways, share matching) wired as Node wires them, on a transport: a
// MemoryHost of the simulated network, or the system's sockets (for the tests that hold the
// two against each other). What a node does with files and windows is left out: no settings or
// host file, no scan (the shared names are given), no transfers, no status text.
class SimNode final : public NodeEvents {
public:
    static constexpr uint16_t kPort = 6346;

    // Sees every message the router hands to the node, before its handler does.
    using Delivered = std::function<void(SimNode&, const Message&)>;

    // `address` is the one the node's links have on `transport` (network byte order); it
    // listens at `port`.
    SimNode(int index, net::Transport& transport, uint32_t address, uint16_t port,
            const Clock& clock, ResolverCache& resolver, Delivered delivered);
    ~SimNode() override;
    SimNode(const SimNode&) = delete;
    SimNode& operator=(const SimNode&) = delete;

    int index() const { return index_; }
    uint32_t address() const { return address_; }
    std::string hostText() const;

    // A shared file, as the scan would have indexed it.
    void share(std::string_view name, uint32_t size);
    // Dials the node at `hostText` (address:port) with the real handshake.
    void dial(std::string_view hostText);
    // An entry of the host catcher, as the host file would have given it.
    void addHost(std::string_view hostText);
    void setKeepUpTarget(int target) { runtime_.keepUpTarget = target; }
    // Whether the Ping a new link sends (and the keep-up's) go out; off while a topology is
    // wired, so that its thousands of new links do not each flood the network.
    void setPings(bool on) { pings_ = on; }

    // The node's tick, its steps in the node's order.
    void tick();
    // Originates a search with the given hop limit; answers its id.
    MessageId search(std::string_view text, int ttl);

    int linkCount() const;
    int pendingCount() const;
    // The addresses of the nodes at the far end of each link.
    std::vector<uint32_t> linkedAddresses() const;
    NetStats& stats() { return stats_; }
    const ShareIndex& shares() const { return *shares_; }
    const RuntimeSettings& runtime() const { return runtime_; }

    // NodeEvents.
    void showStatus() override {}
    void startPing() override;
    void postPing() override { pingPosted_ = true; }

private:
    LocalAddresses localAddresses() const;
    void dialEnded(const DialOrigin& origin, bool answered);
    void pingForMoreHosts();

    int index_;
    const Clock& clock_;
    net::Transport& transport_;
    uint32_t address_;
    uint16_t port_;
    Delivered delivered_;
    Random random_;
    NetStats stats_;
    RuntimeSettings runtime_;
    ClientId clientId_;
    RowTable connections_;
    RowTable catcher_;
    RowTable monitor_;
    bool pings_ = false;
    bool pingPosted_ = false;
    bool pinged_ = false;
    uint32_t lastPingTick_ = 0;
    // First, so that every connection has left it before it goes.
    std::unique_ptr<SocketReadiness> readiness_;
    std::unique_ptr<ShareIndex> shares_;
    std::unique_ptr<PeerNetwork> network_;
    std::unique_ptr<ListenSocket> listener_;
    std::unique_ptr<HostCatcher> hostCatcher_;
    std::unique_ptr<MessageDispatch> dispatch_;
    std::unique_ptr<DialRetries> dialRetries_;
    std::unique_ptr<OutgoingHandshakes> outgoing_;
    std::unique_ptr<IncomingConnections> incoming_;
};

}  // namespace sim
}  // namespace skarvion
