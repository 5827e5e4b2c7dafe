/*
 * Builds nodes from profiles on disk and ticks them together on the test's thread. prepare writes
 * the settings and the host file, start creates the node and its window from them, and add does
 * both. tickAll advances the running nodes in turn, and tickUntil repeats that until a condition
 * holds. The harness stops the nodes it holds when it goes away.
 */
#include "support/node_harness.h"

#include <fstream>
#include <thread>

#include "support/loopback.h"

namespace skarvion::test {

ui::MemoryDialog& TestNode::dialog(int resource) const {
    ui::MemoryDialog* d = const_cast<ui::MemoryToolkit&>(toolkit).dialog(resource);
    if (!d) std::abort();
    return *d;
}

void TestNode::stop() {
    // Makes a second stop harmless, which the harness destructor relies on for nodes a test
    // already stopped.
    if (!node) return;
    node->close();
    // What close posted runs while node and window still exist.
    loop.runPosted();
    // The window refers to the node, so it goes first.
    window.reset();
    node.reset();
}

void writeSettings(const std::string& path, const std::map<std::string, std::string>& values) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[Skarvion]\n";
    for (const auto& [key, value] : values) out << key << "=" << value << "\n";
}

NodeHarness::~NodeHarness() {
    for (auto& n : nodes_) n->stop();
}

TestNode& NodeHarness::prepare(std::map<std::string, std::string> settings,
                               const std::vector<std::string>& hosts) {
    // Held by pointer, so references handed out stay valid when nodes_ grows.
    auto n = std::make_unique<TestNode>();
    if (!settings.count("port")) {
        n->port = freeLoopbackPort();
        settings["port"] = std::to_string(n->port);
    } else {
        n->port = static_cast<uint16_t>(std::stoi(settings["port"]));
    }
    if (!settings.count("keepupnet")) settings["keepupnet"] = "0";
    writeSettings(n->profile.file("Skarvion.ini"), settings);
    std::string hostFile;
    for (const auto& h : hosts) hostFile += h + "\n";
    n->profile.write("skarvion.net", hostFile);
    nodes_.push_back(std::move(n));
    return *nodes_.back();
}

void NodeHarness::start(TestNode& n) {
    NodeOptions options;
    options.profileDirectory = n.profile.path();
    options.executablePath = "/usr/local/bin/skarvion";
    n.node = std::make_unique<Node>(options, n.loop, clock_);
    // headless is read here, so a test must set it between prepare and start.
    if (!n.headless) n.window = std::make_unique<NodeWindow>(*n.node, n.toolkit);
}

TestNode& NodeHarness::add(std::map<std::string, std::string> settings,
                           const std::vector<std::string>& hosts) {
    TestNode& n = prepare(std::move(settings), hosts);
    start(n);
    return n;
}

void NodeHarness::tickAll() {
    for (auto& n : nodes_) {
        if (!n->node) continue;
        n->node->tick();
        n->loop.runPosted();
    }
}

bool NodeHarness::tickUntil(const std::function<bool()>& done, int maxTicks) {
    bool anyRunning = false;
    // Worked out once: a node started or stopped during the wait does not change the pacing.
    for (auto& n : nodes_) anyRunning = anyRunning || n->node != nullptr;
    for (int i = 0; i < maxTicks; ++i) {
        if (done()) return true;
        tickAll();
        if (anyRunning) {
            std::this_thread::yield();
        } else {
            // Only other processes move: pace the steps to their clock, a millisecond each,
            // so that the bound is a bound in time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return done();
}

}  // namespace skarvion::test
