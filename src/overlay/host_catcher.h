#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
//
// Any peer that sees this node's Ping can answer it as often as it likes, so the catcher is
// bounded: at kCapacity rows a newly learned host pushes out the oldest learned one. The
// entries the user gave (the host file's) go only by the user's commands or when dialled;
// with nothing learned left to push out, a new host is not taken. The duplicate test looks
// the text up in an index of the rows, so an offer costs the same however full it is.
class HostCatcher {
public:
    // A host cache that can never be reached: the reserved .invalid domain makes the resolver
    // refuse it at once, so a node that knows no hosts never dials out to a stranger.
    static constexpr const char* kDefaultEndpoint = "hostcache.skarvion.invalid:6346";
    static constexpr size_t kMaxLine = 511;
    // Rows at most; a host file holding more is read up to this many entries.
    static constexpr int kCapacity = 10000;
    // Catcher texts are compared on this many characters.
    static constexpr size_t kCompared = 255;

    HostCatcher(RowTable& catcherTable, RowTable& connectionsTable, std::string filePath);

    void loadHostFile();
    // False when the file could not be written (errno tells why); it then keeps what it had.
    bool saveHostFile() const;
    // Adds dotted-address:port at the top, unless refused by the filter, connected already
    // (a connections row reads the same) or caught already.
    void offerHost(uint32_t address, uint16_t port, const LocalAddresses& local);

    // The ways the commands and the keep-up rule take entries out, keeping the index true.
    void removeRow(int row);
    void clear();
    // Whether the row came from a PingReply (else from the host file or the user).
    bool isLearned(int row) const;
    // A host whose dial failed goes back as the last row, of the kind it was, unless the
    // catcher holds it again already (a PingReply may have brought it back meanwhile). Being
    // the last learned row, it is the first to make room for a newly learned host; with no
    // room at all it is not kept.
    void putBack(std::string_view text, bool learned);

    // Entries in the catcher; always the number of its rows.
    int hostCount() const { return catcher_.rowCount(); }
    RowTable& table() { return catcher_; }
    const std::string& filePath() const { return filePath_; }

private:
    // Learned rows carry this user pointer; the user's carry none.
    static constexpr uintptr_t kLearned = 1;

    static std::string keyOf(std::string_view text);
    void appendUserRow(std::string_view text);
    // Rebuilds the index when the table was changed behind the catcher's back.
    void syncIndex();
    void forget(int row);
    bool dropOldestLearned();

    RowTable& catcher_;
    ConnectionsTable connections_;
    std::string filePath_;
    // Lower-cased texts (first kCompared characters) of the rows, with how many rows read so.
    std::unordered_map<std::string, int> index_;
    int indexedRows_ = 0;
    // Learned rows, all above the user's: each is inserted at the top.
    int learnedRows_ = 0;
};

}  // namespace skarvion
