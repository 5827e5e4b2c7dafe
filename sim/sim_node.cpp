/*
 * Wires one node's overlay parts onto a given transport and moves them forward one tick() at a
 * time. The constructor builds the parts around shared tables, counters, a clock and a random
 * source; dial(), addHost() and search() then feed them work, which later ticks carry on. Messages
 * come back from the router through a callback that shows them to the observer before the
 * dispatcher handles them.
 */
#include "sim/sim_node.h"

#include "core/clock.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "net/socket_readiness.h"
#include "overlay/host_catcher.h"
#include "overlay/message.h"
#include "overlay/message_dispatch.h"
#include "overlay/payloads.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "peers/dial_retries.h"
#include "peers/incoming_connections.h"
#include "peers/keep_up.h"
#include "peers/outgoing_handshakes.h"
#include "share/share_index.h"

namespace skarvion::sim {

SimNode::SimNode(int index, net::Transport& transport, uint32_t address, uint16_t port,
                 const Clock& clock, ResolverCache& resolver, Delivered delivered)
    : index_(index),
      clock_(clock),
      transport_(transport),
      address_(address),
      port_(port),
      delivered_(std::move(delivered)) {
    // The remainder caps the discarded draws at 96: node 100 discards 3. The skip comes before
    // newMessageId(), so the client id is drawn from the shifted sequence too.
    for (int i = 0; i < index % 97; ++i) random_.next();  // not every node's draws alike
    newMessageId(clientId_, random_);
    readiness_ = std::make_unique<SocketReadiness>(transport_);
    // No directories: the index is filled by share(), as the scan's own way in does.
    shares_ = std::make_unique<ShareIndex>("", "", clock_);
    // dispatch_ is still null here. The callback reads it through `this` when a message arrives,
    // so it need only be set before the first delivery.
    network_ = std::make_unique<PeerNetwork>(
        [this](const Message& message, PeerNetwork& router, BufferedSocket& socket) {
            if (delivered_) delivered_(*this, message);
            dispatch_->handleMessage(message, router, socket);
        },
        stats_, clock_, random_);
    network_->setReadiness(readiness_.get());
    for (const char* title : {"Host", "Type", "Info"}) connections_.addColumn(title, 33333);
    catcher_.addColumn("Host", 100000);
    monitor_.addColumn("Search", 100000);
    network_->setConnectionsTable(&connections_);
    listener_ = std::make_unique<ListenSocket>(port_, nullptr, transport_);
    listener_->watchWith(readiness_.get());
    hostCatcher_ = std::make_unique<HostCatcher>(catcher_, connections_, std::string());
    // Has to follow the index and the host catcher, since both are dereferenced here.
    dispatch_ = std::make_unique<MessageDispatch>(MessageDispatch::Parts{
        stats_, clock_, clientId_, runtime_, *shares_, listener_, *hostCatcher_, monitor_, *this,
        [this] { return localAddresses(); }});
    dialRetries_ = std::make_unique<DialRetries>(clock_);
    outgoing_ = std::make_unique<OutgoingHandshakes>(connections_, *network_, resolver, stats_,
                                                     clock_, *this);
    outgoing_->setTransport(transport_);
    // Outcomes go to the retry record and the host catcher, the two that tick() hands to keepUp().
    outgoing_->setDialOutcome(
        [this](const DialOrigin& origin, bool answered) { dialEnded(origin, answered); });
    incoming_ = std::make_unique<IncomingConnections>(connections_, *network_, stats_, clock_, *this);
    outgoing_->setReadiness(readiness_.get());
    incoming_->setReadiness(readiness_.get());
    // Simulation::build() raises this only after the wiring, and only under churn.
    runtime_.keepUpTarget = 0;
}

SimNode::~SimNode() {
    // As the node's shutdown: links first, then the listener and what is still pending.
    network_.reset();
    listener_.reset();
    incoming_->clear();
    outgoing_->clear();
}

std::string SimNode::hostText() const {
    return net::formatDottedAddress(address()) + ":" + std::to_string(port_);
}

void SimNode::share(std::string_view name, uint32_t size) {
    const std::string path = "/share/" + std::string(name);
    shares_->addFile(path, size, 7);
}

void SimNode::dial(std::string_view hostText) {
    const size_t colon = hostText.rfind(':');
    outgoing_->startOutgoing(hostText.substr(0, colon),
                             std::stoi(std::string(hostText.substr(colon + 1))));
}

void SimNode::addHost(std::string_view hostText) {
    hostCatcher_->putBack(hostText, false);
}

// Accepting comes before classifying, so a connection taken in this tick can be classified in it
// as well.
void SimNode::tick() {
    // Node::tick without the scan and the transfers.
    readiness_->poll();
    keepUp(runtime_.keepUpTarget, network_->linkCount(), *hostCatcher_, connections_, *outgoing_,
           *dialRetries_, random_);
    pingForMoreHosts();
    outgoing_->pumpPending();
    incoming_->acceptIncoming(listener_.get());
    incoming_->classifyIncoming();
    network_->pump();
    // What the node posts runs once the tick has returned.
    if (pingPosted_) {
        // Cleared before the ping goes out, so that a postPing() made while sending is kept for
        // the next tick. Several posts within one tick give a single ping.
        pingPosted_ = false;
        startPing();
    }
}

MessageId SimNode::search(std::string_view text, int ttl) {
    SearchRequestRecord record;
    record.minSpeed = 0;
    record.text = std::string(text);
    Message request = makeMessage(kSearchRequest, encodeSearchRequest(record));
    network_->sendMessage(request, ttl);
    return request.id;
}

// With pings off nothing is recorded either, so pinged_ stays false and the first ping after
// setPings(true) still counts as the first.
void SimNode::startPing() {
    if (!pings_) return;
    pinged_ = true;
    lastPingTick_ = clock_.tickCount();
    stats_.resetPing(clock_.tickCount());
    Message ping = makeMessage(kPing);
    network_->sendMessage(ping, PeerNetwork::kMaxTtl);
    stats_.pingId = ping.id;
}

// pinged_ is passed beside the elapsed time because lastPingTick_ starts at 0, which alone would
// look like a ping sent at tick 0.
void SimNode::pingForMoreHosts() {
    if (pings_ && wantsMoreHosts(runtime_.keepUpTarget, network_->linkCount(), pinged_,
                                 clock_.tickCount() - lastPingTick_)) {
        startPing();
    }
}

void SimNode::dialEnded(const DialOrigin& origin, bool answered) {
    noteDialEnd(origin, answered, *dialRetries_, *hostCatcher_);
}

LocalAddresses SimNode::localAddresses() const {
    LocalAddresses local;
    local.linkAddresses.push_back(address());
    return local;
}

int SimNode::linkCount() const {
    return network_->linkCount();
}

// Simulation::build() waits for this to reach zero on every node.
int SimNode::pendingCount() const {
    return outgoing_->pendingCount() + incoming_->count();
}

// A link without a socket is skipped, so the list can be shorter than linkCount().
std::vector<uint32_t> SimNode::linkedAddresses() const {
    std::vector<uint32_t> addresses;
    for (int i = 0; i < network_->linkCount(); ++i) {
        if (const BufferedSocket* socket = network_->link(i).socket()) {
            addresses.push_back(socket->remoteAddress());
        }
    }
    return addresses;
}

}  // namespace skarvion::sim
