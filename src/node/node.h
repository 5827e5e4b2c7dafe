#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/message_id.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/random.h"
#include "core/row_table.h"
#include "core/runtime_settings.h"
#include "core/spare_descriptor.h"
#include "ui/panes/config_commands.h"
#include "ui/panes/downloads_commands.h"
#include "ui/panes/main_window_commands.h"
#include "ui/panes/network_commands.h"
#include "ui/panes/search_commands.h"
#include "ui/panes/uploads_commands.h"

namespace skarvion {

class DialRetries;
struct DialOrigin;
class Downloads;
class GiveRequests;
class HostCatcher;
class IncomingConnections;
class OverlayDownloadsNetwork;
class Search;
class SearchMonitor;
class Uploads;
class ListenSocket;
class MessageDispatch;
class NodeObserver;
class OutgoingHandshakes;
class PeerNetwork;
class ReadyPump;
class ResolverCache;
class SettingsStore;
class ShareIndex;
class SocketReadiness;
struct LocalAddresses;

struct NodeOptions {
    // Where the settings file and the host file live.
    std::string profileDirectory;
    // The executable's path, from which the two files take their names; empty: the
    // running executable's.
    std::string executablePath;
    // Where the node tells the person running it what went wrong outside any window (a port
    // it will not listen on, a file it could not save); the headless program prints it on
    // standard error. Unset, nobody is told.
    std::function<void(const std::string&)> report;
};

// The seven lists of the node. They exist for the whole run, with their columns from the
// start; a window binds them to its list views. A row's user pointer names the live object
// the row shows.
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
// driven by tick() every 20 ms on its loop, and taken down in order by close() and the
// destructor. It runs whole without a window; the commands a user gives are its own (the
// panes forward to them). Nothing here is global, so several nodes can run in one process.
class Node final : public NodeEvents,
                   public MainWindowCommands,
                   public NetworkCommands,
                   public UploadsCommands,
                   public DownloadsCommands,
                   public SearchCommands,
                   public ConfigCommands {
public:
    static constexpr const char* kSection = "Skarvion";
    static constexpr int kTickMs = 20;

    Node(NodeOptions options, EventLoop& loop, const Clock& clock);
    ~Node() override;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // One 20 ms step: its steps, always in this order.
    void tick();
    // The orderly close: what the node keeps is stored (column widths, the host file), the
    // front end lets go of its windows, the tick stops and the loop is asked to end. The
    // destructor does the rest of shutdown and writes the changed settings.
    void close();
    // close(), once the current callback has returned.
    void postClose();
    bool isClosed() const { return closed_; }
    // The rest of shutdown, in its fixed order (the destructor runs it if nobody did): links,
    // listener, resolver, the settings written, transfers and connections. True when the host
    // file and the settings file were both saved; a failed save is also reported. The node
    // takes no more commands afterwards, only its destruction.
    bool shutDown();
    // Whether a save has failed so far.
    bool saveFailed() const { return saveFailed_; }

    // A front end that follows the node (or none).
    void setObserver(NodeObserver* observer) { observer_ = observer; }
    // Another front end (the web interface) changed settings: the observer shows them.
    void announceSettingsChanged();

    // NodeEvents: the Ping command and the status report.
    void startPing() override;
    void postPing() override;
    void showStatus() override;
    const std::string& statusText() const override { return statusText_; }
    // The figures of the report that live outside NetStats, as they are now.
    StatusCounts statusCounts() const;

    // MainWindowCommands.
    void ping() override { startPing(); }
    int selectedPane() override { return selectedPane_; }
    void setSelectedPane(int paneIndex) override;
    void requestClose() override { postClose(); }
    int runningDownloads() override;
    std::optional<ui::WindowPlacement> windowPlacement() override;
    void setWindowPlacement(const ui::WindowPlacement& placement) override;
    int paneListWidth() override;
    void setPaneListWidth(int pixels) override;

    // NetworkCommands.
    RowTable& connectionsTable() override { return tables_.connections; }
    RowTable& hostCatcherTable() override { return tables_.hostCatcher; }
    void addHost(std::string_view hostText) override;
    void connectSelectedHosts() override;
    void removeSelectedConnections() override;
    void removeSelectedHosts() override;
    void clearHosts() override;
    void getMoreHosts() override { startPing(); }
    int keepUpTarget() const override { return runtime_.keepUpTarget; }
    void setKeepUpTarget(int target) override;

    // UploadsCommands.
    RowTable& uploadsTable() override { return tables_.uploads; }
    void killSelectedUploads() override;
    void clearCompletedUploads() override;
    bool autoClearUploads() override;
    void setAutoClearUploads(bool on) override;

    // DownloadsCommands.
    RowTable& downloadsTable() override { return tables_.downloads; }
    RowTable& queueTable() override { return tables_.queue; }
    void abortSelectedDownloads() override;
    void resumeSelectedDownloads() override;
    void clearCompletedDownloads() override;
    void removeSelectedFromQueue() override;
    int32_t maxDownloads() override;
    void setMaxDownloads(int32_t maximum) override;
    bool autoClearDownloads() override;
    void setAutoClearDownloads(bool on) override;
    std::vector<std::string> selectedCompleteFiles() override;
    std::string selectedDownloadsFolder() override;
    std::string selectedDownloadLocations() override;
    std::string selectedQueueLocations() override;
    // Queues one file as a search result names it (name, size text, location text).
    void queueDownload(std::string_view fileName, std::string_view sizeText,
                       std::string_view location);

    // SearchCommands.
    RowTable& resultsTable() override { return tables_.results; }
    SearchStart search(std::string_view text) override;
    int32_t searchMinimumSpeed() override;
    void setSearchMinimumSpeed(int32_t kbps) override;
    void sortResultsBy(int column) override;
    int downloadSelectedResults() override;
    Playlist streamSelectedResults() override;
    std::string selectedResultLocations() override;
    RowTable& monitorTable() override { return tables_.monitor; }
    bool searchMonitor() override;
    void setSearchMonitor(bool on) override;
    int32_t searchMonitorCount() override;
    void setSearchMonitorCount(int32_t count) override;
    std::string selectedMonitorText() override;

    // ConfigCommands.
    std::string downloadDirectory() override;
    void setDownloadDirectory(std::string_view directory) override;
    std::string sharedDirectories() override;
    void setSharedDirectories(std::string_view directories) override;
    void rescan() override;
    std::string extensions() override;
    void setExtensions(std::string_view extensions) override;
    int32_t port() override;
    void setPort(int32_t port) override;
    void reopenListener() override;
    std::string listenerLabel() override { return listenerLabel_; }
    int32_t resultsLimit() override { return runtime_.resultsLimit; }
    void setResultsLimit(int32_t limit) override;
    int32_t connectionSpeed() override { return runtime_.connectionSpeed; }
    void setConnectionSpeed(int32_t kbps) override;
    bool throttle() override { return runtime_.throttle; }
    void setThrottle(bool on) override;
    bool forceIp() override { return runtime_.forceIp; }
    void setForceIp(bool on) override;
    std::string forcedAddressText() override;
    void setForcedAddressText(std::string_view text) override;

    SettingsStore& settings() { return *settings_; }
    const ClientId& clientId() const { return clientId_; }
    NetStats& stats() { return stats_; }
    Random& random() { return random_; }
    const Clock& clock() const { return clock_; }
    EventLoop& loop() { return loop_; }
    NodeTables& tables() { return tables_; }
    RuntimeSettings& runtime() { return runtime_; }
    ShareIndex& shares() { return *shares_; }
    ResolverCache& resolver() { return *resolver_; }
    // The one readiness query of every connection the node holds, asked at the start of
    // each tick.
    SocketReadiness& readiness() { return *readiness_; }
    // The file transfers' connections, stepped as soon as they are ready: the loop watches its
    // descriptor and runs it between the ticks.
    ReadyPump& readyPump() { return *readyPump_; }
    PeerNetwork& network() { return *network_; }
    ListenSocket* listener() { return listener_.get(); }
    HostCatcher& hostCatcher() { return *hostCatcher_; }
    OutgoingHandshakes& outgoing() { return *outgoing_; }
    DialRetries& dialRetries() { return *dialRetries_; }
    IncomingConnections& incoming() { return *incoming_; }
    Uploads& uploads() { return *uploads_; }
    Downloads& downloads() { return *downloads_; }
    Search& searches() { return *search_; }
    // This node's own addresses, as the host catcher's filter sees them.
    LocalAddresses localAddresses() const;
    const std::string& profileDirectory() const { return options_.profileDirectory; }
    const std::string& settingsFilePath() const;
    const std::string& hostFilePath() const { return hostFilePath_; }

    // Runs `work` after the current callback, unless the node is gone by then.
    void post(std::function<void()> work);

private:
    void loadClientId();
    void startNetwork();
    void startTransfers();
    void startSearch();
    void startConfiguration();
    void scanStep();
    // A dial from the catcher ended: a host that could not be reached goes back to the end of
    // the catcher and waits.
    void dialEnded(const DialOrigin& origin, bool answered);
    // Below the keep-up target with links, and no Ping for a minute: ask for more hosts.
    void pingForMoreHosts();
    void storeColumnWidths();
    void report(const std::string& text) const;
    void removeStaleTemporaries() const;

    NodeOptions options_;
    // Taken before anything else opens a descriptor, so that it is there when the table fills.
    SpareDescriptor spare_;
    EventLoop& loop_;
    const Clock& clock_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Random random_;
    NetStats stats_;
    NodeTables tables_;
    ClientId clientId_;
    std::string hostFilePath_;
    std::string statusText_;
    std::string listenerLabel_;
    std::string defaultDownloadDirectory_;
    int selectedPane_ = 0;
    // When the last Ping of this node went out (any: a new link's, the user's, the keep-up's).
    bool pinged_ = false;
    uint32_t lastPingTick_ = 0;
    bool closed_ = false;
    bool shutDown_ = false;
    bool saveFailed_ = false;
    EventLoop::Handle tickTimer_ = 0;
    EventLoop::Handle readyWatch_ = 0;
    EventLoop::Handle readinessWatch_ = 0;  // the sockets' set, watched once at a time
    NodeObserver* observer_ = nullptr;

    RuntimeSettings runtime_;
    // First, so that every connection has left it before it goes.
    std::unique_ptr<SocketReadiness> readiness_;
    std::unique_ptr<ReadyPump> readyPump_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<ShareIndex> shares_;
    std::unique_ptr<ResolverCache> resolver_;
    std::unique_ptr<PeerNetwork> network_;
    std::unique_ptr<ListenSocket> listener_;
    std::unique_ptr<HostCatcher> hostCatcher_;
    std::unique_ptr<MessageDispatch> dispatch_;
    std::unique_ptr<DialRetries> dialRetries_;
    std::unique_ptr<OutgoingHandshakes> outgoing_;
    std::unique_ptr<IncomingConnections> incoming_;
    std::unique_ptr<Uploads> uploads_;
    std::unique_ptr<GiveRequests> giveRequests_;
    std::unique_ptr<OverlayDownloadsNetwork> downloadsNetwork_;
    std::unique_ptr<Downloads> downloads_;
    std::unique_ptr<Search> search_;
    std::unique_ptr<SearchMonitor> searchMonitor_;
};

// The file names the node derives from its executable's path, placed in the profile directory:
// the settings file (Skarvion.ini for an executable named skarvion) and the host file
// (skarvion.net).
std::string settingsFileName(const std::string& executablePath);
std::string hostFileName(const std::string& executablePath);

}  // namespace skarvion
