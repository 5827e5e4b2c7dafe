#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/message_id.h"

namespace skarvion {

class BufferedSocket;
class ResolverCache;
class ShareIndex;
struct GiveRequestRecord;
struct LocalAddresses;

// This node's answer to GiveRequests: a peer that cannot reach this node asks it to connect
// out and offer one of its shared files; the connection opens with the GIV line and then waits,
// like an accepted one, for the peer's file request.
//
// A GiveRequest names an address and port that this node then dials, so any peer could
// otherwise make every node of the network open connections to a third party. Hence: the
// address must pass the host catcher's filter, at most kMaxPending give connections wait for
// their classification at a time, at most one of them per address, port and file index, and
// GiveRequests beyond that are ignored. A requester this node could reach anyway sees no
// difference.
class GiveRequests {
public:
    static constexpr int kMaxPending = 16;

    // Whether a give connection handed out earlier still waits in the list of unclassified
    // connections (it leaves that list when it is classified or dropped).
    using StillUnclassified = std::function<bool(const BufferedSocket*)>;

    // `resolver` is passed to each connection as to every other; a dotted address needs none.
    GiveRequests(const ClientId& clientId, const ShareIndex& shares, ResolverCache* resolver,
                 StillUnclassified stillUnclassified);
    ~GiveRequests();
    GiveRequests(const GiveRequests&) = delete;
    GiveRequests& operator=(const GiveRequests&) = delete;

    // The give connection for one decoded GiveRequest, its GIV line queued, for the caller to
    // add to the unclassified connections; none when the request is not for this node, names
    // no shared file, or is refused by the filter or the limits.
    std::unique_ptr<BufferedSocket> answer(const GiveRequestRecord& request,
                                           const LocalAddresses& local);

    // Give connections handed out that are still unclassified.
    int pendingCount();

private:
    struct Pending {
        const BufferedSocket* socket;
        uint32_t address;
        uint16_t port;
        int32_t fileIndex;
    };

    void forgetClassified();

    const ClientId& clientId_;
    const ShareIndex& shares_;
    ResolverCache* resolver_;
    StillUnclassified stillUnclassified_;
    std::vector<Pending> pending_;
};

}  // namespace skarvion
