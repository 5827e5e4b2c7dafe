/*
 * Blocking HTTP client over loopback that opens a new connection for each call. A request is built
 * as raw text, sent, and its answer collected until the peer closes, a deadline passes or the
 * caller's predicate is satisfied. One path parses that answer into a reply, the other hands back
 * the raw bytes. Failures are not thrown by the socket steps but show up as a default reply, an
 * empty string or -1.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace skarvion::test {

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // could end the whole test program. One call may take only part of the data, hence the
        // loop.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until `enough`, the peer's close or the deadline.
std::string readFrom(int fd, Clock::time_point deadline,
                     const std::function<bool(const std::string&)>& enough) {
    std::string data;
    char buffer[16384];
    while (!enough(data)) {
        // Recomputed each round so the limit covers the whole read, not each wait. Less than a
        // millisecond left truncates to 0 and ends it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

HttpReply parseReply(const std::string& data) {
    HttpReply reply;
    size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
    size_t lineEnd = data.find("\r\n");
    std::string rest = data.substr(lineEnd + 2, end - lineEnd - 2);
    while (!rest.empty()) {
        size_t next = rest.find("\r\n");
        std::string line = rest.substr(0, next);
        rest = next == std::string::npos ? "" : rest.substr(next + 2);
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Lower-cased so that lookups need not know the server's spelling; a repeated header keeps
        // its last value.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t start = line.find_first_not_of(' ', colon + 1);
        reply.headers[name] = start == std::string::npos ? "" : line.substr(start);
    }
    reply.body = data.substr(end + 4);
    if (reply.header("transfer-encoding") == "chunked") reply.body = dechunk(reply.body);
    std::string length = reply.header("content-length");
    // A body cut short, say 7 bytes of a declared 10, yields a default reply instead of passing as
    // complete. The check follows dechunking, so it sees the decoded size.
    if (!length.empty() && reply.body.size() != std::stoul(length)) return HttpReply{};
    reply.status = std::atoi(data.c_str() + 9);
    return reply;
}

}  // namespace

std::string httpRequest(const std::string& method, const std::string& target, uint16_t port,
                        const std::map<std::string, std::string>& headers,
                        const std::string& body) {
    std::string raw = method + " " + target + " HTTP/1.1\r\n";
    if (!headers.count("Host")) raw += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : headers) {
        // An empty Host entry is how a caller sends no Host line at all: its presence suppresses
        // the default above, and it is skipped here.
        if (name == "Host" && value.empty()) continue;
        raw += name + ": " + value + "\r\n";
    }
    if (!body.empty() || method == "POST") {
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    raw += "Connection: close\r\n\r\n" + body;
    return raw;
}

HttpReply exchange(uint16_t port, const std::string& raw, std::chrono::milliseconds limit) {
    int fd = connectTo(port);
    if (fd < 0) return HttpReply{};
    auto deadline = Clock::now() + limit;
    // A server that refuses a request may answer and close before all of it was sent: the
    // answer is read all the same.
    sendAll(fd, raw);
    // The predicate never holds, so reading ends at the peer's close or the deadline; the
    // "Connection: close" that httpRequest writes asks for the former.
    HttpReply reply = parseReply(readFrom(fd, deadline, [](const std::string&) { return false; }));
    close(fd);
    return reply;
}

std::string readUntil(uint16_t port, const std::string& raw,
                      const std::function<bool(const std::string&)>& enough,
                      std::chrono::milliseconds limit) {
    int fd = connectTo(port);
    if (fd < 0) return "";
    std::string data;
    // Unlike exchange, a failed send skips the read, and the limit starts only after sending.
    if (sendAll(fd, raw)) data = readFrom(fd, Clock::now() + limit, enough);
    close(fd);
    return data;
}

// The caller owns the returned descriptor and must close it; -1 means the connection failed.
int openIdleConnection(uint16_t port) {
    return connectTo(port);
}

std::string dechunk(const std::string& body) {
    std::string out;
    size_t at = 0;
    while (at < body.size()) {
        size_t lineEnd = body.find("\r\n", at);
        if (lineEnd == std::string::npos) break;
        size_t size = std::strtoul(body.substr(at, lineEnd - at).c_str(), nullptr, 16);
        if (size == 0) break;
        out += body.substr(lineEnd + 2, size);
        // Skips the data and its line end: in "5\r\nhello\r\n0\r\n\r\n" the first size line ends
        // at 1, so the next chunk starts at 1 + 2 + 5 + 2 = 10, where size 0 stops the loop.
        at = lineEnd + 2 + size + 2;
    }
    return out;
}

}  // namespace skarvion::test
