#include "peers/keep_up.h"

#include <algorithm>

#include "core/ascii.h"
#include "core/hot_path.h"
#include "core/random.h"
#include "core/row_table.h"
#include "overlay/connections_table.h"
#include "overlay/host_catcher.h"
#include "peers/dial_retries.h"
#include "peers/host_text.h"
#include "peers/outgoing_handshakes.h"

namespace skarvion {

namespace {

constexpr int kRowsProbed = 64;

}  // namespace

void dialToKeepUp(int target, int linkCount, HostCatcher& catcher, RowTable& connections,
                  OutgoingHandshakes& outgoing, const DialRetries& retries, Random& random) {
    int r = random.next();
    if (linkCount + outgoing.pendingCount() >= target) return;

    const int count = catcher.hostCount();
    int row = r % count;
    std::string text = catcher.table().cellText(row, 0, HostCatcher::kMaxLine);
    // A few rows on from the drawn one at most: a catcher full of waiting hosts costs a tick
    // no more than that, and the next tick draws elsewhere.
    for (int probed = 1; !retries.mayDial(text); ++probed) {
        if (probed >= std::min(count, kRowsProbed)) return;
        row = (row + 1) % count;
        text = catcher.table().cellText(row, 0, HostCatcher::kMaxLine);
    }
    HostText parsed = parseHostText(text);
    // An incoming row shows the bare address, so it blocks that address on any port.
    const ConnectionsTable shown(connections);
    for (int c = 0; c < shown.rowCount(); ++c) {
        std::string host = shown.cellText(c, ConnectionColumn::Host, 255);
        if (equalsIgnoringCase(host, parsed.host) || equalsIgnoringCase(host, text)) return;
    }
    DialOrigin origin{text, catcher.isLearned(row)};
    catcher.removeRow(row);
    outgoing.startOutgoing(parsed.host, parsed.port, std::move(origin));
}

SKARVION_HOT bool wantsMoreHosts(int target, int links, bool pinged, uint32_t msSinceLastPing) {
    if (!linksWantMoreHosts(target, links)) return false;
    return !pinged || msSinceLastPing >= kMoreHostsPingMs;
}

void noteDialEnd(const DialOrigin& origin, bool answered, DialRetries& retries,
                 HostCatcher& catcher) {
    if (answered) {
        retries.succeeded(origin.catcherText);
        return;
    }
    retries.failed(origin.catcherText);
    catcher.putBack(origin.catcherText, origin.learned);
}

}  // namespace skarvion
