#include "node/reopen_listener.h"

#include "core/settings_store.h"

namespace skarvion {

void reopenListener(std::unique_ptr<ListenSocket>& listener, SettingsStore& settings,
                    const std::function<void(const std::string&)>& setLabel) {
    std::string text = "Listening disabled";
    // The old socket goes first, so that the new one can bind the same port.
    listener.reset();
    int32_t port = settings.get(setting::kPort);
    if (port != 0) {
        listener = std::make_unique<ListenSocket>(static_cast<uint16_t>(port));
        // The label shows the configured port, whether or not the bind succeeded.
        text = "Current port: " + std::to_string(port);
    }
    if (setLabel) setLabel(text);
}

}  // namespace skarvion
