#pragma once

#include <cstdint>
#include <string>

#include "web/json_body.h"
#include "web/web_node.h"

namespace skarvion::web {

// What the status shows, read off the node as plain values. The JSON is made from these
// alone, so two equal readings make the same text: the feed's timer compares readings and
// spares itself the JSON when nothing moved.
struct StatusValues {
    int connections = 0;
    int uploads = 0;
    int downloads = 0;
    int32_t totalUploads = 0;
    int32_t totalDownloads = 0;
    int32_t searches = 0;
    int32_t messages = 0;
    int32_t dropped = 0;
    int routeErrors = 0;
    int32_t pingedHosts = 0;
    int32_t pingedFiles = 0;
    int32_t pingedMegabytes = 0;
    int32_t pingAverageMs = 0;
    int32_t pingFastestMs = 0;
    int32_t pingSlowestMs = 0;
    std::string report;

    bool operator==(const StatusValues&) const = default;
};

StatusValues readStatus(WebNode& node);

// The status report as named figures, as they are now (the report text in the window is
// rebuilt only at certain events; these figures are always current), with the report text
// as the window shows it last.
Json statusJson(const StatusValues& status);
inline Json statusJson(WebNode& node) {
    return statusJson(readStatus(node));
}

}  // namespace skarvion::web
