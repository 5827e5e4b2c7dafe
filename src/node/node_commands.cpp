// The commands a user gives, as the panes (and any other front end) call them.
#include <algorithm>

#include "core/ascii.h"
#include "core/paths.h"
#include "core/settings_store.h"
#include "net/buffered_socket.h"
#include "net/socket_api.h"
#include "node/node.h"
#include "node/node_observer.h"
#include "node/reopen_listener.h"
#include "overlay/connections_table.h"
#include "overlay/host_catcher.h"
#include "peers/host_text.h"
#include "peers/outgoing_handshakes.h"
#include "search/playlist.h"
#include "search/search.h"
#include "share/search_monitor.h"
#include "share/share_index.h"
#include "transfer/downloads.h"
#include "transfer/uploads.h"

namespace skarvion {

namespace {

// Longer host text is shortened to this length before it is parsed, not refused.
constexpr size_t kMaxAddedHost = 510;

// Takes the first n bytes and returns shorter text whole, since substr limits the count to what is
// there. The cut goes by bytes, so it can fall in the middle of a multi-byte character or of a
// path in a list.
std::string cut(std::string_view text, size_t n) {
    return std::string(text.substr(0, n));
}

// The stream addresses of the selected rows of a table with a file name and a location
// column, one line each: what "Copy location" puts on the clipboard. No line break follows
// the last, so that a single address pasted into a terminal does not run there at once.
std::string locationsOfSelected(const RowTable& table, int fileColumn, int locationColumn) {
    std::vector<StreamEntry> entries;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (!table.isSelected(row)) continue;
        entries.push_back({table.cellText(row, fileColumn, Downloads::kMaxFileText),
                           table.cellText(row, locationColumn, Downloads::kMaxLocationText)});
    }
    std::string text = buildPlaylist(entries).text;
    // Takes off one line break at most. The empty test has to come first, because back() on an
    // empty string is undefined; with no row selected there may be no text at all.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

// Answers 0 while there is no downloads object. The other download commands here use downloads_
// unchecked, so they may be called only once it exists.
int Node::runningDownloads() {
    return downloads_ ? downloads_->activeCount() : 0;
}

std::optional<ui::WindowPlacement> Node::windowPlacement() {
    ui::WindowPlacement placement{
        settings_->get(setting::kWindowLeft), settings_->get(setting::kWindowTop),
        settings_->get(setting::kWindowWidth), settings_->get(setting::kWindowHeight)};
    // A width or height of zero or less counts as no stored placement. The position is not tested,
    // so a window 800 by 600 at x = -1200, as on a screen left of the main one, is still returned.
    if (placement.width <= 0 || placement.height <= 0) return std::nullopt;
    return placement;
}

void Node::setWindowPlacement(const ui::WindowPlacement& placement) {
    settings_->set(setting::kWindowLeft, placement.x);
    settings_->set(setting::kWindowTop, placement.y);
    settings_->set(setting::kWindowWidth, placement.width);
    settings_->set(setting::kWindowHeight, placement.height);
}

int Node::paneListWidth() {
    // The setter stores the width as given, so the limit is applied on reading: a stored -5 comes
    // back as 0.
    return std::max(settings_->get(setting::kPaneListWidth), 0);
}

void Node::setPaneListWidth(int pixels) {
    settings_->set(setting::kPaneListWidth, pixels);
}

void Node::addHost(std::string_view hostText) {
    std::string text = cut(hostText, kMaxAddedHost);
    if (text.empty()) return;
    HostText parsed = parseHostText(text);
    // Text without a port is dropped silently, with no dial attempt and nothing reported to the
    // caller.
    if (parsed.namesNoPort()) return;
    outgoing_->startOutgoing(parsed.host, parsed.port);
}

void Node::connectSelectedHosts() {
    RowTable& catcher = tables_.hostCatcher;
    // The index moves on only past rows that stay, because removing a row brings the next one to
    // the same index. With rows 1 and 2 of four selected, removing row 1 puts the old row 2 at
    // index 1, where the next pass finds it. A plain ++row would skip it.
    for (int row = 0; row < catcher.rowCount();) {
        if (!catcher.isSelected(row)) {
            ++row;
            continue;
        }
        std::string text = catcher.cellText(row, 0, HostCatcher::kMaxLine);
        // The text and the learned flag must both be read before removeRow, since afterwards this
        // index stands for another row. The origin takes a copy of the text, which leaves the
        // original for parseHostText below.
        DialOrigin origin{text, hostCatcher_->isLearned(row)};
        hostCatcher_->removeRow(row);
        HostText parsed = parseHostText(text);
        outgoing_->startOutgoing(parsed.host, parsed.port, std::move(origin));
    }
}

void Node::removeSelectedConnections() {
    ConnectionsTable connections(tables_.connections);
    for (int row = 0; row < connections.rowCount();) {
        if (!connections.rows().isSelected(row)) {
            ++row;
            continue;
        }
        // A row can have no socket, once a failed handshake has let go of it; such a row is just
        // deleted. The socket has to be fetched before deleteRow, which ends the link between this
        // index and the connection.
        if (BufferedSocket* socket = connections.objectAt(row)) socket->closeWhenSent();
        connections.rows().deleteRow(row);
    }
}

void Node::removeSelectedHosts() {
    RowTable& catcher = tables_.hostCatcher;
    for (int row = 0; row < catcher.rowCount();) {
        if (catcher.isSelected(row)) {
            hostCatcher_->removeRow(row);
        } else {
            ++row;
        }
    }
}

void Node::clearHosts() {
    hostCatcher_->clear();
}

// Like several setters below, this writes the value twice: to runtime_ for the running node and to
// the settings for keeping. Writing only one would leave the two disagreeing.
void Node::setKeepUpTarget(int target) {
    runtime_.keepUpTarget = target;
    settings_->set(setting::kKeepUp, target);
}

std::string Node::downloadDirectory() {
    return settings_->get(setting::kDownloadDirectory, defaultDownloadDirectory_);
}

// Both copies have to change together: downloadDirectory() answers from the settings, while the
// commands on selected downloads ask downloads_ for its directory.
void Node::setDownloadDirectory(std::string_view directory) {
    settings_->set(setting::kDownloadDirectory, directory);
    downloads_->setDownloadDirectory(std::string(directory));
}

std::string Node::sharedDirectories() {
    return settings_->get(setting::kSharedDirectories);
}

// Only stores the list. The share index gets it when rescan() next reads the setting, unlike the
// extensions, which are passed on at once.
void Node::setSharedDirectories(std::string_view directories) {
    settings_->set(setting::kSharedDirectories, cut(directories, kMaxPathList));
}

void Node::rescan() {
    shares_->rescan(settings_->get(setting::kSharedDirectories));
}

std::string Node::extensions() {
    return settings_->get(setting::kExtensions);
}

void Node::setExtensions(std::string_view extensions) {
    // The shortened text goes to both the settings and the share index, so that the two hold the
    // same list.
    std::string text = cut(extensions, kMaxPathList);
    settings_->set(setting::kExtensions, text);
    shares_->setExtensions(text);
}

int32_t Node::port() {
    return settings_->get(setting::kPort);
}

// Only stores the number; the listener keeps its old port until reopenListener() reads the
// setting.
void Node::setPort(int32_t port) {
    settings_->set(setting::kPort, port);
}

void Node::reopenListener() {
    // The qualified name is needed, because inside this class a bare reopenListener would find the
    // member function. The label callback runs before the call returns, so listenerLabel_ is
    // already the new text when the observer is told below.
    skarvion::reopenListener(
        listener_, *settings_, [this](const std::string& label) { listenerLabel_ = label; },
        [this](const std::string& text) { report(text); }, &spare_);
    // Each reopening makes a new socket object, which has to be watched afresh. There is none when
    // the port is 0 or out of range, such as 70000; the observer still gets the label then.
    if (listener_) listener_->watchWith(readiness_.get());
    if (observer_) observer_->listenerChanged(listenerLabel_);
}

void Node::setResultsLimit(int32_t limit) {
    runtime_.resultsLimit = limit;
    settings_->set(setting::kResultsLimit, limit);
}

void Node::setConnectionSpeed(int32_t kbps) {
    runtime_.connectionSpeed = kbps;
    settings_->set(setting::kConnectionSpeed, kbps);
}

void Node::setThrottle(bool on) {
    runtime_.throttle = on;
    settings_->set(setting::kThrottle, on ? 1 : 0);
    // Uploads are told directly as well, so the switch has to reach three places: runtime_, the
    // settings and uploads_.
    uploads_->setThrottle(on);
}

void Node::setForceIp(bool on) {
    runtime_.forceIp = on;
    settings_->set(setting::kForceIp, on ? 1 : 0);
}

std::string Node::forcedAddressText() {
    // The value for no address becomes empty text, so it is not shown as if it were a real dotted
    // address.
    if (runtime_.forcedAddress == RuntimeSettings::kNoAddress) return "";
    return net::formatDottedAddress(runtime_.forcedAddress);
}

void Node::setForcedAddressText(std::string_view text) {
    runtime_.forcedAddress = net::parseDottedAddress(cut(text, 31));
    // The setting is a signed 32-bit number, so an address above 2147483647 is stored as a
    // negative one with the same bits. Code that reads it back has to cast it to unsigned again.
    settings_->set(setting::kForcedAddress, static_cast<int32_t>(runtime_.forcedAddress));
}

void Node::killSelectedUploads() {
    uploads_->killSelected();
}

void Node::clearCompletedUploads() {
    uploads_->clearCompleted();
}

bool Node::autoClearUploads() {
    return uploads_->autoClear();
}

void Node::setAutoClearUploads(bool on) {
    uploads_->setAutoClear(on);
    settings_->set(setting::kAutoClearUploads, on ? 1 : 0);
}

void Node::abortSelectedDownloads() {
    downloads_->abortSelected();
}

void Node::resumeSelectedDownloads() {
    downloads_->resumeSelected();
}

void Node::clearCompletedDownloads() {
    downloads_->clearCompleted();
}

void Node::removeSelectedFromQueue() {
    downloads_->removeSelectedFromQueue();
}

// Answers from downloads_, not from the settings, and so gives the limit that the downloads object
// holds.
int32_t Node::maxDownloads() {
    return downloads_->maxDownloads();
}

void Node::setMaxDownloads(int32_t maximum) {
    downloads_->setMaxDownloads(maximum);
    settings_->set(setting::kMaxDownloads, maximum);
}

bool Node::autoClearDownloads() {
    return downloads_->autoClear();
}

void Node::setAutoClearDownloads(bool on) {
    downloads_->setAutoClear(on);
    settings_->set(setting::kAutoClearDownloads, on ? 1 : 0);
}

// Builds paths from the table's text and the current download directory. Nothing here looks at the
// disk, so a file may have been moved or deleted since its row was completed.
std::vector<std::string> Node::selectedCompleteFiles() {
    std::vector<std::string> files;
    const RowTable& table = tables_.downloads;
    const int fileColumn = static_cast<int>(DownloadColumn::File);
    const int statusColumn = static_cast<int>(DownloadColumn::Status);
    for (int row = 0; row < table.rowCount(); ++row) {
        // A row with its user pointer set is passed over, whatever its status text says.
        if (!table.isSelected(row) || table.userPointer(row) != 0) continue;
        if (!equalsIgnoringCase(table.cellText(row, statusColumn, 63),
                                download_status::kComplete)) {
            continue;
        }
        // The name the download wrote its file under; a name it refused wrote nothing.
        std::string name = table.cellText(row, fileColumn, Downloads::kMaxFileText);
        if (!isSafeFileName(name)) continue;
        files.push_back(localFilePath(downloads_->downloadDirectory(), name));
    }
    return files;
}

// The first selected row without a user pointer decides, and empty text means there was none. The
// status is not looked at, so a row that ended in failure gives the folder too, unlike in
// selectedCompleteFiles().
std::string Node::selectedDownloadsFolder() {
    const RowTable& table = tables_.downloads;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.isSelected(row) && table.userPointer(row) == 0) {
            return downloads_->downloadDirectory();
        }
    }
    return "";
}

