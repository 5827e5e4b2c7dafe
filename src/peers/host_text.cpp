/*
 * Splits a host text at its first colon and reads the port leniently, leaving it to the caller to
 * judge whether the number is usable.
 */
#include "peers/host_text.h"

#include <cstdint>

namespace skarvion {

int leadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and keep to 32, so that absurdly long numbers cannot overflow.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Held one above INT32_MAX, so that a minus sign can still reach INT32_MIN; without one,
        // the check below brings it back to INT32_MAX.
        if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<int>(value);
}

HostText parseHostText(std::string_view text) {
    HostText parsed;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        parsed.host = std::string(text);
        return parsed;
    }
    parsed.host = std::string(text.substr(0, colon));
    // "host:80x" gives 80, "host:" gives 0 and "host:1:2" gives 1, as reading stops at the second
    // colon.
    parsed.port = leadingInteger(text.substr(colon + 1));
    parsed.hadColon = true;
    return parsed;
}

}  // namespace skarvion
