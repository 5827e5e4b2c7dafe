#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/message_id.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/random.h"
#include "core/row_table.h"
#include "core/runtime_settings.h"

namespace skarvion {

class ConfigPane;
class HostCatcher;
class IncomingConnections;
class ListenSocket;
class MainWindow;
class MessageDispatch;
class OutgoingHandshakes;
class PeerNetwork;
class ResolverCache;
class SettingsStore;
class ShareIndex;
struct LocalAddresses;

namespace ui {
class Toolkit;
class Dialog;
}  // namespace ui

struct NodeOptions {
    // Where the settings file and the host file live.
    std::string profileDirectory;
    // The executable's path, from which the two files take their names; empty: the
    // running executable's.
    std::string executablePath;
};

// The seven lists of the node. They exist for the whole run, unbound until their panes bind
// them; a row's user pointer names the live object the row shows.
struct NodeTables {
    RowTable connections;
    RowTable hostCatcher;
    RowTable uploads;
    RowTable downloads;
    RowTable queue;
    RowTable results;
    RowTable monitor;
};

// The process: everything the node holds, created in start-up order by the constructor,
// driven by tick() every 20 ms, and taken down in order by close() and the destructor.
// Nothing here is global, so several nodes can run in one process.
class Node final : public NodeEvents {
public:
    static constexpr const char* kSection = "Skarvion";

    Node(NodeOptions options, ui::Toolkit& toolkit, const Clock& clock);
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // One 20 ms step: its seven steps, always in this order.
    void tick();
    // What closing the main window does: the panes are destroyed in order (storing what they
    // keep), the timer stops and the message loop is asked to end. The destructor does the
    // rest of shutdown and writes the changed settings.
    void close();
    // close(), once the current handler has returned.
    void postClose();
    bool isClosed() const { return closed_; }

    // The Ping command of the main window: resets the ping figures and sends a new Ping on
    // every link.
    void startPing() override;
    void postPing() override;
    // Rebuilds the status report and shows it in the main window's status field.
    void showStatus() override;
    // The report as last shown.
    const std::string& statusText() const { return statusText_; }

    SettingsStore& settings() { return *settings_; }
    const ClientId& clientId() const { return clientId_; }
    NetStats& stats() { return stats_; }
    Random& random() { return random_; }
    const Clock& clock() const { return clock_; }
    ui::Toolkit& toolkit() { return toolkit_; }
    NodeTables& tables() { return tables_; }
    MainWindow& mainWindow() { return *mainWindow_; }
    RuntimeSettings& runtime() { return runtime_; }
    ShareIndex& shares() { return *shares_; }
    ResolverCache& resolver() { return *resolver_; }
    PeerNetwork& network() { return *network_; }
    ListenSocket* listener() { return listener_.get(); }
    HostCatcher& hostCatcher() { return *hostCatcher_; }
    OutgoingHandshakes& outgoing() { return *outgoing_; }
    IncomingConnections& incoming() { return *incoming_; }
    // This node's own addresses, as the host catcher's filter sees them.
    LocalAddresses localAddresses() const;
    const std::string& profileDirectory() const { return options_.profileDirectory; }
    const std::string& settingsFilePath() const;
    const std::string& hostFilePath() const { return hostFilePath_; }

    // Runs `work` after the current handler, unless the node is gone by then.
    void post(std::function<void()> work);

private:
    void loadClientId();
    void scanStep();

    NodeOptions options_;
    ui::Toolkit& toolkit_;
    const Clock& clock_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Random random_;
    NetStats stats_;
    NodeTables tables_;
    ClientId clientId_;
    std::string hostFilePath_;
    std::string statusText_;
    bool closed_ = false;

    RuntimeSettings runtime_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<ShareIndex> shares_;
    std::unique_ptr<ResolverCache> resolver_;
    std::unique_ptr<PeerNetwork> network_;
    std::unique_ptr<ListenSocket> listener_;
    std::unique_ptr<HostCatcher> hostCatcher_;
    std::unique_ptr<MessageDispatch> dispatch_;
    std::unique_ptr<OutgoingHandshakes> outgoing_;
    std::unique_ptr<IncomingConnections> incoming_;
    ConfigPane* configPane_ = nullptr;  // owned by the main window
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<ui::Dialog> mainDialog_;
};

// The file names the node derives from its executable's path, placed in the profile directory:
// the settings file (Skarvion.ini for an executable named skarvion) and the host file
// (skarvion.net).
std::string settingsFileName(const std::string& executablePath);
std::string hostFileName(const std::string& executablePath);

}  // namespace skarvion