std::string Node::selectedDownloadLocations() {
    return locationsOfSelected(tables_.downloads, static_cast<int>(DownloadColumn::File),
                               static_cast<int>(DownloadColumn::Location));
}

std::string Node::selectedQueueLocations() {
    return locationsOfSelected(tables_.queue, static_cast<int>(QueueColumn::File),
                               static_cast<int>(QueueColumn::Location));
}

void Node::queueDownload(std::string_view fileName, std::string_view sizeText,
                         std::string_view location) {
    downloads_->queueDownload(fileName, sizeText, location);
}

SearchCommands::SearchStart Node::search(std::string_view text) {
    // The minimum speed is read for each search, so a change applies from the next one on.
    switch (search_->startSearch(text, settings_->get(setting::kSearchMinimumSpeed))) {
        case Search::StartResult::Sent:
            return SearchStart::Sent;
        case Search::StartResult::NotSent:
            return SearchStart::NotSent;
        case Search::StartResult::Empty:
            // Leaves the switch for the return below, which also gives the function a result on
            // every path.
            break;
    }
    return SearchStart::Empty;
}

int32_t Node::searchMinimumSpeed() {
    return settings_->get(setting::kSearchMinimumSpeed);
}

void Node::setSearchMinimumSpeed(int32_t kbps) {
    settings_->set(setting::kSearchMinimumSpeed, kbps);
}

