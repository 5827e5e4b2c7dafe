#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/event_loop.h"
#include "web/access_token.h"
#include "web/http_server.h"
#include "web/web_api.h"
#include "web/web_node.h"
#include "web/web_service.h"

namespace skarvion {
class Node;
}

namespace skarvion::web {

struct WebOptions {
    std::string address = "127.0.0.1";
    // 0: any free port.
    uint16_t port = 6347;
    // The token file.
    std::string tokenPath;
    // This machine's name, which the Host header may carry.
    std::string machineName;
};

// The web interface of one node: its token, the API, the page and the server on the node's
// loop, and the timer that brings the event streams what changed.
class WebInterface {
public:
    // How often the status, the configuration and the tables are compared with what the
    // event streams sent last.
    static constexpr int kRefreshMs = 250;

    WebInterface(WebNode& node, EventLoop& loop, WebOptions options);
    // The same for a node it keeps the view of itself.
    WebInterface(std::unique_ptr<WebNode> node, EventLoop& loop, WebOptions options);
    ~WebInterface();
    WebInterface(const WebInterface&) = delete;
    WebInterface& operator=(const WebInterface&) = delete;

    // Reads (or makes) the token and listens. False, with the reason in `error`, when either
    // cannot be done; nothing is served then.
    bool start(std::string& error);
    // What start said of the token file (Read, Made or Repaired).
    AccessToken::Result tokenResult() const { return tokenResult_; }

    uint16_t port() const { return server_.port(); }
    const std::string& token() const { return token_.text(); }
    // The address to open, with the token in it: the first visit logs the browser in.
    std::string loginAddress() const;

    WebApi& api() { return api_; }
    HttpServer& server() { return server_; }

private:
    std::unique_ptr<WebNode> ownedNode_;
    WebNode& node_;
    EventLoop& loop_;
    WebOptions options_;
    AccessToken token_;
    AccessToken::Result tokenResult_ = AccessToken::Result::Failed;
    WebApi api_;
    WebService service_;
    HttpServer server_;
    EventLoop::Handle timer_ = 0;
};

// The web interface of a node as its settings want it: on by default for a headless node,
// off by default with a window (the setting webui turns it on or off); on webui_addr and
// webui_port. Says on `messages` where to open it, warns when it listens beyond this machine,
// and says why when it cannot start. Answers null when it is off or did not start.
std::unique_ptr<WebInterface> startWebInterface(Node& node, bool headless, std::FILE* messages);

}  // namespace skarvion::web
