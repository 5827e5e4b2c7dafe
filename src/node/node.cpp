#include "node/node.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "core/file_io.h"
#include "core/hot_path.h"
#include "core/paths.h"
#include "core/settings_store.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "net/ready_pump.h"
#include "net/resolver_cache.h"
#include "net/socket_api.h"
#include "net/socket_readiness.h"
#include "node/node_observer.h"
#include "node/reopen_listener.h"
#include "overlay/host_catcher.h"
#include "overlay/message.h"
#include "overlay/message_dispatch.h"
#include "overlay/peer_link.h"
#include "overlay/peer_network.h"
#include "peers/dial_retries.h"
#include "peers/incoming_connections.h"
#include "peers/keep_up.h"
#include "peers/outgoing_handshakes.h"
#include "search/search.h"
#include "share/search_monitor.h"
#include "share/share_index.h"
#include "transfer/downloads.h"
#include "transfer/give_requests.h"
#include "transfer/overlay_downloads_network.h"
#include "transfer/uploads.h"

namespace skarvion {

namespace {

constexpr int kScanBudgetMs = 50;
// A temporary file of a save this old is left from a process that died while saving; a
// younger one may be the save of another node on the same profile, under way.
constexpr int64_t kStaleTemporarySeconds = 60;
constexpr const char* kConnectionTitles[] = {"Host", "Type", "Info"};
constexpr const char* kUploadTitles[] = {"File", "Host", "Status"};
constexpr const char* kDownloadTitles[] = {"File", "Size", "Status", "Location"};
constexpr const char* kQueueTitles[] = {"File", "Size", "Location"};

// The panes draw these columns in their own way.
static_assert(DownloadsCommands::kSizeColumn == static_cast<int>(DownloadColumn::Size));
static_assert(DownloadsCommands::kStatusColumn == static_cast<int>(DownloadColumn::Status));
static_assert(DownloadsCommands::kQueueSizeColumn == static_cast<int>(QueueColumn::Size));
static_assert(SearchCommands::kResultSizeColumn == Search::kSizeColumn);
static_assert(UploadsCommands::kStatusColumn == static_cast<int>(UploadColumn::Status));

template <size_t N>
void addColumns(RowTable& table, const char* const (&titles)[N],
                const std::array<IntSetting, N>& widths, SettingsStore& settings) {
    for (size_t c = 0; c < N; ++c) table.addColumn(titles[c], settings.get(widths[c]));
}

template <size_t N>
void storeWidths(const RowTable& table, const std::array<IntSetting, N>& widths,
                 SettingsStore& settings) {
    for (size_t c = 0; c < N; ++c) {
        settings.set(widths[c], table.columnWidthShare(static_cast<int>(c)));
    }
}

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
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + ".net";
}

Node::Node(NodeOptions options, EventLoop& loop, const Clock& clock)
    : options_(std::move(options)), loop_(loop), clock_(clock) {
    if (options_.executablePath.empty()) options_.executablePath = paths::executablePath();
    if (options_.executablePath.empty()) options_.executablePath = "skarvion";
    paths::ensureDirectory(options_.profileDirectory);
    removeStaleTemporaries();
    hostFilePath_ = paths::join(options_.profileDirectory, hostFileName(options_.executablePath));
    defaultDownloadDirectory_ = paths::downloadDirectory();

    // Start-up, in its fixed order. POSIX sockets need no library start.
    readiness_ = std::make_unique<SocketReadiness>();
    readyPump_ = std::make_unique<ReadyPump>();
    settings_ = std::make_unique<SettingsStore>(
        paths::join(options_.profileDirectory, settingsFileName(options_.executablePath)),
        kSection);
    loadClientId();

    std::string extensions = settings_->get(setting::kExtensions);
    std::string directories = settings_->get(setting::kSharedDirectories);
    shares_ = std::make_unique<ShareIndex>(directories, extensions, clock_);
    resolver_ = std::make_unique<ResolverCache>(clock_);
    network_ = std::make_unique<PeerNetwork>(
        [this](const Message& message, PeerNetwork& network, BufferedSocket& socket) {
            dispatch_->handleMessage(message, network, socket);
        },
        stats_, clock_, random_);
    network_->setReadiness(readiness_.get());

    // The search monitor's settings: the answer to searches reads them from the start.
    runtime_.searchMonitor = settings_->get(setting::kSearchMonitor) != 0;
    runtime_.searchMonitorCount = settings_->get(setting::kSearchMonitorCount);

    hostCatcher_ =
        std::make_unique<HostCatcher>(tables_.hostCatcher, tables_.connections, hostFilePath_);
    dispatch_ = std::make_unique<MessageDispatch>(MessageDispatch::Parts{
        stats_, clock_, clientId_, runtime_, *shares_, listener_, *hostCatcher_, tables_.monitor,
        *this, [this] { return localAddresses(); },
        [this](const GiveRequestRecord& request) {
            // A holder this node is asked to connect out to; the connection is classified like
            // any other once it has sent its GIV line and the peer its request.
            if (auto socket = giveRequests_->answer(request, localAddresses())) {
                incoming_->addIncoming(std::move(socket));
            }
        },
        [this](const Message& reply) { search_->takeReply(reply); }});
    dialRetries_ = std::make_unique<DialRetries>(clock_);
    outgoing_ = std::make_unique<OutgoingHandshakes>(tables_.connections, *network_, *resolver_,
                                                     stats_, clock_, *this);
    outgoing_->setDialOutcome(
        [this](const DialOrigin& origin, bool answered) { dialEnded(origin, answered); });
    incoming_ = std::make_unique<IncomingConnections>(tables_.connections, *network_, stats_,
                                                      clock_, *this);
    outgoing_->setReadiness(readiness_.get());
    incoming_->setReadiness(readiness_.get());
    uploads_ = std::make_unique<Uploads>(tables_.uploads, *shares_, clock_, stats_, *this);
    uploads_->setReadyPump(readyPump_.get());
    giveRequests_ = std::make_unique<GiveRequests>(
        clientId_, *shares_, resolver_.get(),
        [this](const BufferedSocket* socket) { return incoming_->contains(socket); });
    downloadsNetwork_ = std::make_unique<OverlayDownloadsNetwork>(*network_, runtime_, listener_);
    downloads_ = std::make_unique<Downloads>(tables_.downloads, tables_.queue, *downloadsNetwork_,
                                             resolver_.get(), stats_, *this, clock_);
    downloads_->setEndHandler([this](const DownloadEnd& end) {
        if (observer_) observer_->downloadEnded(end.fileName, end.status, end.complete);
    });
    downloads_->setReadyPump(readyPump_.get());
    search_ = std::make_unique<Search>(tables_.results, *network_);
    searchMonitor_ = std::make_unique<SearchMonitor>(tables_.monitor, runtime_);
    incoming_->setUploadHandoff(
        [this](std::unique_ptr<BufferedSocket> socket, const std::string& firstLine) {
            uploads_->startUpload(std::move(socket), firstLine);
        });
    incoming_->setGiveHandoff(
        [this](std::unique_ptr<BufferedSocket> socket, const std::string& firstLine) {
            downloads_->acceptGiveConnection(std::move(socket), firstLine);
        });

    // What the panes shown at start-up once set going, in the same order, so that a node
    // without a window reads, stores and writes exactly what a node with one does.
    startNetwork();
    startTransfers();
    startSearch();
    startConfiguration();
    // The monitor: its column, and its count stored again as its field does.
    tables_.monitor.addColumn("Search", 100000);
    setSearchMonitorCount(runtime_.searchMonitorCount);
    // The download directory as the configuration pane first read it.
    downloads_->setDownloadDirectory(downloadDirectory());
    int stored = settings_->get(setting::kSelectedPane);
    setSelectedPane(stored < 0 || stored > 5 ? 0 : stored);

    showStatus();
    tickTimer_ = loop_.startTimer(kTickMs, [this] { tick(); });
    if (readyPump_->isOpen()) {
        readyWatch_ = loop_.watchReadable(readyPump_->descriptor(), [this] { readyPump_->run(); });
    }
    // Where the loop can say when the sockets' set became readable, an idle tick need not
    // ask the set itself.
    if (readiness_->isOpen()) {
        readinessWatch_ = loop_.watchReadableOnce(readiness_->descriptor(),
                                                  [this] { readiness_->signal(); });
        if (readinessWatch_ != 0) {
            readiness_->askOnlyWhenSignalled([this] { loop_.rearm(readinessWatch_); });
        }
    }
}

void Node::startNetwork() {
    for (size_t c = 0; c < setting::kConnectionWidths.size(); ++c) {
        tables_.connections.addColumn(kConnectionTitles[c],
                                      settings_->get(setting::kConnectionWidths[c]));
    }
    tables_.hostCatcher.addColumn("Host", 100000);
    network_->setConnectionsTable(&tables_.connections);
    // The target is stored again at every start, as showing it in its field does.
    setKeepUpTarget(settings_->get(setting::kKeepUp));
    hostCatcher_->loadHostFile();
}

void Node::startTransfers() {
    uploads_->setAutoClear(settings_->get(setting::kAutoClearUploads) != 0);
    addColumns(tables_.uploads, kUploadTitles, setting::kUploadWidths, *settings_);
    downloads_->setAutoClear(settings_->get(setting::kAutoClearDownloads) != 0);
    setMaxDownloads(settings_->get(setting::kMaxDownloads));
    addColumns(tables_.downloads, kDownloadTitles, setting::kDownloadWidths, *settings_);
    addColumns(tables_.queue, kQueueTitles, setting::kQueueWidths, *settings_);
}

void Node::startSearch() {
    setSearchMinimumSpeed(settings_->get(setting::kSearchMinimumSpeed));
    std::array<int, Search::kColumnCount> shares{};
    for (size_t c = 0; c < shares.size(); ++c)
        shares[c] = settings_->get(setting::kResultWidths[c]);
    search_->addColumns(shares);
    search_->setSortState(settings_->get(setting::kResultsSortColumn),
                          settings_->get(setting::kResultsSortDirection));
}

void Node::startConfiguration() {
    runtime_.forceIp = settings_->get(setting::kForceIp) != 0;
    runtime_.forcedAddress = static_cast<uint32_t>(settings_->get(setting::kForcedAddress));
    // Values shown in edit fields are stored again at every start.
    if (runtime_.forcedAddress != RuntimeSettings::kNoAddress) {
        setForcedAddressText(forcedAddressText());
    }
    reopenListener();
    setConnectionSpeed(settings_->get(setting::kConnectionSpeed));
    setPort(settings_->get(setting::kPort));
    setResultsLimit(settings_->get(setting::kResultsLimit));
    settings_->get(setting::kDownloadDirectory, defaultDownloadDirectory_);
    setSharedDirectories(std::string(settings_->get(setting::kSharedDirectories)));
    setExtensions(std::string(settings_->get(setting::kExtensions)));
    runtime_.throttle = settings_->get(setting::kThrottle) != 0;
    uploads_->setThrottle(runtime_.throttle);
}

Node::~Node() {
    shutDown();
}

bool Node::shutDown() {
    close();
    if (shutDown_) return !saveFailed_;
    shutDown_ = true;
    // The rest of shutdown, in its fixed order.
    network_.reset();  // every link closed abruptly
    listener_.reset();
    resolver_.reset();  // waits for a resolution under way
    {
        // The one moment at which changed settings reach the file.
        SpareDescriptor::Lend lend(spare_);
        if (!settings_->flush()) {
            saveFailed_ = true;
            report("could not save the settings file " + settings_->filePath() + ": " +
                   std::strerror(errno));
        }
    }
    settings_.reset();
    downloads_.reset();  // each transfer closes its file and its connection
    uploads_->clear();
    shares_.reset();
    incoming_->clear();
    outgoing_->clear();
    return !saveFailed_;
}

void Node::report(const std::string& text) const {
    if (options_.report) options_.report(text);
}

void Node::removeStaleTemporaries() const {
    const std::string& executable = options_.executablePath;
    for (const std::string& name : {settingsFileName(executable), hostFileName(executable)}) {
        fileio::removeStaleTemporaries(options_.profileDirectory, name, kStaleTemporarySeconds);
    }
}

const std::string& Node::settingsFilePath() const {
    return settings_->filePath();
}

void Node::loadClientId() {
    std::string stored = settings_->get(setting::kClientId);
    if (stored.size() > 32) stored.resize(32);
    if (idFromHex(stored, clientId_) != 0) {
        newMessageId(clientId_, random_);
        settings_->set(setting::kClientId, idToHex(clientId_));
    }
}

SKARVION_HOT void Node::tick() {
    // The steps, in their fixed order. Each finishes its work for this tick before the next
    // begins, and none waits on the network. One question to the system first tells every
    // step which of its connections have something to do.
    //
    // A step with nothing to work on is not called: each test below is the step's own first
    // one (keep-up and accept make theirs inline). An idle node wakes fifty times a second
    // with its caches gone cold, and every function it enters then costs more than all its
    // instructions.
    readiness_->poll();
    if (shares_->isScanning()) scanStep();
    keepUp(runtime_.keepUpTarget, network_->linkCount(), *hostCatcher_, tables_.connections,
           *outgoing_, *dialRetries_, random_);
    pingForMoreHosts();
    if (outgoing_->pendingCount() != 0) outgoing_->pumpPending();
    incoming_->acceptIncoming(listener_.get());
    if (incoming_->count() != 0) incoming_->classifyIncoming();
    if (!uploads_->active().empty()) uploads_->stepUploads();
    if (downloads_->hasWork()) downloads_->step();
    // What the transfers' connections wait on now that their steps have run.
    if (readyPump_->memberCount() != 0) readyPump_->settleAll();
    network_->pump();
}

void Node::dialEnded(const DialOrigin& origin, bool answered) {
    noteDialEnd(origin, answered, *dialRetries_, *hostCatcher_);
    if (answered) return;
    // Hosts the user has removed from the catcher since are forgotten now and then.
    if (dialRetries_->size() > static_cast<size_t>(hostCatcher_->hostCount()) + 64) {
        dialRetries_->keepOnly(tables_.hostCatcher);
    }
}

SKARVION_HOT void Node::pingForMoreHosts() {
    const int links = network_->linkCount();
    // An idle node with no links reads no clock for this on every tick.
    if (!linksWantMoreHosts(runtime_.keepUpTarget, links)) return;
    if (wantsMoreHosts(runtime_.keepUpTarget, links, pinged_, clock_.tickCount() - lastPingTick_)) {
        startPing();
    }
}

void Node::announceSettingsChanged() {
    if (observer_) observer_->settingsChanged();
}

void Node::scanStep() {
    int count = shares_->scanStep(kScanBudgetMs);
    if (count != -1 && observer_) observer_->filesScanned(count);
}

void Node::storeColumnWidths() {
    storeWidths(tables_.connections, setting::kConnectionWidths, *settings_);
    storeWidths(tables_.uploads, setting::kUploadWidths, *settings_);
    storeWidths(tables_.downloads, setting::kDownloadWidths, *settings_);
    storeWidths(tables_.queue, setting::kQueueWidths, *settings_);
    storeWidths(tables_.results, setting::kResultWidths, *settings_);
    settings_->set(setting::kResultsSortColumn, search_->sortColumn());
    settings_->set(setting::kResultsSortDirection, search_->sortDirection());
}

void Node::close() {
    if (closed_) return;
    closed_ = true;
    // What the node keeps, while a window still shows the tables (so the widths are the
    // user's). With every descriptor taken by connections, the spare one writes the file.
    {
        SpareDescriptor::Lend lend(spare_);
        if (!hostCatcher_->saveHostFile()) {
            saveFailed_ = true;
            report("could not save the host file " + hostFilePath_ + ": " + std::strerror(errno));
        }
    }
    storeColumnWidths();
    if (observer_) observer_->closing();
    loop_.stopTimer(tickTimer_);
    tickTimer_ = 0;
    if (readyWatch_ != 0) loop_.unwatch(readyWatch_);
    readyWatch_ = 0;
    if (readinessWatch_ != 0) loop_.unwatch(readinessWatch_);
    readinessWatch_ = 0;
    loop_.quit(0);
}

void Node::postClose() {
    post([this] { close(); });
}

void Node::post(std::function<void()> work) {
    std::weak_ptr<bool> alive = alive_;
    loop_.post([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

LocalAddresses Node::localAddresses() const {
    LocalAddresses local;
    for (int i = 0; i < network_->linkCount(); ++i) {
        if (BufferedSocket* socket = network_->link(i).socket()) {
            local.linkAddresses.push_back(socket->localAddress());
        }
    }
    local.forced = runtime_.forceIp;
    local.forcedAddress = runtime_.forcedAddress;
    return local;
}

void Node::startPing() {
    pinged_ = true;
    lastPingTick_ = clock_.tickCount();
    stats_.resetPing(clock_.tickCount());
    showStatus();
    Message ping = makeMessage(kPing);
    network_->sendMessage(ping, PeerNetwork::kMaxTtl);
    stats_.pingId = ping.id;
}

void Node::postPing() {
    post([this] { startPing(); });
}

StatusCounts Node::statusCounts() const {
    StatusCounts counts;
    counts.links = network_ ? network_->linkCount() : 0;
    counts.routeErrors = network_ ? network_->routeErrors() : 0;
    counts.uploads = uploads_ ? uploads_->count() : 0;
    counts.downloads = downloads_ ? downloads_->activeCount() : 0;
    return counts;
}

void Node::showStatus() {
    statusText_ = formatStatusReport(stats_, statusCounts());
    if (observer_) observer_->statusChanged(statusText_);
}

void Node::setSelectedPane(int paneIndex) {
    selectedPane_ = paneIndex;
    settings_->set(setting::kSelectedPane, paneIndex);
}

}  // namespace skarvion
