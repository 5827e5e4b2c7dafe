#pragma once

#include <cstdint>

#include "core/clock.h"
#include "core/net_stats.h"
#include "node/node.h"

namespace skarvion::web {

// What the web interface reads of a node and the commands it gives: the same that the panes
// show and give, through the same command interfaces. The node provides it (NodeWebNode);
// the fuzz target provides a stand-in that reaches no network.
class WebNode {
public:
    virtual ~WebNode() = default;
    virtual NodeTables& tables() = 0;
    virtual const NetStats& stats() = 0;
    virtual StatusCounts statusCounts() = 0;
    // "Files scanned" of the configuration pane.
    virtual int32_t filesScanned() = 0;
    virtual const Clock& clock() = 0;
    virtual MainWindowCommands& mainWindow() = 0;
    virtual NetworkCommands& network() = 0;
    virtual UploadsCommands& uploads() = 0;
    virtual DownloadsCommands& downloads() = 0;
    virtual SearchCommands& search() = 0;
    virtual ConfigCommands& config() = 0;
    // The playlist of the selected results, as "Stream selected files" would write it, for
    // the browser to take (the desktop of the node's machine is not where it is wanted).
    virtual std::string selectedResultsPlaylist() = 0;
    // Settings were changed here: a window open beside shows them again.
    virtual void settingsChanged() {}
};

// The web interface of a running node.
class NodeWebNode final : public WebNode {
public:
    explicit NodeWebNode(Node& node) : node_(node) {}
    NodeTables& tables() override { return node_.tables(); }
    const NetStats& stats() override { return node_.stats(); }
    StatusCounts statusCounts() override { return node_.statusCounts(); }
    int32_t filesScanned() override;
    const Clock& clock() override { return node_.clock(); }
    MainWindowCommands& mainWindow() override { return node_; }
    NetworkCommands& network() override { return node_; }
    UploadsCommands& uploads() override { return node_; }
    DownloadsCommands& downloads() override { return node_; }
    SearchCommands& search() override { return node_; }
    ConfigCommands& config() override { return node_; }
    std::string selectedResultsPlaylist() override;
    void settingsChanged() override { node_.announceSettingsChanged(); }

private:
    Node& node_;
};

}  // namespace skarvion::web
