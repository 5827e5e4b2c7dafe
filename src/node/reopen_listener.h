#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/listen_socket.h"

namespace skarvion {

class SettingsStore;
class SpareDescriptor;

// The label a port outside 1..65535 (other than 0) shows: "Invalid port: %d".
std::string invalidPortLabel(int32_t port);

// (Re)creates the process-wide listener from the `port` setting and sets the label to
// "Current port: %d", or to "Listening disabled" when the port is 0 (no listener then). A
// port outside 1..65535 would listen on some other port once cut to 16 bits, so it opens no
// listener: the label reads invalidPortLabel and `report` is told why the node does not
// listen. The listener borrows `spare` to clear its queue when no descriptor is left.
void reopenListener(std::unique_ptr<ListenSocket>& listener, SettingsStore& settings,
                    const std::function<void(const std::string&)>& setLabel,
                    const std::function<void(const std::string&)>& report = {},
                    SpareDescriptor* spare = nullptr);

}  // namespace skarvion
