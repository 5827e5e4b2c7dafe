#pragma once

#include <cstdint>

#include "overlay/host_catcher.h"

namespace skarvion {

struct DialOrigin;
class DialRetries;
class OutgoingHandshakes;
class Random;
class RowTable;

// A node below its keep-up target that has links asks them for more hosts (a Ping, as "Get
// More" sends) when it has sent no Ping for this long: its catcher may hold only hosts it is
// connected to already, or hosts that wait after failed dials.
inline constexpr uint32_t kMoreHostsPingMs = 60'000;

// Whether a node with `links` links is to ping them for more hosts now: below a target above
// zero, with at least one link, and no Ping of its own yet or none for kMoreHostsPingMs.
bool wantsMoreHosts(int target, int links, bool pinged, uint32_t msSinceLastPing);
// The part of that rule the link count decides alone: false means no Ping now, whenever the
// last one was, so a caller need not read the clock to learn it.
inline bool linksWantMoreHosts(int target, int links) {
    return target > 0 && links > 0 && links < target;
}

// What a dial that ended leaves behind: answered, its host is dialled without waiting from then
// on; unanswered, its host waits (`DialRetries`) and goes back to the end of the catcher, as the
// kind of row it was.
void noteDialEnd(const DialOrigin& origin, bool answered, DialRetries& retries,
                 HostCatcher& catcher);

// The keep-up rule, run at the start of every outgoing-handshake step: while the links and the
// pending handshakes together are fewer than `target`, dial one host drawn at random from the
// catcher, unless the connections table shows that host already. A drawn host that waits after
// a failed dial gives its turn to the next one below it that may be dialled (looking a few
// rows on at most). At most one per tick. The dialled row leaves the catcher; if the dial fails, it
// comes back at the end. With no target or no host nothing happens, and no random number is
// drawn; that test is inline, so that an idle tick enters nothing here.
void dialToKeepUp(int target, int linkCount, HostCatcher& catcher, RowTable& connections,
                  OutgoingHandshakes& outgoing, const DialRetries& retries, Random& random);
inline void keepUp(int target, int linkCount, HostCatcher& catcher, RowTable& connections,
                   OutgoingHandshakes& outgoing, const DialRetries& retries, Random& random) {
    if (catcher.hostCount() == 0 || target == 0) return;
    dialToKeepUp(target, linkCount, catcher, connections, outgoing, retries, random);
}

}  // namespace skarvion
