#include "peers/incoming_connections.h"

#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/node_events.h"
#include "core/step_each.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/socket_api.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "peers/handshake.h"

namespace skarvion {

IncomingConnections::IncomingConnections(RowTable& connections, PeerNetwork& network,
                                         NetStats& stats, const Clock& clock, NodeEvents& events)
    : connections_(connections), network_(network), stats_(stats), clock_(clock), events_(events) {}

IncomingConnections::~IncomingConnections() = default;

void IncomingConnections::clear() {
    unclassified_.clear();
}

void IncomingConnections::addIncoming(std::unique_ptr<BufferedSocket> socket) {
    if (socket) socket->watchWith(readiness_);
    unclassified_.push_back(Waiting{std::move(socket), clock_.tickCount()});
}

bool IncomingConnections::contains(const BufferedSocket* socket) const {
    for (const auto& entry : unclassified_) {
        if (entry.socket.get() == socket) return true;
    }
    return false;
}

void IncomingConnections::classifyIncoming() {
    stepEach(unclassified_, [this](Waiting& waiting) { return classify(waiting); });
}

bool IncomingConnections::classify(Waiting& waiting) {
    std::unique_ptr<BufferedSocket>& socket = waiting.socket;
    // The time is looked at first: a connection that sends nothing more is never pumped.
    if (clock_.tickCount() - waiting.since >= kFirstLinesTimeoutMs) {
        socket.reset();
        return true;
    }
    // Nothing new has come: the lines are no more complete than at the last step.
    if (!socket->needsPump()) return false;
    PumpResult result = socket->pump(-1);
    if (result == PumpResult::Failed || result == PumpResult::Closed) {
        socket.reset();
        return true;
    }
    // Two complete lines are needed for every kind of request. A ring full without them has
    // no room left for the line end that would complete them.
    if (socket->countLines() < 2) {
        if (socket->available() == BufferedSocket::kRingSize) {
            socket.reset();
            return true;
        }
        return false;
    }

    // What follows the handshake's text, to tell "SKARVION CONNECT/0.4" from a line that
    // only reads so up to a NUL inside it.
    constexpr int kConnectLength = std::char_traits<char>::length(handshake::kConnectLine);
    char front[kConnectLength + 1];
    const int peeked = socket->peek(front, kConnectLength + 1);
    char line[handshake::kLineBuffer + 1];
    if (socket->readLine(line, handshake::kLineBuffer) != 0) {
        // A first line too long for the buffer is none of the requests this node knows.
        socket.reset();
        return true;
    }

    const bool connect = std::strcmp(line, handshake::kConnectLine) == 0 &&
                         peeked > kConnectLength &&
                         (front[kConnectLength] == '\r' || front[kConnectLength] == '\n');
    if (connect) {
        char discard[handshake::kLineBuffer + 1];
        socket->readLine(discard, handshake::kLineBuffer);
        socket->writeText(handshake::kOkLine);
        socket->writeText(handshake::kLineEnds);
        BufferedSocket* raw = socket.get();
        std::string host = raw->remoteAddress() == net::kNoAddress
                               ? std::string("?")
                               : net::formatDottedAddress(raw->remoteAddress());
        network_.addLink(std::make_unique<PeerLink>(std::move(socket), stats_, clock_));
        int row = connections_.insertRow(0, host, raw);
        connections_.setCell(row, ConnectionColumn::Type, "Incoming");
        connections_.setCell(row, ConnectionColumn::Info, "Connected");
        events_.showStatus();
        return true;
    }
    if (std::strncmp(line, "GET ", 4) == 0) {
        if (upload_) upload_(std::move(socket), line);
        socket.reset();
        return true;
    }
    if (std::strncmp(line, "GIV ", 4) == 0) {
        if (give_) give_(std::move(socket), line);
        socket.reset();
        return true;
    }
    socket.reset();
    return true;
}

}  // namespace skarvion
