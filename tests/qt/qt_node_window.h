#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/clock.h"
#include "node/node.h"
#include "node/node_window.h"
#include "recording_handler.h"
#include "support/temp_dir.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_loop.h"
#include "ui/qt/qt_toolkit.h"

namespace skarvion::qt::test {

// A node with its real window on the Qt toolkit, for tests that look at the window or act on
// it as a user. Its profile dials nobody, listens nowhere and knows no hosts unless the test
// says otherwise.
class QtNodeWindow {
public:
    ~QtNodeWindow() { stop(); }

    void start(const std::map<std::string, std::string>& extra = {},
               const std::string& hosts = "") {
        std::map<std::string, std::string> settings = {{"keepupnet", "0"}, {"port", "0"}};
        for (const auto& [key, value] : extra) settings[key] = value;
        std::string ini = "[Skarvion]\n";
        for (const auto& [key, value] : settings) ini += key + "=" + value + "\n";
        profile.write("Skarvion.ini", ini);
        profile.write("skarvion.net", hosts);
        restart();
    }

    // Restarts with the settings file as the last run left it.
    void restart() {
        NodeOptions options;
        options.profileDirectory = profile.path();
        options.executablePath = "/usr/local/bin/skarvion";
        node = std::make_unique<Node>(options, loop, clock);
        nodeWindow = std::make_unique<NodeWindow>(*node, toolkit);
    }

    // Closes the window as the user does and lets the node shut down in order.
    void closeByHand() {
        window().widget()->close();
        ASSERT_TRUE(processEventsUntil([&] { return node->isClosed(); }));
        nodeWindow.reset();
        node.reset();
    }

    void stop() {
        if (!node) return;
        node->close();
        nodeWindow.reset();
        node.reset();
    }

    QtDialog& window() const { return *static_cast<QtDialog*>(nodeWindow->mainWindow().dialog()); }
    QtDialog& pane(int index) const {
        return *static_cast<QtDialog*>(nodeWindow->mainWindow().paneDialog(index));
    }

    skarvion::test::TempDir profile;
    ManualClock clock;
    QtToolkit toolkit;
    QtLoop loop;
    std::unique_ptr<Node> node;
    std::unique_ptr<NodeWindow> nodeWindow;
};

}  // namespace skarvion::qt::test
