#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "node/node.h"
#include "node/node_window.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"
#include "ui/memory/memory_dialog.h"
#include "ui/memory/memory_toolkit.h"

namespace skarvion::test {

// One node in a test: its own profile directory, listening port, loop, and a window on the
// in-memory toolkit (none when the test asks for a headless node).
struct TestNode {
    TempDir profile;
    ManualLoop loop;
    ui::MemoryToolkit toolkit;
    std::unique_ptr<Node> node;
    std::unique_ptr<NodeWindow> window;
    uint16_t port = 0;
    bool headless = false;

    // The live dialog of a pane (by its resource number) or of the main window (101).
    ui::MemoryDialog& dialog(int resource) const;
    // Shuts the node down in order (as closing the window does) and destroys it.
    void stop();
};

// Writes a settings file with the given keys in the [Skarvion] section.
void writeSettings(const std::string& path, const std::map<std::string, std::string>& values);

// Several nodes in one process, each on its own loopback port, ticked together.
class NodeHarness {
public:
    explicit NodeHarness(const Clock& clock) : clock_(clock) {}
    NodeHarness() : clock_(systemClock_) {}
    ~NodeHarness();

    // Starts a node. Unless `settings` says otherwise it listens on a free loopback port and
    // dials nobody by itself (keepupnet=0); `hosts` becomes its host file.
    TestNode& add(std::map<std::string, std::string> settings = {},
                  const std::vector<std::string>& hosts = {});
    // Prepares a profile without starting the node: start() does that later.
    TestNode& prepare(std::map<std::string, std::string> settings = {},
                      const std::vector<std::string>& hosts = {});
    void start(TestNode& node);

    // One tick of every running node, each followed by what it posted.
    void tickAll();
    // Ticks until `done` holds, at most `maxTicks` times; returns whether it held. With no
    // node of its own running, each step takes a millisecond (the nodes are other processes).
    bool tickUntil(const std::function<bool()>& done, int maxTicks = 3000);

    std::vector<std::unique_ptr<TestNode>>& nodes() { return nodes_; }

private:
    SystemClock systemClock_;
    const Clock& clock_;
    std::vector<std::unique_ptr<TestNode>> nodes_;
};

}  // namespace skarvion::test
