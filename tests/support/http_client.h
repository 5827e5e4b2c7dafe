#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace skarvion::test {

// What came back for one HTTP request; status 0 when no whole response came (the server
// closed the connection first, or the time ran out).
struct HttpReply {
    int status = 0;
    // Header names in lower case; the last of each name.
    std::map<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// A request as it goes on the wire, with "Connection: close" so that the server ends the
// exchange. Host is 127.0.0.1:port unless `headers` names one (an empty Host value leaves the
// header out).
std::string httpRequest(const std::string& method, const std::string& target, uint16_t port,
                        const std::map<std::string, std::string>& headers = {},
                        const std::string& body = "");

// Blocking exchanges with a server on 127.0.0.1, for a thread beside the loop that serves
// them: they never touch anything but their socket, and give up after `limit`.
HttpReply exchange(uint16_t port, const std::string& raw,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

// Sends `raw` and reads what comes back until `enough` holds for the bytes read so far
// (headers included), the server closes, or the time runs out. Answers the bytes.
std::string readUntil(uint16_t port, const std::string& raw,
                      const std::function<bool(const std::string&)>& enough,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

// A connection to 127.0.0.1:port that only sits there (-1 when it cannot be made).
int openIdleConnection(uint16_t port);

// The decoded body of a chunked HTTP/1.1 response body.
std::string dechunk(const std::string& body);

}  // namespace skarvion::test
