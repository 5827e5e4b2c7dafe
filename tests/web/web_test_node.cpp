/*
 * Drives a node and its web interface step by step on the test's own thread, while the blocking
 * HTTP client runs on another. The constructor starts the node first and then an interface on a
 * free loopback port. The request helpers end in send(), which starts the exchange and pumps until
 * its future is ready; readEvents() does the same for a stream that ends when the caller's
 * predicate holds. Nothing is served unless someone pumps.
 */
#include "web_test_node.h"

#include <future>
#include <thread>

namespace skarvion::test {

namespace {

TestNode& startNode(NodeHarness& harness, std::map<std::string, std::string> settings,
                    const std::vector<std::string>& hosts, bool window) {
    TestNode& n = harness.prepare(std::move(settings), hosts);
    // Set between prepare and start, so that the node already has it when it starts.
    n.headless = !window;
    harness.start(n);
    return n;
}

}  // namespace

web::Json parseJson(const std::string& text) {
    // The false turns exceptions off; bad input then gives a discarded value, which becomes null
    // here.
    web::Json value = web::Json::parse(text, nullptr, false);
    return value.is_discarded() ? web::Json() : value;
}

WebTestNode::WebTestNode(NodeHarness& harness, std::map<std::string, std::string> settings,
                         const std::vector<std::string>& hosts, bool window)
    : harness_(harness), node_(startNode(harness, std::move(settings), hosts, window)) {
    web::WebOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.tokenPath = node_.profile.file("skarvion.token");
    options.machineName = "testhost";
    web_ = std::make_unique<web::WebInterface>(std::make_unique<web::NodeWebNode>(live()),
                                               node_.loop, options);
    std::string error;
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor.
    if (!web_->start(error)) std::abort();
}

void WebTestNode::pump() {
    // The ticks go first, so the refresh sees what they changed, and posted work runs last.
    harness_.tickAll();
    web_->api().refresh();
    web_->server().wakeStreams();
    node_.loop.runPosted();
}

bool WebTestNode::pumpUntil(const std::function<bool()>& done, int maxSteps) {
    // The limit counts steps, not time. The condition is tested before each step and once more
    // after the last.
    for (int i = 0; i < maxSteps; ++i) {
        if (done()) return true;
        pump();
        std::this_thread::yield();
    }
    return done();
}

HttpReply WebTestNode::send(const std::string& raw) {
    uint16_t port = this->port();
    auto answer = std::async(std::launch::async, [port, raw] { return exchange(port, raw); });
    // A zero wait only polls; blocking here would stop the pumping that the answer depends on.
    pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              1000000);
    return answer.get();
}

HttpReply WebTestNode::call(const std::string& method, const std::string& path,
                            const std::string& body, std::map<std::string, std::string> headers) {
    if (!headers.count("Authorization")) headers["Authorization"] = "Bearer " + token();
    // A missing Authorization gets the token, an empty one is dropped, and any other goes out as
    // given.
    if (headers["Authorization"].empty()) headers.erase("Authorization");
    return send(httpRequest(method, path, port(), headers, body));
}

HttpReply WebTestNode::post(const std::string& path, const std::string& json) {
    return call("POST", path, json, {{"Content-Type", "application/json"}});
}

web::Json WebTestNode::get(const std::string& path) {
    HttpReply reply = call("GET", path);
    if (reply.status != 200) return web::Json();
    return parseJson(reply.body);
}

std::string WebTestNode::readEvents(const std::function<bool(const std::string&)>& enough) {
    uint16_t port = this->port();
    std::string raw =
        httpRequest("GET", "/api/v1/events", port, {{"Authorization", "Bearer " + token()}});
    // The predicate runs on the client's thread, so it must not touch what the pumping thread
    // changes.
    auto answer = std::async(std::launch::async,
                             [port, raw, enough] { return readUntil(port, raw, enough); });
    pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              1000000);
    return answer.get();
}

std::vector<uint64_t> WebTestNode::keysOf(const std::string& table, const std::string& firstCell) {
    std::vector<uint64_t> keys;
    web::Json rows = get("/api/v1/tables/" + table)["rows"];
    for (web::Json row : rows) {
        if (row["cells"][0] == firstCell) keys.push_back(row["key"].get<uint64_t>());
    }
    return keys;
}

}  // namespace skarvion::test
