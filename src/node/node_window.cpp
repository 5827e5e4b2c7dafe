/*
 * Ties a running node to its main window. The constructor builds the panes, registers as the
 * node's observer and then shows the dialog. News from the node is passed to the main window or a
 * pane, and panes reach each other through the same object. The dialog and pane pointers become
 * null on teardown, which turns the calls that test them into no-ops.
 */
#include "node/node_window.h"

#include "node/node.h"
#include "ui/panes/config_pane.h"
#include "ui/panes/downloads_pane.h"
#include "ui/panes/monitor_pane.h"
#include "ui/panes/network_pane.h"
#include "ui/panes/search_pane.h"
#include "ui/panes/uploads_pane.h"

namespace skarvion {

NodeWindow::NodeWindow(Node& node, ui::Toolkit& toolkit) : node_(node), toolkit_(toolkit) {
    auto config = std::make_unique<ConfigPane>(node_, toolkit);
    // The plain pointer is taken before ownership moves into the array; afterwards config would be
    // null.
    configPane_ = config.get();
    auto search = std::make_unique<SearchPane>(node_, *this, toolkit);
    searchPane_ = search.get();
    std::array<std::unique_ptr<ui::Pane>, MainWindow::kPaneCount> panes = {
        std::make_unique<NetworkPane>(node_),
        std::make_unique<UploadsPane>(node_),
        std::make_unique<DownloadsPane>(node_, toolkit),
        std::move(search),
        std::move(config),
        std::make_unique<MonitorPane>(node_, *this),
    };
    mainWindow_ = std::make_unique<MainWindow>(node_, toolkit, std::move(panes));
    // The main window must exist by now, since statusChanged() uses it without a test.
    node_.setObserver(this);
    mainDialog_ = toolkit.createDialog(MainWindow::dialogTemplate(), *mainWindow_, nullptr);
    mainDialog_->setVisible(true);
}

NodeWindow::~NodeWindow() {
    destroyDialogs();
    // After closing() the node may no longer exist, so it must not be touched here.
    if (!detached_) node_.setObserver(nullptr);
}

void NodeWindow::destroyDialogs() {
    // Makes a second call harmless: closing() may already have run when the destructor comes here.
    if (!mainDialog_) return;
    // The main window destroys its panes in their creation order.
    mainDialog_->destroy();
    mainDialog_.reset();
    configPane_ = nullptr;
    searchPane_ = nullptr;
}

void NodeWindow::statusChanged(const std::string& report) {
    mainWindow_->showStatus(report);
}

void NodeWindow::filesScanned(int count) {
    if (configPane_) configPane_->showFilesScanned(count);
}

void NodeWindow::listenerChanged(const std::string& label) {
    if (configPane_) configPane_->showListenerLabel(label);
}

void NodeWindow::settingsChanged() {
    if (mainDialog_) mainWindow_->showSettingsAgain();
}

void NodeWindow::showPane(int paneIndex) {
    if (mainDialog_) mainWindow_->showPane(paneIndex);
}

void NodeWindow::searchFor(std::string_view text) {
    if (searchPane_) searchPane_->searchFor(text);
}

void NodeWindow::downloadEnded(const std::string& fileName, const std::string& status,
                               bool complete) {
    // Once the dialog is gone, no more notices appear.
    if (!mainDialog_) return;
    if (complete) {
        toolkit_.showNotice("Download complete", fileName);
    } else {
        toolkit_.showNotice("Download failed", fileName + ": " + status);
    }
}

void NodeWindow::closing() {
    destroyDialogs();
    // The node may be gone before this window is: it follows nothing from here on.
    node_.setObserver(nullptr);
    detached_ = true;
}

}  // namespace skarvion
