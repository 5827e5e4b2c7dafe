#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace skarvion {

// The number at the start of `text`, read the way the C library's atoi reads one: white space
// first, an optional sign, then decimal digits up to the first other character; no digits
// give 0. Unlike atoi it never overflows: a value beyond the 64-bit range is held at that
// range's end, so a length or range of any size stays a sane, comparable number. `end`, when
// given, receives the offset just after the last digit (or where the digits would have begun).
int64_t leadingNumber(std::string_view text, size_t* end = nullptr);

}  // namespace skarvion
