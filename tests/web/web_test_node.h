#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/node_harness.h"
#include "web/json_body.h"
#include "web/web_interface.h"

namespace skarvion::test {

// A headless node of the harness with its web interface on a free loopback port, and the
// calls a test makes to it over loopback. A call runs on a thread of its own while this thread
// pumps the nodes and the server, as the node's loop would.
class WebTestNode {
public:
    // A headless node, unless `window` asks for one with its window beside the web interface.
    explicit WebTestNode(NodeHarness& harness, std::map<std::string, std::string> settings = {},
                         const std::vector<std::string>& hosts = {}, bool window = false);

    TestNode& node() { return node_; }
    Node& live() { return *node_.node; }
    web::WebInterface& web() { return *web_; }
    uint16_t port() const { return web_->port(); }
    const std::string& token() const { return web_->token(); }

    // One step of everything: the nodes' ticks, the server's work, the event streams.
    void pump();
    bool pumpUntil(const std::function<bool()>& done, int maxSteps = 20000);

    // Sends `raw` and pumps until the answer is in.
    HttpReply send(const std::string& raw);
    // A request with the token (as a Bearer header) unless `headers` names Authorization.
    HttpReply call(const std::string& method, const std::string& path, const std::string& body = "",
                   std::map<std::string, std::string> headers = {});
    // POST of a JSON body; GET answering parsed JSON (null when the answer is not 200 JSON).
    HttpReply post(const std::string& path, const std::string& json);
    web::Json get(const std::string& path);
    // Reads the event stream until `enough` holds for what came so far.
    std::string readEvents(const std::function<bool(const std::string&)>& enough);

    // Row keys of the table whose first cell is `firstCell`.
    std::vector<uint64_t> keysOf(const std::string& table, const std::string& firstCell);

private:
    NodeHarness& harness_;
    TestNode& node_;
    std::unique_ptr<web::WebInterface> web_;
};

// Parses JSON without exceptions; null when it is none.
web::Json parseJson(const std::string& text);

}  // namespace skarvion::test
