#include "peers/outgoing_handshakes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/node_events.h"
#include "core/row_table.h"
#include "core/step_each.h"
#include "net/buffered_socket.h"
#include "net/socket_api.h"
#include "net/transport.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "peers/handshake.h"
#include "peers/handshake_reply_end.h"

namespace skarvion {

OutgoingHandshakes::OutgoingHandshakes(RowTable& connections, PeerNetwork& network,
                                       ResolverCache& resolver, NetStats& stats, const Clock& clock,
                                       NodeEvents& events)
    : connections_(connections),
      network_(network),
      resolver_(resolver),
      stats_(stats),
      clock_(clock),
      events_(events),
      transport_(&net::systemTransport()) {}

OutgoingHandshakes::~OutgoingHandshakes() = default;

void OutgoingHandshakes::clear() {
    pending_.clear();
}

void OutgoingHandshakes::startOutgoing(std::string_view host, int port, DialOrigin origin) {
    // A port no socket has ("host:70000" in the catcher or the host file) is not dialled:
    // cut to 16 bits it would reach another port than the one the row shows. Nothing is
    // told, so the host does not come back to be tried again.
    if (port < 0 || port > 65535) return;
    auto socket = std::make_unique<BufferedSocket>(host, static_cast<uint16_t>(port), &resolver_,
                                                   *transport_);
    socket->watchWith(readiness_);
    socket->writeText(handshake::kConnectLine);
    socket->writeText(handshake::kLineEnds);
    BufferedSocket* raw = socket.get();
    pending_.push_back(Pending{std::move(socket), clock_.tickCount(), std::move(origin)});
    int row = connections_.insertRow(0, std::string(host) + ":" + std::to_string(port), raw);
    connections_.setCell(row, ConnectionColumn::Type, "Outgoing");
    connections_.setCell(row, ConnectionColumn::Info, "Connecting");
}

void OutgoingHandshakes::pumpPending() {
    stepEach(pending_, [this](Pending& pending) { return step(pending); });
}

void OutgoingHandshakes::tell(const Pending& pending, bool answered) {
    if (outcome_ && !pending.origin.catcherText.empty()) outcome_(pending.origin, answered);
}

void OutgoingHandshakes::drop(Pending& pending, bool unreachable) {
    const int row = connections_.rowOf(pending.socket.get());
    // Without its row the user has removed it: that is no failure of the host.
    if (row >= 0) {
        connections_.rows().deleteRow(row);
        if (unreachable) tell(pending, false);
    }
    pending.socket.reset();
}

bool OutgoingHandshakes::step(Pending& pending) {
    std::unique_ptr<BufferedSocket>& socket = pending.socket;
    // The time is looked at first: a host that sends nothing is never pumped.
    if (clock_.tickCount() - pending.started >= kReplyTimeoutMs) {
        drop(pending, true);
        return true;
    }
    // Nothing arrived and nothing waits to go: the reply is no nearer than at the last step.
    if (!socket->needsPump()) return false;
    PumpResult result = socket->pump(-1);
    int row = -1;
    if (result == PumpResult::Failed || result == PumpResult::Closed) {
        drop(pending, true);
        return true;
    }
    if (socket->countLines() == 0) {
        // No room is left for the line end the reply needs: whatever answers is no node.
        if (socket->available() == BufferedSocket::kRingSize) {
            drop(pending, false);
            return true;
        }
        return false;
    }

    // What readLine takes besides the text is the line end; the OK line's is needed below.
    constexpr int kOkLength = std::char_traits<char>::length(handshake::kOkLine);
    char front[kOkLength + 2];
    const int peeked = socket->peek(front, kOkLength + 2);
    const int waiting = socket->available();
    char line[handshake::kLineBuffer + 1];
    bool whole = socket->readLine(line, handshake::kLineBuffer) == 0;
    row = connections_.rowOf(socket.get());
    // Byte for byte: the text must end where the OK line does, not merely read the same up to
    // a NUL inside it (the line end owed below is counted from there).
    const bool exact = whole && std::strcmp(line, handshake::kOkLine) == 0 && peeked > kOkLength &&
                       (front[kOkLength] == '\r' || front[kOkLength] == '\n');
    if (!exact) {
        if (row >= 0) {
            connections_.setCell(row, ConnectionColumn::Info, "Not Skarvion");
            connections_.setObject(row, nullptr);
        }
        socket.reset();
        return true;
    }

    // The reply's empty line, and perhaps the LF of the OK line's CR LF, may come in a later
    // read than the OK line; the link takes them off before its first header.
    const int lineEndTaken = std::min(waiting - socket->available(), peeked) - kOkLength;
    HandshakeReplyEnd replyEnd(
        std::string_view(front + kOkLength, static_cast<size_t>(lineEndTaken)));
    const bool replyComplete = replyEnd.takeFrom(*socket);
    if (row >= 0) {
        connections_.setCell(row, ConnectionColumn::Info, "Connected");
        std::string host = socket->remoteAddress() == net::kNoAddress
                               ? std::string("?")
                               : net::formatDottedAddress(socket->remoteAddress());
        connections_.setCell(row, ConnectionColumn::Host,
                             host + ":" + std::to_string(socket->remotePort()));
    }
    auto link = std::make_unique<PeerLink>(std::move(socket), stats_, clock_);
    if (!replyComplete) {
        link->expectLeadIn(
            [replyEnd](BufferedSocket& received) mutable { return replyEnd.takeFrom(received); });
    }
    network_.addLink(std::move(link));
    tell(pending, true);
    events_.postPing();
    events_.showStatus();
    return true;
}

}  // namespace skarvion
