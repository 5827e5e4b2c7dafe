#pragma once

#include "web/json_body.h"
#include "web/web_node.h"

namespace skarvion::web {

// The status report as named figures, as they are now (the report text in the window is
// rebuilt only at certain events; these figures are always current), with the report text
// as the window shows it last.
Json statusJson(WebNode& node);

}  // namespace skarvion::web
