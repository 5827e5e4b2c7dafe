#pragma once

namespace skarvion {

class HostCatcher;
class OutgoingHandshakes;
class Random;
class RowTable;

// The keep-up rule, run at the start of every outgoing-handshake step: while the links and the
// pending handshakes together are fewer than `target`, dial one host drawn at random from the
// catcher, unless the connections table shows that host already. At most one per tick.
void keepUp(int target, int linkCount, HostCatcher& catcher, RowTable& connections,
            OutgoingHandshakes& outgoing, Random& random);

}  // namespace skarvion
