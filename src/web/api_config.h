#pragma once

#include <string>

#include "web/json_body.h"
#include "web/web_node.h"

namespace skarvion::web {

// The settings of the panes: the configuration pane's, with what it shows beside them (the
// listener's state, the files scanned), the network pane's keep-up target, the downloads
// maximum and both auto clears, the search's minimum speed, and the monitor's switch and
// count.
Json configJson(WebNode& node);

// Changes the settings named in `change`, with the checks of the pane's fields: numbers are
// whole and not negative, texts no longer than the fields take, the download directory one
// that exists (the pane picks it with a directory chooser), the forced address empty or a
// dotted address. Read-only fields may be sent back only unchanged. Every field is checked
// before any is stored, so a refused change stores nothing. Answers the error text, or an
// empty text when the change was made.
std::string changeConfig(WebNode& node, const Json& change);

}  // namespace skarvion::web
