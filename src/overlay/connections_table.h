#pragma once

#include "core/object_table.h"

namespace skarvion {

class BufferedSocket;

// The columns of the connections table. A row stands for one overlay connection: an outgoing
// one from the moment it is dialled, an incoming one once its handshake is accepted. The
// handshakes fill Host and Type, the router keeps Info up to date and deletes the row when
// the connection dies.
enum class ConnectionColumn { Host, Type, Info };

// The connections table with each row's connection socket (none once a failed handshake has
// let go of it).
using ConnectionsTable = ObjectTable<BufferedSocket, ConnectionColumn>;

}  // namespace skarvion
