/*
 * Parses the leading integer of a text in one left-to-right pass, clamping where a larger number
 * would overflow.
 */
#include "transfer/decimal_text.h"

#include <limits>

namespace skarvion {

namespace {

constexpr bool isWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

int64_t leadingNumber(std::string_view text, size_t* end) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    size_t at = 0;
    while (at < text.size() && isWhiteSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        const int digit = text[at] - '0';
        // Tested before multiplying, so the product cannot overflow: with digit 7, value may be at
        // most (kMax - 7) / 10. A value already at kMax stays there.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        ++at;
    }
    if (end) *end = at;
    return negative ? -value : value;
}

}  // namespace skarvion
