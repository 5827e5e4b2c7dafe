#include "overlay/peer_network.h"

#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "core/hot_path.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/socket_readiness.h"

namespace skarvion {

namespace {

bool byPosition(const PeerLink* a, const PeerLink* b) {
    return a->routerMarks().position < b->routerMarks().position;
}

}  // namespace

PeerNetwork::PeerNetwork(MessageCallback callback, NetStats& stats, const Clock& clock,
                         Random& random)
    : callback_(std::move(callback)),
      clock_(clock),
      random_(random),
      localRoutes_(nullptr, stats, clock),
      lastInfoUpdate_(clock.wallSeconds()) {
    localRoutes_.attachRouteIndex(&routeIndex_, 0);
}

PeerNetwork::~PeerNetwork() {
    for (auto& link : links_) link.reset();
}

int PeerNetwork::addLink(std::unique_ptr<PeerLink> link) {
    if (!link) return 0;
    PeerLink& added = *link;
    added.routerMarks() = PeerLink::RouterMarks{};
    added.routerMarks().position = static_cast<int>(links_.size());
    added.attachRouteIndex(&routeIndex_, nextOrder_++);
    if (BufferedSocket* socket = added.socket()) {
        if (readiness_) socket->watchWith(readiness_);
        bySocket_[socket] = &added;
    }
    links_.push_back(std::move(link));
    added_.push_back(&added);
    return 0;
}

void PeerNetwork::setReadiness(SocketReadiness* readiness) {
    readiness_ = readiness;
    if (!readiness_) return;
    for (auto& link : links_) {
        if (link->socket()) link->socket()->watchWith(readiness_);
    }
}

void PeerNetwork::setConnectionsTable(RowTable* table) {
    if (table) {
        connections_.emplace(*table);
    } else {
        connections_.reset();
    }
}

PeerNetwork::Route PeerNetwork::findRoute(const MessageId& id) const {
    return routeOf(routeIndex_.firstHolder(id).table);
}

PeerNetwork::Route PeerNetwork::routeOf(const PeerLink* table) const {
    if (!table) return Route::unknown();
    if (table == &localRoutes_) return Route::local();
    return Route::onLink(table->routerMarks().position);
}

PeerNetwork::Route PeerNetwork::findRouteByScan(const MessageId& id) const {
    if (localRoutes_.hasRoute(id)) return Route::local();
    for (size_t i = 0; i < links_.size(); ++i) {
        if (links_[i]->hasRoute(id)) return Route::onLink(static_cast<int>(i));
    }
    return Route::unknown();
}

void PeerNetwork::enqueueOn(PeerLink& link, const Message& message) {
    link.enqueue(message);
    if (pumping_) {
        PeerLink::RouterMarks& marks = link.routerMarks();
        if (marks.queued != tick_) {
            marks.queued = tick_;
            queued_.push_back(&link);
        }
    } else if (link.socket()) {
        // Between ticks (a command of the user): the next tick steps the link.
        link.socket()->wakeNextRound();
    }
}

int PeerNetwork::sendMessage(Message& message, int ttl) {
    message.ttl = static_cast<uint8_t>(ttl);
    message.hops = 0;
    if (message.isReply()) {
        RouteIndex::Holder holder = routeIndex_.firstHolder(message.id);
        Route route = routeOf(holder.table);
        if (route.kind == Route::Kind::Link) {
            PeerLink& target = *links_[static_cast<size_t>(route.link)];
            target.touchRoute(message.id, holder.slot);
            enqueueOn(target, message);
        } else if (route.kind == Route::Kind::Unknown) {
            ++routeErrors_;
        }
    } else {
        newMessageId(message.id, random_);
        localRoutes_.recordRoute(message.id);
        for (auto& link : links_) enqueueOn(*link, message);
    }
    // The queues now hold the payload; one that no queue took is freed here.
    message.payload.reset();
    return 0;
}

SKARVION_HOT std::vector<PeerLink*> PeerNetwork::linksToStep() {
    std::vector<PeerLink*> chosen;
    if (!readiness_ || !readiness_->isOpen()) {
        // Every link: without a query nothing tells an idle link from a busy one.
        chosen.reserve(links_.size());
        for (auto& link : links_) {
            link->routerMarks().selected = tick_;
            chosen.push_back(link.get());
        }
        added_.clear();
        return chosen;
    }
    auto choose = [&](PeerLink* link) {
        PeerLink::RouterMarks& marks = link->routerMarks();
        if (marks.selected == tick_) return;
        marks.selected = tick_;
        chosen.push_back(link);
    };
    for (BufferedSocket* socket : readiness_->readySockets()) {
        auto it = bySocket_.find(socket);
        if (it != bySocket_.end()) choose(it->second);
    }
    for (PeerLink* link : added_) choose(link);
    added_.clear();
    // The order of the list, as a walk of every link would have stepped them.
    std::sort(chosen.begin(), chosen.end(), byPosition);
    return chosen;
}

SKARVION_HOT void PeerNetwork::pump() {
    int64_t now = clock_.wallSeconds();
    bool refresh = lastInfoUpdate_ < now - 5;
    ++tick_;
    pumping_ = true;
    rowsKnown_ = false;
    retireStalled();
    // Only the link being stepped can be retired, so the others named here stay valid.
    std::vector<PeerLink*> chosen = linksToStep();
    if (refresh) {
        // Every link's Info, in list order, at the point of the walk where a step of every
        // link would refresh it; a link with nothing to do is refreshed and not stepped.
        std::vector<PeerLink*> all;
        all.reserve(links_.size());
        for (auto& link : links_) all.push_back(link.get());
        for (PeerLink* link : all) {
            if (link->routerMarks().selected == tick_) {
                step(*link, true);
            } else {
                refreshInfo(*link);
            }
        }
    } else {
        for (PeerLink* link : chosen) step(*link, false);
    }
    // What links stepped later (or not at all) queued on a link stepped earlier leaves now, so
    // that no Message waits for the next tick because of where its link stands in the list.
    std::vector<PeerLink*> queued;
    queued.swap(queued_);
    std::sort(queued.begin(), queued.end(), byPosition);
    for (PeerLink* link : queued) {
        sendNext(*link);
        if (link->hasWork() && link->socket()) link->socket()->wakeNextRound();
    }
    pumping_ = false;
    if (refresh) lastInfoUpdate_ = now;
}

void PeerNetwork::step(PeerLink& link, bool refresh) {
    link.routerMarks().stepped = tick_;
    BufferedSocket* socket = link.socket();
    PumpResult result = socket ? socket->pump(-1) : PumpResult::Failed;
    if (result == PumpResult::Failed || result == PumpResult::Closed) {
        retire(link);
        return;
    }
    if (refresh) refreshInfo(link);
    link.receiveStep();
    // A link whose peer announced an impossible payload length is closed at once; its
    // neighbours are still pumped in this tick.
    if (link.isBroken()) {
        retire(link);
        return;
    }
    // Whole replies are routed for as long as they wait in the ring: each goes one way only,
    // and one without a route is counted and dropped. A request ends the reading for this
    // tick, so requests still come in at most one per tick; the ring, filled at most once a
    // tick, bounds the rest.
    for (Message message; link.takeMessage(message) == 0; message = Message{}) {
        const bool request = !message.isReply();
        routeMessage(message, link.routerMarks().position);
        if (request) break;
        link.receiveStep();
        if (link.isBroken()) {
            retire(link);
            return;
        }
    }
    // So is one whose message has stalled mid-way (one that completed just now has not).
    if (link.isStalled()) {
        retire(link);
        return;
    }
    noteStallDeadline(link);
    sendNext(link);
    // More than one Message waiting, in the queue or in the receive ring: the peer need not
    // send anything for the next tick to go on with them.
    if (link.hasWork()) socket->wakeNextRound();
}

void PeerNetwork::sendNext(PeerLink& link) {
    PeerLink::RouterMarks& marks = link.routerMarks();
    BufferedSocket* socket = link.socket();
    if (!socket || link.queueCount() == 0) return;
    // At most one request starts per tick; a link given replies after its turn writes them
    // after the walk, in the same tick.
    if (link.sendRound(marks.request != tick_)) marks.request = tick_;
    // What the pump of this tick has sent counts against the same budget.
    int budget = marks.stepped == tick_
                     ? std::max(0, BufferedSocket::kRingSize - socket->sentSincePump())
                     : -1;
    socket->flush(budget);
}

void PeerNetwork::routeMessage(Message& message, int from) {
    if (from < 0 || from >= linkCount() || !links_[static_cast<size_t>(from)]->socket()) return;
    PeerLink& arrivedLink = *links_[static_cast<size_t>(from)];
    BufferedSocket& arrivedOn = *arrivedLink.socket();
    // One look answers the route and the slot a reply refreshes.
    RouteIndex::Holder holder = routeIndex_.firstHolder(message.id);
    Route route = routeOf(holder.table);
    if (message.isReply()) {
        switch (route.kind) {
            case Route::Kind::Link: {
                PeerLink& target = *links_[static_cast<size_t>(route.link)];
                target.touchRoute(message.id, holder.slot);
                enqueueOn(target, message);
                break;
            }
            case Route::Kind::Local:
                localRoutes_.touchRoute(message.id, holder.slot);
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
    arrivedLink.recordRoute(message.id);
    int ttl = std::min<int>(message.ttl, kMaxTtl);
    message.ttl = static_cast<uint8_t>(ttl > 0 ? ttl - 1 : 0);
    message.hops = static_cast<uint8_t>(message.hops + 1);
    if (message.ttl > 0) {
        for (auto& link : links_) {
            if (link.get() != &arrivedLink) enqueueOn(*link, message);
        }
    }
    if (callback_) callback_(message, *this, arrivedOn);
}

void PeerNetwork::noteStallDeadline(const PeerLink& link) {
    uint32_t at = 0;
    if (!link.stallDeadline(at)) return;
    // On the difference, so that deadlines across the 32-bit wrap still compare.
    if (!stallCheckDue_ || static_cast<int32_t>(at - stallCheckAt_) < 0) {
        stallCheckDue_ = true;
        stallCheckAt_ = at;
    }
}

SKARVION_HOT void PeerNetwork::retireStalled() {
    if (!stallCheckDue_ || static_cast<int32_t>(clock_.tickCount() - stallCheckAt_) < 0) return;
    stallCheckDue_ = false;
    for (size_t i = 0; i < links_.size();) {
        PeerLink& link = *links_[i];
        if (link.isStalled()) {
            retire(link);
            continue;
        }
        noteStallDeadline(link);
        ++i;
    }
}

void PeerNetwork::retire(PeerLink& link) {
    if (connections_) {
        int row = rowsKnown_ ? rowOf(link.socket()) : connections_->rowOf(link.socket());
        if (row >= 0) connections_->rows().deleteRow(row);
        rowsKnown_ = false;
    }
    if (link.routerMarks().queued == tick_) std::erase(queued_, &link);
    std::erase(added_, &link);
    bySocket_.erase(link.socket());
    size_t position = static_cast<size_t>(link.routerMarks().position);
    links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(position));
    for (size_t i = position; i < links_.size(); ++i) {
        links_[i]->routerMarks().position = static_cast<int>(i);
    }
}

int PeerNetwork::rowOf(const BufferedSocket* socket) {
    if (!connections_ || !socket) return -1;
    if (!rowsKnown_) {
        rows_.clear();
        // From the last row up, so that a socket shown twice maps to its first row, as a
        // search from the top finds it.
        for (int row = connections_->rowCount(); row-- > 0;) {
            if (const BufferedSocket* shown = connections_->objectAt(row)) rows_[shown] = row;
        }
        rowsKnown_ = true;
    }
    auto it = rows_.find(socket);
    return it == rows_.end() ? -1 : it->second;
}

void PeerNetwork::refreshInfo(const PeerLink& link) {
    if (!connections_) return;
    int row = rowOf(link.socket());
    if (row < 0) return;
    char text[64];
    std::snprintf(text, sizeof text, "Connected: %d,%d,%d", link.acceptedCount(),
                  link.receivedCount(), link.droppedCount());
    connections_->setCell(row, ConnectionColumn::Info, text);
}

}  // namespace skarvion
