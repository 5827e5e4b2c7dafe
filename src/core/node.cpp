/*
 * Builds the parts of the node, drives them in fixed steps from tick() and takes them down in a
 * set order. The settings come first, because the identifier, the shared files and the search
 * monitor are read from them; the main window comes last, because its panes are built from the
 * other parts. Subsystems reach back through the NodeEvents interface, and work that has to wait
 * for the current handler goes through post(). The destructor closes the window before it drops
 * the parts its panes were given.
 */
#include "core/node.h"

#include <array>

#include "core/paths.h"
#include "core/settings_store.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/resolver_cache.h"
#include "net/socket_api.h"
#include "overlay/host_catcher.h"
#include "overlay/message.h"
#include "overlay/message_dispatch.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "peers/incoming_connections.h"
#include "peers/keep_up.h"
#include "peers/network_pane.h"
#include "peers/outgoing_handshakes.h"
#include "share/share_index.h"
#include "ui/config_pane.h"
#include "ui/main_window.h"
#include "ui/reserved_pane.h"
#include "ui/toolkit.h"

namespace skarvion {

namespace {

constexpr int kScanBudgetMs = 50;

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string settingsFileName(const std::string& executablePath) {
    return baseName(settingsFileFromExecutable(executablePath, Node::kSection));
}

std::string hostFileName(const std::string& executablePath) {
    // The executable's name with its extension replaced by "net": skarvion gives skarvion.net.
    std::string name = baseName(executablePath);
    // Only the last extension goes, and a dot at the very start is part of the name: "a.b.c" gives
    // "a.b.net", while ".tool" gives ".tool.net".
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + ".net";
}

Node::Node(NodeOptions options, ui::Toolkit& toolkit, const Clock& clock)
    : options_(std::move(options)), toolkit_(toolkit), clock_(clock) {
    if (options_.executablePath.empty()) options_.executablePath = paths::executablePath();
    // The system may not tell the path. Without a fixed name here the host file would be called
    // just ".net".
    if (options_.executablePath.empty()) options_.executablePath = "skarvion";
    paths::ensureDirectory(options_.profileDirectory);
    hostFilePath_ = paths::join(options_.profileDirectory, hostFileName(options_.executablePath));

    // Start-up, in its fixed order. POSIX sockets need no library start.
    settings_ = std::make_unique<SettingsStore>(
        paths::join(options_.profileDirectory, settingsFileName(options_.executablePath)),
        kSection);
    // Needs settings_, and has to come before the dispatcher is given clientId_.
    loadClientId();

    std::string extensions = settings_->get(setting::kExtensions);
    std::string directories = settings_->get(setting::kSharedDirectories);
    shares_ = std::make_unique<ShareIndex>(directories, extensions, clock_);
    resolver_ = std::make_unique<ResolverCache>(clock_);
    // The dispatcher is created further down. The handler looks up dispatch_ only when a message
    // arrives, so the network can be built first, as long as it handles no message until dispatch_
    // is set.
    network_ = std::make_unique<PeerNetwork>(
        [this](const Message& message, PeerNetwork& network, BufferedSocket& socket) {
            dispatch_->handleMessage(message, network, socket);
        },
        stats_, clock_, random_);

    // The search monitor's settings: the answer to searches reads them from the start.
    runtime_.searchMonitor = settings_->get(setting::kSearchMonitor) != 0;
    runtime_.searchMonitorCount = settings_->get(setting::kSearchMonitorCount);

    hostCatcher_ =
        std::make_unique<HostCatcher>(tables_.hostCatcher, tables_.connections, hostFilePath_);
    // listener_ is still empty at this point. The node's own addresses are passed as a function,
    // so that each call sees the links and the forced address of that moment.
    dispatch_ = std::make_unique<MessageDispatch>(MessageDispatch::Parts{
        stats_, clock_, clientId_, runtime_, *shares_, listener_, *hostCatcher_, tables_.monitor,
        *this, [this] { return localAddresses(); }});
    outgoing_ = std::make_unique<OutgoingHandshakes>(tables_.connections, *network_, *resolver_,
                                                     stats_, clock_, *this);
    incoming_ = std::make_unique<IncomingConnections>(tables_.connections, *network_, stats_,
                                                      clock_, *this);

    auto config = std::make_unique<ConfigPane>(*settings_, runtime_, listener_, *shares_, toolkit_,
                                               paths::downloadDirectory());
    // Taken before the pane is moved into the array, after which config is null. The pointer does
    // not own the pane, so close() has to clear it.
    configPane_ = config.get();
    std::array<std::unique_ptr<ui::Pane>, MainWindow::kPaneCount> panes = {
        std::make_unique<NetworkPane>(tables_.connections, *hostCatcher_, *settings_, *network_,
                                      *outgoing_, runtime_, *this),
        std::make_unique<ui::ReservedPane>(103, "Uploads:"),
        std::make_unique<ui::ReservedPane>(105, "Downloads:"),
        std::make_unique<ui::ReservedPane>(104, "Search"),
        std::move(config),
        std::make_unique<ui::ReservedPane>(107, "Search monitor"),
    };
    mainWindow_ = std::make_unique<MainWindow>(*this, std::move(panes));
    mainDialog_ = toolkit_.createDialog(MainWindow::dialogTemplate(), *mainWindow_, nullptr);
    mainDialog_->setVisible(true);
}

Node::~Node() {
    // The panes go first, while the network, the shares and the settings they were given still
    // exist; what they store on closing is then in settings_ before it is written below. If the
    // window was closed earlier, this call does nothing.
    close();
    // The rest of shutdown, in its fixed order.
    network_.reset();  // every link closed abruptly
    listener_.reset();
    resolver_.reset();  // waits for a resolution under way
    settings_.reset();  // the one moment at which changed settings reach the file
    shares_.reset();
    incoming_->clear();
    outgoing_->clear();
}

const std::string& Node::settingsFilePath() const {
    return settings_->filePath();
}

void Node::loadClientId() {
    std::string stored = settings_->get(setting::kClientId);
    if (stored.size() > 32) stored.resize(32);
    // A missing or malformed identifier, even one with a single lower-case digit, is replaced by a
    // new one. The failed parse may have filled part of clientId_, but newMessageId overwrites all
    // 16 bytes. The new text is stored so that the next run can keep the same identifier.
    if (idFromHex(stored, clientId_) != 0) {
        newMessageId(clientId_, random_);
        settings_->set(setting::kClientId, idToHex(clientId_));
    }
}

void Node::tick() {
    // The steps, in their fixed order. Each finishes its work for this tick before the next
    // begins, and none waits on the network.
    scanStep();
    keepUp(runtime_.keepUpTarget, network_->linkCount(), *hostCatcher_, tables_.connections,
           *outgoing_, random_);
    outgoing_->pumpPending();
    // The pointer may be null, since the constructor creates no listener.
    incoming_->acceptIncoming(listener_.get());
    incoming_->classifyIncoming();
    // The uploads and downloads steps come here, in that order, once those exist.
    network_->pump();
}

void Node::scanStep() {
    // A result of -1 is the one that leaves the displayed count as it is.
    int count = shares_->scanStep(kScanBudgetMs);
    if (count != -1 && configPane_) configPane_->showFilesScanned(count);
}

void Node::close() {
    if (closed_) return;
    // Set before the dialog is destroyed, so that a call of close() made during the destruction
    // returns at once instead of destroying the dialog twice.
    closed_ = true;
    if (mainDialog_) {
        mainDialog_->destroy();
        mainDialog_.reset();
    }
    // scanStep tests this pointer, so a tick after closing still scans but no longer touches the
    // pane.
    configPane_ = nullptr;
}

void Node::postClose() {
    post([this] { close(); });
}

void Node::post(std::function<void()> work) {
    // The toolkit may hold the work longer than the node lives, and the work usually captures the
    // node. The weak pointer expires together with alive_, so work that comes up after that is
    // dropped; a strong copy would keep the flag alive and defeat the test.
    std::weak_ptr<bool> alive = alive_;
    toolkit_.post([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

LocalAddresses Node::localAddresses() const {
    LocalAddresses local;
    for (int i = 0; i < network_->linkCount(); ++i) {
        // Links without a socket have no local address and are left out.
        if (BufferedSocket* socket = network_->link(i).socket()) {
            local.linkAddresses.push_back(socket->localAddress());
        }
    }
    local.forced = runtime_.forceIp;
    local.forcedAddress = runtime_.forcedAddress;
    return local;
}

void Node::startPing() {
    // Starts the clock for the replies before the message goes out: with a start at tick 1000, a
    // reply recorded at tick 1250 counts as 250 ms.
    stats_.resetPing(clock_.tickCount());
    showStatus();
    Message ping = makeMessage(kPing);
    network_->sendMessage(ping, PeerNetwork::kMaxTtl);
    // resetPing leaves the old identifier in place, so the one of the new Ping is stored here.
    stats_.pingId = ping.id;
}

void Node::postPing() {
    post([this] { startPing(); });
}

void Node::showStatus() {
    StatusCounts counts;
    // The network is null early in the constructor and again once the destructor has reset it; the
    // report then shows zeros for its figures.
    counts.links = network_ ? network_->linkCount() : 0;
    counts.routeErrors = network_ ? network_->routeErrors() : 0;
    // Kept even when there is no dialog to show it, so statusText() still gives the latest report.
    statusText_ = formatStatusReport(stats_, counts);
    // The window's own dialog exists from the start of its initialisation on.
    if (ui::Dialog* window = mainWindow_ ? mainWindow_->dialog() : nullptr) {
        window->setText(MainWindow::kStatus, statusText_);
    }
}

}  // namespace skarvion
