#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/message_id.h"

namespace skarvion {

// The line a give connection opens with: "GIV <index>:<client id>/<file name>" and two line
// feeds, the client identifier as 32 upper-case hexadecimal digits. The requester matches it to
// the download it is waiting for and then sends its file request on the same connection.
std::string formatGiveLine(int32_t fileIndex, const ClientId& clientId, std::string_view fileName);

// What the first line of a give connection ("GIV index:identifier/name") names.
struct GiveLine {
    std::string key;       // "index:identifier", as the location text ends
    std::string fileName;  // everything after the first '/' that follows the ':'; may hold '/'
};

// 0 when the line begins "GIV " and the text after it holds a ':' with a '/' somewhere after
// it; 1 otherwise (the connection is then dropped).
int parseGiveLine(std::string_view line, GiveLine& give);

}  // namespace skarvion
