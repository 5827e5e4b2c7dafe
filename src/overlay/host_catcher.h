#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "overlay/connections_table.h"

namespace skarvion {

class RowTable;

// What the address filter needs to know of this node: the local addresses of its links and
// the forced address, if one is set (network byte order).
struct LocalAddresses {
    std::vector<uint32_t> linkAddresses;
    bool forced = false;
    uint32_t forcedAddress = 0;
};

// 1 when the host may be used, 0 when it is refused: addresses beginning "10.", "192.168."
// or "127." pass only when one of this node's own addresses begins the same way. Only the
// beginning of the text is examined, so a port after it does not matter.
int isReachableAddress(std::string_view text, const LocalAddresses& local);

// The list of hosts this node may connect to: its rows are the catcher's entries (a host, a
// ':' and a port), filled from the host file at start-up, from a built-in endpoint when the
// file yields too few, and from the PingReplies to this node's own Ping; written back, with
// the hosts this node is connected to, at shutdown.
class HostCatcher {
public:
    // A host cache that can never be reached: the reserved .invalid domain makes the resolver
    // refuse it at once, so a node that knows no hosts never dials out to a stranger.
    static constexpr const char* kDefaultEndpoint = "hostcache.skarvion.invalid:6346";
    static constexpr size_t kMaxLine = 511;

    HostCatcher(RowTable& catcherTable, RowTable& connectionsTable, std::string filePath);

    void loadHostFile();
    void saveHostFile() const;
    // Adds dotted-address:port at the top, unless refused by the filter, connected already
    // (a connections row reads the same) or caught already.
    void offerHost(uint32_t address, uint16_t port, const LocalAddresses& local);

    // A host whose dial failed goes back as the last row, unless the catcher holds it again
    // already (a PingReply may have brought it back meanwhile).
    void putBack(std::string_view text);

    // Entries in the catcher; always the number of its rows.
    int hostCount() const;
    RowTable& table() { return catcher_; }
    const std::string& filePath() const { return filePath_; }

private:
    RowTable& catcher_;
    ConnectionsTable connections_;
    std::string filePath_;
};

}  // namespace skarvion
