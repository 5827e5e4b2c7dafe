#include "node/reopen_listener.h"

#include "core/settings_store.h"

namespace skarvion {

namespace {

constexpr int32_t kHighestPort = 65535;

}  // namespace

std::string invalidPortLabel(int32_t port) {
    return "Invalid port: " + std::to_string(port);
}

void reopenListener(std::unique_ptr<ListenSocket>& listener, SettingsStore& settings,
                    const std::function<void(const std::string&)>& setLabel,
                    const std::function<void(const std::string&)>& report, SpareDescriptor* spare) {
    std::string text = "Listening disabled";
    // The old socket goes first, so that the new one can bind the same port.
    listener.reset();
    int32_t port = settings.get(setting::kPort);
    if (port < 0 || port > kHighestPort) {
        text = invalidPortLabel(port);
        if (report) {
            report("port " + std::to_string(port) +
                   " is outside 1..65535 (0 turns listening off): not listening");
        }
    } else if (port != 0) {
        listener = std::make_unique<ListenSocket>(static_cast<uint16_t>(port), spare);
        // The label shows the configured port, whether or not the bind succeeded.
        text = "Current port: " + std::to_string(port);
    }
    if (setLabel) setLabel(text);
}

}  // namespace skarvion
