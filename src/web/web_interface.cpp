/*
 * Builds the web interface of a node from its settings and runs it on the node's event loop.
 * startWebInterface reads the settings, creates the object and calls start, which loads the token,
 * opens the server and sets the refresh timer, in that order. From then on each tick updates the
 * API's versions and wakes the event streams. The port and the token are settled in start, so
 * loginAddress is meaningful only after it has succeeded.
 */
#include "web/web_interface.h"

#include <unistd.h>

#include "core/paths.h"
#include "core/settings_store.h"
#include "node/node.h"

namespace skarvion::web {

namespace {

// The port may still be 0 here, for any free one; start passes the real one on with setPort.
HostRules rulesFor(const WebOptions& options) {
    HostRules rules;
    rules.port = options.port;
    rules.boundAddress = options.address;
    rules.machineName = options.machineName;
    return rules;
}

// gethostname need not end a name it had to cut, so the zeroed buffer keeps its last byte out of
// reach. On failure the name is empty.
std::string machineName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// Compares text and resolves nothing: an address counts as loopback if it begins with "127.".
bool isLoopback(const std::string& address) {
    return address.starts_with("127.");
}

}  // namespace

WebInterface::WebInterface(WebNode& node, EventLoop& loop, WebOptions options)
    : node_(node),
      loop_(loop),
      options_(std::move(options)),
      api_(node_),
      service_(api_, rulesFor(options_), token_),
      server_(loop_, node_.clock(), service_, api_) {}

WebInterface::WebInterface(std::unique_ptr<WebNode> node, EventLoop& loop, WebOptions options)
    : ownedNode_(std::move(node)),
      node_(*ownedNode_),
      loop_(loop),
      options_(std::move(options)),
      api_(node_),
      service_(api_, rulesFor(options_), token_),
      server_(loop_, node_.clock(), service_, api_) {}

WebInterface::~WebInterface() {
    // The timer's callback holds `this`, so it must not outlive the object. A handle of 0 means
    // start never got as far as the timer.
    if (timer_ != 0) loop_.stopTimer(timer_);
}

bool WebInterface::start(std::string& error) {
    // The token comes before the server, so no request is taken while there is none to compare
    // with.
    tokenResult_ = token_.load(options_.tokenPath);
    if (tokenResult_ == AccessToken::Result::Failed) {
        error = "no access token can be read from or kept in " + options_.tokenPath;
        return false;
    }
    if (!server_.start(options_.address, options_.port, error)) return false;
    // With port 0 the system chose one just now; the Host check and the cookie name have to follow
    // it.
    service_.setPort(server_.port());
    // Its moment does not matter to a quarter second: the headless loop serves it at one
    // of the node's ticks instead of waking for it.
    timer_ = loop_.startLenientTimer(kRefreshMs, [this] {
        // refresh goes first: streams woken before it would still find the old versions.
        api_.refresh();
        server_.wakeStreams();
    });
    return true;
}

std::string WebInterface::loginAddress() const {
    // Every address of the machine is bound: the loopback one opens it from here.
    std::string host = options_.address == "0.0.0.0" ? "127.0.0.1" : options_.address;
    return "http://" + host + ":" + std::to_string(port()) + "/?token=" + token();
}

std::unique_ptr<WebInterface> startWebInterface(Node& node, bool headless, std::FILE* messages) {
    SettingsStore& settings = node.settings();
    // A stored setting wins; the default is on without a window and off with one.
    if (settings.get(setting::kWebInterface, headless ? 1 : 0) == 0) return nullptr;
    WebOptions options;
    options.address = settings.get(setting::kWebAddress);
    int32_t port = settings.get(setting::kWebPort);
    // Checked before the cast to 16 bits, which would turn 65536 into 0, and so into any free
    // port, and -1 into 65535.
    if (port < 0 || port > 65535) {
        std::fprintf(messages, "skarvion: web interface not started: webui_port=%d is no port\n",
                     port);
        return nullptr;
    }
    options.port = static_cast<uint16_t>(port);
    options.tokenPath = paths::join(node.profileDirectory(), AccessToken::kFileName);
    options.machineName = machineName();

    // `options` is copied, not moved, because the messages below still use it.
    auto web =
        std::make_unique<WebInterface>(std::make_unique<NodeWebNode>(node), node.loop(), options);
    std::string error;
    if (!web->start(error)) {
        std::fprintf(messages, "skarvion: web interface not started: %s\n", error.c_str());
        return nullptr;
    }
    if (web->tokenResult() == AccessToken::Result::Repaired) {
        std::fprintf(messages,
                     "skarvion: the token file %s could be read by others; it is yours alone "
                     "now, but the token may be known: delete the file for a new one\n",
                     options.tokenPath.c_str());
    }
    // Comes after start so that the warning can name the port really in use.
    if (!isLoopback(options.address)) {
        std::fprintf(messages,
                     "skarvion: warning: the web interface listens on %s:%u, where other "
                     "machines can reach it; anyone who learns the token controls this node, "
                     "and the connection is not encrypted\n",
                     options.address.c_str(), static_cast<unsigned>(web->port()));
    }
    std::fprintf(messages, "skarvion: web interface at %s\n", web->loginAddress().c_str());
    return web;
}

}  // namespace skarvion::web
