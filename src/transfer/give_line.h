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

}  // namespace skarvion
