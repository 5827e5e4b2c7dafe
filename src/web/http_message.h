#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skarvion::web {

// One HTTP request as the web interface sees it, whatever server library read it: the
// path already percent-decoded, the query as decoded name and value pairs, header names in
// lower case. Everything in it comes from outside and is checked before it is used.
struct HttpRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The dotted IPv4 address the connection arrived on (this machine's side).
    std::string localAddress;

    // The first header of that (lower-case) name, or nullptr.
    const std::string* header(std::string_view name) const;
    // The first query argument of that name, or nullptr.
    const std::string* queryValue(std::string_view name) const;
};

// The answer. A response that is an event stream has no body here: the server keeps the
// connection open and the event stream writes to it.
struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool eventStream = false;

    void addHeader(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
    }
};

// The largest request body accepted; a longer one is refused with 413 before it is read.
inline constexpr size_t kMaxBodyBytes = 64 * 1024;

}  // namespace skarvion::web
