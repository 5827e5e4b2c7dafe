#pragma once

#include <string>
#include <string_view>

namespace skarvion {

// What the first line of a give connection ("GIV index:identifier/name") names.
struct GiveLine {
    std::string key;       // "index:identifier", as the location text ends
    std::string fileName;  // everything after the first '/' that follows the ':'; may hold '/'
};

// 0 when the line begins "GIV " and the text after it holds a ':' with a '/' somewhere after
// it; 1 otherwise (the connection is then dropped).
int parseGiveLine(std::string_view line, GiveLine& give);

}  // namespace skarvion
