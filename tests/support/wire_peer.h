#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/net_stats.h"
#include "overlay/message.h"

namespace skarvion {
class PeerLink;
}

namespace skarvion::test {

class NodeHarness;

// The far end of an overlay connection, driven by a test: it connects to a node on
// 127.0.0.1, performs the handshake and then sends and receives whole messages.
class WirePeer {
public:
    explicit WirePeer(uint16_t port);
    ~WirePeer();

    // Ticks the harness and the peer until the node has answered the handshake.
    bool handshake(NodeHarness& harness);
    // Queues a message exactly as built (its id, ttl and hops are sent as they are).
    void send(const Message& message);
    // Ticks until a message with this function code arrives; none when it does not in time.
    std::optional<Message> receive(NodeHarness& harness, uint8_t function, int maxTicks = 2000);
    // One step of the peer's own connection: bytes moved, queued messages written, at most
    // one incoming message assembled.
    void step();
    // The message assembled by the steps so far, if one is complete; no tick of any node.
    std::optional<Message> take();
    bool closed() const { return closed_; }

private:
    SystemClock clock_;
    NetStats stats_;
    std::unique_ptr<PeerLink> link_;
    bool closed_ = false;
};

}  // namespace skarvion::test
