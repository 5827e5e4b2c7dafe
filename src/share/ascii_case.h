#pragma once

#include <string_view>

namespace skarvion {

// Case folding of ASCII letters only: names on disk and search texts are byte strings, and
// bytes of 0x80 and above must compare the same whatever the user's locale.
inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace skarvion
