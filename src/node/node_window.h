#pragma once

#include <memory>

#include "node/node_observer.h"
#include "ui/panes/main_window.h"
#include "ui/panes/pane_navigator.h"

namespace skarvion {

class ConfigPane;
class Node;
class SearchPane;

// The node's window: the main window with its six panes, made with a toolkit for a running
// node. It follows the node (status, scan count, listener) and lets go of its dialogs when
// the node closes. A node runs the same without one.
class NodeWindow final : public NodeObserver, public PaneNavigator {
public:
    NodeWindow(Node& node, ui::Toolkit& toolkit);
    ~NodeWindow() override;
    NodeWindow(const NodeWindow&) = delete;
    NodeWindow& operator=(const NodeWindow&) = delete;

    MainWindow& mainWindow() { return *mainWindow_; }

    void statusChanged(const std::string& report) override;
    void filesScanned(int count) override;
    void listenerChanged(const std::string& label) override;
    void settingsChanged() override;
    void closing() override;
    // A notice on the desktop for every download that ends.
    void downloadEnded(const std::string& fileName, const std::string& status,
                       bool complete) override;

    // PaneNavigator: what one pane does in another.
    void showPane(int paneIndex) override;
    void searchFor(std::string_view text) override;

private:
    void destroyDialogs();

    Node& node_;
    ui::Toolkit& toolkit_;
    ConfigPane* configPane_ = nullptr;  // owned by the main window
    SearchPane* searchPane_ = nullptr;  // owned by the main window
    bool detached_ = false;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<ui::Dialog> mainDialog_;
};

}  // namespace skarvion
