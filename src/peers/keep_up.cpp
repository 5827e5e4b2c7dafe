#include "peers/keep_up.h"

#include "core/ascii.h"
#include "core/random.h"
#include "core/row_table.h"
#include "overlay/connections_table.h"
#include "overlay/host_catcher.h"
#include "peers/host_text.h"
#include "peers/outgoing_handshakes.h"

namespace skarvion {

void keepUp(int target, int linkCount, HostCatcher& catcher, RowTable& connections,
            OutgoingHandshakes& outgoing, Random& random) {
    if (catcher.hostCount() == 0 || target == 0) return;
    int r = random.next();
    if (linkCount + outgoing.pendingCount() >= target) return;

    int row = r % catcher.hostCount();
    std::string text = catcher.table().cellText(row, 0, HostCatcher::kMaxLine);
    HostText parsed = parseHostText(text);
    // An incoming row shows the bare address, so it blocks that address on any port.
    const ConnectionsTable shown(connections);
    for (int c = 0; c < shown.rowCount(); ++c) {
        std::string host = shown.cellText(c, ConnectionColumn::Host, 255);
        if (equalsIgnoringCase(host, parsed.host) || equalsIgnoringCase(host, text)) return;
    }
    catcher.removeRow(row);
    outgoing.startOutgoing(parsed.host, parsed.port);
}

}  // namespace skarvion