void Node::sortResultsBy(int column) {
    search_->clickColumn(column);
}

// The count is of results handed to the queue. queueDownload() returns nothing, so the number does
// not tell how many were accepted.
int Node::downloadSelectedResults() {
    int queued = 0;
    for (const Search::SelectedResult& result : search_->selectedResults()) {
        queueDownload(result.name, result.size, result.location);
        ++queued;
    }
    return queued;
}

SearchCommands::Playlist Node::streamSelectedResults() {
    PlaylistFile file = search_->streamSelectedResults(paths::temporaryDirectory());
    // The written flag travels with the path, so the caller can tell whether there is a file to
    // open.
    return Playlist{file.written, file.path, file.lines};
}

std::string Node::selectedResultLocations() {
    return locationsOfSelected(tables_.results, Search::kFileColumn, Search::kLocationColumn);
}

bool Node::searchMonitor() {
    return searchMonitor_->enabled();
}

void Node::setSearchMonitor(bool on) {
    searchMonitor_->setEnabled(on);
    settings_->set(setting::kSearchMonitor, on ? 1 : 0);
}

int32_t Node::searchMonitorCount() {
    return searchMonitor_->count();
}

void Node::setSearchMonitorCount(int32_t count) {
    searchMonitor_->setCount(count);
    settings_->set(setting::kSearchMonitorCount, count);
}

std::string Node::selectedMonitorText() {
    // No selection gives empty text, which the caller cannot tell from a selected row whose text
    // is empty.
    return searchMonitor_->selectedText().value_or("");
}

}  // namespace skarvion
