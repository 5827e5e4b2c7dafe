#pragma once

#include <string>
#include <string_view>

namespace skarvion {

// A host text: an address or name, then optionally ':' and a port.
struct HostText {
    static constexpr int kDefaultPort = 6346;
    std::string host;
    int port = kDefaultPort;
    bool hadColon = false;

    // "host:", "host:0" and a port no socket has (outside 1..65535: cut to 16 bits it would be
    // another) name no port for a user's dial to go to.
    bool namesNoPort() const { return hadColon && (port <= 0 || port > 65535); }
};

// Splits at the first ':'; the port after it is read like atoi (blanks and a sign allowed,
// reading stops at the first other character, no digits give 0). Without ':' the port is 6346.
HostText parseHostText(std::string_view text);

// atoi: leading blanks, an optional sign, then digits up to the first other character.
int leadingInteger(std::string_view text);

}  // namespace skarvion
