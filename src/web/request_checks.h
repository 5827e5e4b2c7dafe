#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "web/http_message.h"

namespace skarvion::web {

// The names a request may call this node by. A browser puts the name it connected to into
// the Host header; a page of some other site whose name an attacker has pointed at this
// machine (DNS rebinding) would carry that site's name, so only these are answered.
struct HostRules {
    uint16_t port = 0;
    // The address the server is bound to, dotted ("0.0.0.0" for every address).
    std::string boundAddress;
    // This machine's own name, as the system reports it.
    std::string machineName;
};

// Whether the Host header names this node: "localhost", the bound address, the address the
// connection arrived on or the machine's name (letter case ignored), with our port, or with no
// port when we listen on 80.
bool hostAllowed(std::string_view host, const HostRules& rules, std::string_view localAddress);

// Whether the request may come from where it says it comes from: a request with an Origin
// must come from this very origin, and one that the browser marks as sent by another site
// (Sec-Fetch-Site) is refused. Requests without either (curl, scripts) pass.
bool sameOrigin(const HttpRequest& request);

// The name of the cookie that holds the token. It carries the port, because browsers keep
// cookies per host name and not per port: two nodes on one machine must not share one.
std::string tokenCookieName(uint16_t port);

// The token the request offers: "Authorization: Bearer ..." or the cookie; empty for none.
std::string offeredToken(const HttpRequest& request, std::string_view cookieName);

// Whether the Content-Type names JSON ("application/json", parameters allowed).
bool isJsonContentType(const std::string* contentType);

}  // namespace skarvion::web
