#include "search/result_location.h"

#include <cstdint>

#include "net/socket_api.h"

namespace skarvion {

namespace {

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The decimal number at the start of the text, held to the 32-bit range instead of
// overflowing.
int32_t leadingInt32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

std::string formatResultLocation(uint32_t address, int32_t port, int32_t fileIndex,
                                 const ClientId& clientId) {
    // The port is a 16-bit value on the wire: a port above 32767 is shown as the number it is.
    return net::formatDottedAddress(address) + ':' + std::to_string(static_cast<uint16_t>(port)) +
           ':' + std::to_string(fileIndex) + ':' + idToHex(clientId);
}

int parseResultLocation(std::string_view text, ResultLocation& out) {
    size_t first = text.find(':');
    if (first == std::string_view::npos) return 1;
    size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) return 1;
    int32_t index = leadingInt32(text.substr(second + 1));
    if (index < 0) return 1;
    out.host = std::string(text.substr(0, first));
    out.port = leadingInt32(text.substr(first + 1));
    out.fileIndex = index;
    return 0;
}

}  // namespace skarvion
