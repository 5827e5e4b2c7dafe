#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/listen_socket.h"

namespace skarvion {

class SettingsStore;

// (Re)creates the process-wide listener from the `port` setting and sets the label to
// "Current port: %d", or to "Listening disabled" when the port is 0 (no listener then).
void reopenListener(std::unique_ptr<ListenSocket>& listener, SettingsStore& settings,
                    const std::function<void(const std::string&)>& setLabel);

}  // namespace skarvion
