#pragma once

#include <cstdint>
#include <string>

#include "web/json_body.h"
#include "web/web_node.h"

namespace skarvion::web {

// The settings of the panes as plain values, read off the node: the configuration pane's,
// with what it shows beside them (the listener's state, the files scanned), the network
// pane's keep-up target, the downloads maximum and both auto clears, the search's minimum
// speed, and the monitor's switch and count. The JSON is made from these alone, so the feed's
// timer compares readings and spares itself the JSON when nothing moved.
struct ConfigValues {
    std::string downloadDirectory;
    std::string sharedDirectories;
    std::string extensions;
    int32_t port = 0;
    std::string listener;
    bool forceIp = false;
    std::string forcedAddress;
    int32_t connectionSpeed = 0;
    int32_t resultsLimit = 0;
    bool throttle = false;
    int keepUp = 0;
    int32_t filesScanned = 0;
    int32_t maxDownloads = 0;
    bool autoClearDownloads = false;
    bool autoClearUploads = false;
    int32_t searchMinimumSpeed = 0;
    bool searchMonitor = false;
    int32_t searchMonitorCount = 0;

    bool operator==(const ConfigValues&) const = default;
};

ConfigValues readConfig(WebNode& node);

// Those settings as the API shows them.
Json configJson(const ConfigValues& config);
inline Json configJson(WebNode& node) {
    return configJson(readConfig(node));
}

// Changes the settings named in `change`, with the checks of the pane's fields: numbers are
// whole and not negative, texts no longer than the fields take, the download directory one
// that exists (the pane picks it with a directory chooser), the forced address empty or a
// dotted address. Read-only fields may be sent back only unchanged. Every field is checked
// before any is stored, so a refused change stores nothing. Answers the error text, or an
// empty text when the change was made.
std::string changeConfig(WebNode& node, const Json& change);

}  // namespace skarvion::web
