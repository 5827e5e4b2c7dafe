#include "overlay/peer_network.h"

#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"

namespace skarvion {

PeerNetwork::PeerNetwork(MessageCallback callback, NetStats& stats, const Clock& clock,
                         Random& random)
    : callback_(std::move(callback)),
      clock_(clock),
      random_(random),
      localRoutes_(nullptr, stats, clock),
      lastInfoUpdate_(clock.wallSeconds()) {}

PeerNetwork::~PeerNetwork() {
    for (auto& link : links_) link.reset();
}

int PeerNetwork::addLink(std::unique_ptr<PeerLink> link) {
    if (link) links_.push_back(std::move(link));
    return 0;
}

void PeerNetwork::setConnectionsTable(RowTable* table) {
    if (table) {
        connections_.emplace(*table);
    } else {
        connections_.reset();
    }
}

PeerNetwork::Route PeerNetwork::findRoute(const MessageId& id) const {
    if (localRoutes_.hasRoute(id)) return Route::local();
    for (size_t i = 0; i < links_.size(); ++i) {
        if (links_[i]->hasRoute(id)) return Route::onLink(static_cast<int>(i));
    }
    return Route::unknown();
}

int PeerNetwork::sendMessage(Message& message, int ttl) {
    message.ttl = static_cast<uint8_t>(ttl);
    message.hops = 0;
    if (message.isReply()) {
        Route route = findRoute(message.id);
        if (route.kind == Route::Kind::Link) {
            PeerLink& target = *links_[static_cast<size_t>(route.link)];
            target.touchRoute(message.id);
            target.enqueue(message);
        } else if (route.kind == Route::Kind::Unknown) {
            ++routeErrors_;
        }
    } else {
        newMessageId(message.id, random_);
        localRoutes_.recordRoute(message.id);
        for (auto& link : links_) link->enqueue(message);
    }
    // The queues now hold the payload; one that no queue took is freed here.
    message.payload.reset();
    return 0;
}

void PeerNetwork::pump() {
    int64_t now = clock_.wallSeconds();
    bool refresh = lastInfoUpdate_ < now - 5;
    size_t i = 0;
    while (i < links_.size()) {
        PeerLink& link = *links_[i];
        BufferedSocket* socket = link.socket();
        PumpResult result = socket ? socket->pump(-1) : PumpResult::Failed;
        if (result == PumpResult::Failed || result == PumpResult::Closed) {
            retire(i);
            continue;
        }
        if (refresh) refreshInfo(link);
        link.service();
        // A link whose peer announced an impossible payload length is closed at once; its
        // neighbours are still pumped in this tick.
        if (link.isBroken()) {
            retire(i);
            continue;
        }
        Message message;
        if (link.takeMessage(message) == 0) routeMessage(message, static_cast<int>(i));
        // So is one whose message has stalled mid-way (one that completed just now has not).
        if (link.isStalled()) {
            retire(i);
            continue;
        }
        ++i;
    }
    if (refresh) lastInfoUpdate_ = now;
}

void PeerNetwork::routeMessage(Message& message, int from) {
    if (from < 0 || from >= linkCount() || !links_[static_cast<size_t>(from)]->socket()) return;
    BufferedSocket& arrivedOn = *links_[static_cast<size_t>(from)]->socket();
    Route route = findRoute(message.id);
    if (message.isReply()) {
        switch (route.kind) {
            case Route::Kind::Link: {
                PeerLink& target = *links_[static_cast<size_t>(route.link)];
                target.touchRoute(message.id);
                target.enqueue(message);
                break;
            }
            case Route::Kind::Local:
                localRoutes_.touchRoute(message.id);
                if (callback_) callback_(message, *this, arrivedOn);
                break;
            case Route::Kind::Unknown:
                ++routeErrors_;
                break;
        }
        return;
    }
    // A request seen before (ours, or over any link) has already been flooded and answered.
    if (route.kind != Route::Kind::Unknown) return;
    links_[static_cast<size_t>(from)]->recordRoute(message.id);
    int ttl = std::min<int>(message.ttl, kMaxTtl);
    message.ttl = static_cast<uint8_t>(ttl > 0 ? ttl - 1 : 0);
    message.hops = static_cast<uint8_t>(message.hops + 1);
    if (message.ttl > 0) {
        for (size_t j = 0; j < links_.size(); ++j) {
            if (j != static_cast<size_t>(from)) links_[j]->enqueue(message);
        }
    }
    if (callback_) callback_(message, *this, arrivedOn);
}

void PeerNetwork::retire(size_t position) {
    if (connections_) {
        int row = connections_->rowOf(links_[position]->socket());
        if (row >= 0) connections_->rows().deleteRow(row);
    }
    links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(position));
}

void PeerNetwork::refreshInfo(const PeerLink& link) {
    if (!connections_) return;
    int row = connections_->rowOf(link.socket());
    if (row < 0) return;
    char text[64];
    std::snprintf(text, sizeof text, "Connected: %d,%d,%d", link.acceptedCount(),
                  link.receivedCount(), link.droppedCount());
    connections_->setCell(row, ConnectionColumn::Info, text);
}

}  // namespace skarvion
