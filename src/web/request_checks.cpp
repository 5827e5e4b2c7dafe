/*
 * Reads a request's headers to tell whether it is addressed to this node, comes from its own page
 * and offers a token. The checks keep no state and do not depend on one another; comparing the
 * offered token with the right one is the caller's work.
 */
#include "web/request_checks.h"

#include "core/ascii.h"

namespace skarvion::web {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The port of a Host header: digits only, at most five, and a value we could listen on.
bool parsePort(std::string_view text, uint32_t& port) {
    if (text.empty() || text.size() > 5) return false;
    port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    // Five digits can reach 99999, so 65536 is turned away here.
    return port <= 65535;
}

}  // namespace

bool hostAllowed(std::string_view host, const HostRules& rules, std::string_view localAddress) {
    std::string_view name = host;
    uint32_t port = 80;
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        name = host.substr(0, colon);
        if (!parsePort(host.substr(colon + 1), port)) return false;
    }
    if (port != rules.port || name.empty()) return false;
    if (equalsIgnoringCase(name, "localhost")) return true;
    if (rules.boundAddress != "0.0.0.0" && name == rules.boundAddress) return true;
    if (!localAddress.empty() && name == localAddress) return true;
    return !rules.machineName.empty() && equalsIgnoringCase(name, rules.machineName);
}

bool sameOrigin(const HttpRequest& request) {
    if (const std::string* site = request.header("sec-fetch-site")) {
        std::string_view value = trimmed(*site);
        // "none" marks a request the user began, such as a typed address. "same-site" is refused,
        // as a page on another port of this host would carry it.
        if (!equalsIgnoringCase(value, "same-origin") && !equalsIgnoringCase(value, "none")) {
            return false;
        }
    }
    const std::string* origin = request.header("origin");
    if (!origin) return true;
    const std::string* host = request.header("host");
    if (!host) return false;
    std::string_view value = trimmed(*origin);
    return startsWithIgnoringCase(value, "http://") &&
           equalsIgnoringCase(value.substr(7), trimmed(*host));
}

std::string tokenCookieName(uint16_t port) {
    return "skarvion_token_" + std::to_string(port);
}

std::string offeredToken(const HttpRequest& request, std::string_view cookieName) {
    if (const std::string* authorization = request.header("authorization")) {
        std::string_view value = trimmed(*authorization);
        // Another scheme, or "Bearer" with nothing after it, does not match once trimmed and falls
        // through to the cookies.
        if (startsWithIgnoringCase(value, "Bearer ")) return std::string(trimmed(value.substr(7)));
    }
    for (const auto& [name, value] : request.headers) {
        if (name != "cookie") continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            size_t end = rest.find(';');
            std::string_view pair = trimmed(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // Splitting at the first "=" keeps any later one in the value, so "t=ab==" gives
            // "ab==".
            size_t equals = pair.find('=');
            if (equals == std::string_view::npos) continue;
            if (trimmed(pair.substr(0, equals)) == cookieName) {
                return std::string(trimmed(pair.substr(equals + 1)));
            }
        }
    }
    return "";
}

bool isJsonContentType(const std::string* contentType) {
    if (!contentType) return false;
    std::string_view value = trimmed(*contentType);
    size_t semicolon = value.find(';');
    return equalsIgnoringCase(trimmed(value.substr(0, semicolon)), "application/json");
}

}  // namespace skarvion::web
