/*
 * Works a PeerLink by hand over a loopback socket. The constructor writes the opening line,
 * handshake reads the answer straight from the socket, and from then on messages pass through the
 * link. The peer's socket is pumped only in step, so a test that uses take must call step itself,
 * while handshake and receive step inside the harness's ticks.
 */
#include "support/wire_peer.h"

#include <cstring>

#include "net/buffered_socket.h"
#include "overlay/peer_link.h"
#include "support/node_harness.h"

namespace skarvion::test {

WirePeer::WirePeer(uint16_t port) {
    auto socket = std::make_unique<BufferedSocket>("127.0.0.1", port, nullptr);
    socket->writeText("SKARVION CONNECT/0.4\n\n");
    link_ = std::make_unique<PeerLink>(std::move(socket), stats_, clock_);
}

WirePeer::~WirePeer() = default;

void WirePeer::step() {
    PumpResult r = link_->socket()->pump(-1);
    if (r == PumpResult::Failed || r == PumpResult::Closed) closed_ = true;
    link_->service();
}

bool WirePeer::handshake(NodeHarness& harness) {
    BufferedSocket& socket = *link_->socket();
    bool answered = harness.tickUntil(
        [&] {
            step();
            // Both the status line and the blank line after it must be there, since the two reads
            // below take them off the socket before any message.
            return closed_ || socket.countLines() >= 2;
        },
        2000);
    if (!answered || closed_) return false;
    char line[513];
    if (socket.readLine(line, 512) != 0 || std::strcmp(line, "SKARVION OK") != 0) return false;
    socket.readLine(line, 512);
    return true;
}

std::optional<Message> WirePeer::take() {
    Message m;
    if (link_->takeMessage(m) != 0) return std::nullopt;
    // The next message waiting in the ring is assembled at once.
    link_->service();
    return m;
}

void WirePeer::send(const Message& message) {
    link_->enqueue(message);
}

std::optional<Message> WirePeer::receive(NodeHarness& harness, uint8_t function, int maxTicks) {
    std::optional<Message> found;
    harness.tickUntil(
        [&] {
            step();
            Message m;
            while (link_->takeMessage(m) == 0) {
                // The first match is kept. Other messages drained here are dropped, later ones
                // with the same function included.
                if (m.function == function && !found) found = m;
                link_->service();
            }
            return found.has_value() || closed_;
        },
        maxTicks);
    return found;
}

}  // namespace skarvion::test
