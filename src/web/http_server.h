#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/event_loop.h"
#include "web/web_api.h"
#include "web/web_service.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace skarvion::web {

// The HTTP server of the web interface, on the node's own loop: the HTTP library runs with
// no thread of its own and does its work only when the loop calls it, when the descriptor
// that gathers all its sockets is readable or when a timer asks it to. So every request, and
// every command it gives the node, runs on the node's thread between ticks, like a click in
// the window. At most kMaxConnections connections at once; one that is idle for
// kIdleSeconds is closed.
class HttpServer {
public:
    static constexpr unsigned kMaxConnections = 32;
    static constexpr unsigned kIdleSeconds = 60;

    HttpServer(EventLoop& loop, const Clock& clock, WebService& service, WebApi& api);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on the dotted IPv4 address and port (0: any free port). False, with the
    // reason in `error`, when it cannot.
    bool start(const std::string& address, uint16_t port, std::string& error);
    uint16_t port() const { return port_; }

    // Does what is due now: accepts, reads, answers, writes and closes what timed out.
    void run();
    // Lets every waiting event stream that has news write it, then runs.
    void wakeStreams();
    size_t streamCount() const { return streams_.size(); }
    // The connections open now.
    unsigned connectionCount() const;

private:
    // The library's callbacks, which reach into the server.
    friend struct ServerCallbacks;
    struct Stream;
    struct Request;

    bool answer(MHD_Connection* connection, const char* method, const char* path, Request& request);
    bool queue(MHD_Connection* connection, const HttpResponse& response);
    void stop();

    EventLoop& loop_;
    const Clock& clock_;
    WebService& service_;
    WebApi& api_;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    EventLoop::Handle watch_ = 0;
    bool rerunPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Stream*> streams_;
};

}  // namespace skarvion::web
