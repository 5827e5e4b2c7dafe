/*
 * Moves entries from the queue table into running transfers, pumps those, and settles each row
 * when its transfer ends. A started entry becomes a DownloadTransfer in active_ and a row in the
 * downloads table. If that transfer ends as "Requesting", the row can wait for the holder to
 * connect here, and acceptGiveConnection then hands it a second transfer. The row's user pointer
 * carries this state throughout: zero, the waiting mark, or the running transfer's address. Ended
 * transfers are retired only inside step, so it has to be called repeatedly.
 */
#include "transfer/downloads.h"

#include "core/ascii.h"
#include "core/net_stats.h"
#include "core/node_events.h"
#include "net/buffered_socket.h"
#include "overlay/message.h"
#include "overlay/payloads.h"
#include "transfer/decimal_text.h"
#include "transfer/give_line.h"
#include "transfer/location_text.h"

namespace skarvion {

namespace {

constexpr size_t kMaxStatusText = 63;
// How much of a row the matching of a give connection reads.
constexpr size_t kMaxGiveMatchText = 399;
constexpr size_t kMaxGiveLocationText = 599;
constexpr int kLineBuffer = 512;

// Takes the line after the GIV line (normally empty) and throws it away, all of it.
void discardLine(BufferedSocket& socket) {
    char buffer[kLineBuffer];
    // A result of 0 marks the piece that reached the line end, so a line longer than the buffer is
    // taken in several reads. Without a received line end nothing is removed.
    while (socket.countLines() > 0) {
        if (socket.readLine(buffer, kLineBuffer) == 0) break;
    }
}

}  // namespace

Downloads::Downloads(RowTable& downloadsTable, RowTable& queueTable, DownloadsNetwork& network,
                     ResolverCache* resolver, NetStats& stats, NodeEvents& events,
                     const Clock& clock)
    : downloads_(downloadsTable),
      queue_(queueTable),
      network_(network),
      resolver_(resolver),
      stats_(stats),
      events_(events),
      clock_(clock) {}

Downloads::~Downloads() = default;

// Anything but zero and the waiting mark is taken for a live transfer, and abortSelected calls
// through it. The pointer must therefore be cleared before its transfer is destroyed, as retire
// does.
Downloads::RowState Downloads::stateOf(int row) const {
    const RowTable::UserPointer pointer = downloads_.rows().userPointer(row);
    if (pointer == 0) return RowState::Finished;
    if (pointer == kWaitingForGive) return RowState::Waiting;
    return RowState::Running;
}

// Appends at the end, so older entries are tried first. Duplicates and unreadable locations are
// accepted here; startQueued and startDownload deal with them.
void Downloads::queueDownload(std::string_view fileName, std::string_view sizeText,
                              std::string_view location) {
    const int row = queue_.insertRow(queue_.rowCount(), fileName);
    queue_.setCell(row, static_cast<int>(QueueColumn::Size), sizeText);
    queue_.setCell(row, static_cast<int>(QueueColumn::Location), location);
}

void Downloads::step() {
    // Started first, so that a download started in this tick is pumped in it too.
    startQueued();
    pumpRunning();
}

// Builds the path by the same steps as the DownloadTransfer constructor, so the two can be
// compared as strings: "x/a.txt" with directory "/tmp" gives "/tmp/a.txt". Empty means that no
// local file can be used.
std::string Downloads::localPathOf(std::string_view fileName) const {
    const std::string_view name = remoteFileName(fileName);
    if (!isSafeFileName(name) || directory_.empty()) return {};
    return localFilePath(directory_, name);
}

// Keeps two downloads from writing one local file, including names that differ only in their
// folder part. Waiting rows count as well, because a give connection can start their transfer at
// any time. A name without a usable path is not held: its entry starts and then fails at the first
// pump.
bool Downloads::isFileHeld(std::string_view fileName) const {
    const std::string path = localPathOf(fileName);
    if (path.empty()) return false;
    for (const auto& transfer : active_) {
        if (transfer->localPath() == path) return true;
    }
    for (int row = 0; row < downloads_.rowCount(); ++row) {
        if (stateOf(row) == RowState::Waiting &&
            localPathOf(downloads_.cellText(row, DownloadColumn::File, kMaxFileText)) == path) {
            return true;
        }
    }
    return false;
}

// A held entry is stepped over and stays queued for a later tick, so it does not block those
// behind it. The limit is tested again for each entry, because startDownload adds to active_.
void Downloads::startQueued() {
    int row = 0;
    while (row < queue_.rowCount() && activeCount() < maxDownloads_) {
        std::string fileName =
            queue_.cellText(row, static_cast<int>(QueueColumn::File), kMaxFileText);
        if (isFileHeld(fileName)) {
            ++row;
            continue;
        }
        std::string sizeText =
            queue_.cellText(row, static_cast<int>(QueueColumn::Size), kMaxSizeText);
        std::string location =
            queue_.cellText(row, static_cast<int>(QueueColumn::Location), kMaxLocationText);
        // The texts were copied out beforehand because the row disappears here. The next entry
        // moves into this row number, so row is not advanced.
        queue_.deleteRow(row);
        startDownload(fileName, sizeText, location);
    }
}

void Downloads::startDownload(const std::string& fileName, const std::string& sizeText,
                              const std::string& location) {
    LocationText parsed;
    // Without a file index there is nothing to ask for: the entry has left the queue already.
    if (parseLocation(location, parsed) != 0) return;

    std::string host = parsed.host;
    // A holder this node cannot reach directly can still connect here: its connection fails
    // at the first pump and the download goes straight to the give fallback.
    if (network_.listeningPort() != 0 && isReachableAddress(host, network_.localAddresses()) == 0) {
        host.clear();
    }
    // A port no connection can be made to takes the same way.
    if (parsed.port < 1 || parsed.port > 65535) host.clear();

    const std::string requestPath = "/get/" + std::to_string(parsed.fileIndex) + "/" + fileName;
    // The cast would turn port 70000 into 4464, which is why the host has been emptied for such
    // ports before this point.
    auto socket =
        std::make_unique<BufferedSocket>(host, static_cast<uint16_t>(parsed.port), resolver_);
    countDownload();
    auto transfer = std::make_unique<DownloadTransfer>(std::move(socket), requestPath, directory_,
                                                       downloads_.rows(), clock_);
    transfer->pumpWhenReady(readyPump_);
    // Taken before the move, which leaves transfer null. The address stays valid when active_
    // grows or shrinks, since only the owning pointers move.
    DownloadTransfer* running = transfer.get();
    active_.push_back(std::move(transfer));

    // Row 0 puts the newest download on top and shifts the others down, so row numbers must not be
    // kept across a start.
    const int row = downloads_.insertRow(0, fileName, running);
    downloads_.setCell(row, DownloadColumn::Size, sizeText);
    downloads_.setCell(row, DownloadColumn::Status, download_status::kConnecting);
    downloads_.setCell(row, DownloadColumn::Location, location);
    // After the transfer joined the list, so that the report counts it.
    events_.showStatus();
}

void Downloads::pumpRunning() {
    for (size_t i = 0; i < active_.size();) {
        const PumpResult result = active_[i]->pump(-1);
        if (result != PumpResult::Failed && result != PumpResult::Closed) {
            ++i;
            continue;
        }
        // Taken out of the list first but kept alive through retire, which finds the row by this
        // address and clears it. After the erase the next transfer sits at index i, so i stays.
        std::unique_ptr<DownloadTransfer> ended = std::move(active_[i]);
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(i));
        retire(*ended);
        ended.reset();
        events_.showStatus();
    }
}

// Reads the outcome from the Status cell, which the transfer wrote in its last pump. If the row
// has been deleted, there is nothing to settle and no end is reported.
void Downloads::retire(DownloadTransfer& transfer) {
    const int row = downloads_.rowOf(&transfer);
    if (row < 0) return;
    const std::string status = downloads_.cellText(row, DownloadColumn::Status, kMaxStatusText);
    // From here the row counts as Finished unless giveFallback marks it as waiting, which is what
    // the state test below tells apart.
    downloads_.rows().setUserPointer(row, 0);
    // A transfer ends as "Requesting" when its connection never came up or the status line was
    // refused, provided it had no failure of its own.
    if (equalsIgnoringCase(status, download_status::kRequesting)) giveFallback(row);
    // A row that waits for a give connection has not ended yet.
    if (stateOf(row) != RowState::Finished) return;
    DownloadEnd end;
    end.fileName = downloads_.cellText(row, DownloadColumn::File, kMaxFileText);
    // Read again because giveFallback may have changed "Requesting" to "Error". The earlier text
    // still serves for the next line, as a "Complete" row never goes through the fallback.
    end.status = downloads_.cellText(row, DownloadColumn::Status, kMaxStatusText);
    end.complete = equalsIgnoringCase(status, download_status::kComplete);
    // Deleted before the callback runs, so onEnded_ sees the table without this row.
    if (autoClear_ && end.complete) downloads_.rows().deleteRow(row);
    if (onEnded_) onEnded_(end);
}

// Asks the holder to connect to this node's address and port, then marks the row as waiting.
// Expects a row whose pointer is already zero: with no listening port, an unreadable location, no
// client id or no payload, it is still zero at the end and the row becomes "Error".
void Downloads::giveFallback(int row) {
    const uint16_t port = network_.listeningPort();
    if (port != 0) {
        LocationText location;
        const std::string text =
            downloads_.cellText(row, DownloadColumn::Location, kMaxGiveLocationText);
        if (parseLocation(text, location) == 0 && location.hasClientId) {
            GiveRequestRecord record;
            record.clientId = location.clientId;
            record.fileIndex = location.fileIndex;
            record.address = network_.ownAddress();
            record.port = port;
            if (PayloadPtr payload = encodeGiveRequest(record)) {
                Message message = makeMessage(kGiveRequest, std::move(payload));
                network_.sendMessage(message, kGiveTtl);
                // The row keeps "Requesting" while it waits.
                downloads_.rows().setUserPointer(row, kWaitingForGive);
            }
        }
    }
    if (stateOf(row) == RowState::Finished) {
        downloads_.setCell(row, DownloadColumn::Status, download_status::kError);
    }
}

// Returns 0 when a waiting row took the connection and 1 when it was dropped. The download limit
// is not consulted, so active_ may exceed maxDownloads_; startQueued then starts nothing until it
// falls below again.
int Downloads::acceptGiveConnection(std::unique_ptr<BufferedSocket> socket,
                                    const std::string& firstLine) {
    discardLine(*socket);
    GiveLine give;
    // To drop is to close the connection: nothing is shown and nothing is sent.
    if (parseGiveLine(firstLine, give) != 0) return 1;

    int match = -1;
    for (int row = 0; row < downloads_.rowCount(); ++row) {
        const std::string location =
            downloads_.cellText(row, DownloadColumn::Location, kMaxGiveMatchText);
        const std::optional<std::string_view> key = giveKeyOf(location);
        if (!key || *key != give.key) continue;
        if (downloads_.cellText(row, DownloadColumn::File, kMaxGiveMatchText) != give.fileName) {
            continue;
        }
        // Rows that are finished or running can carry the same key and name, so the search goes on
        // past them to the first waiting one.
        if (stateOf(row) == RowState::Waiting) {
            match = row;
            break;
        }
    }
    if (match < 0) return 1;

    // The request needs only the number at the start of the key: one that begins with 37 and then
    // a non-digit gives "/get/37/" and the name.
    const std::string requestPath =
        "/get/" + std::to_string(leadingNumber(give.key)) + "/" + give.fileName;
    countDownload();
    auto transfer = std::make_unique<DownloadTransfer>(std::move(socket), requestPath, directory_,
                                                       downloads_.rows(), clock_);
    transfer->pumpWhenReady(readyPump_);
    DownloadTransfer* running = transfer.get();
    active_.push_back(std::move(transfer));
    downloads_.setCell(match, DownloadColumn::Status, download_status::kConnectingGive);
    // Replaces the waiting mark with the transfer's address. The row becomes Running, so a second
    // connection with the same line cannot match it.
    downloads_.setObject(match, running);
    events_.showStatus();
    return 0;
}

void Downloads::abortSelected() {
    for (int row = 0; row < downloads_.rowCount();) {
        if (!downloads_.rows().isSelected(row)) {
            ++row;
            continue;
        }
        switch (stateOf(row)) {
            case RowState::Finished:
                break;
            case RowState::Waiting:
                // The continue belongs to the for loop and skips the increment, because the next
                // row has moved into this position.
                if (autoClear_) {
                    downloads_.rows().deleteRow(row);
                    continue;
                }
                // Zero makes the row Finished, so a give connection that arrives later finds no
                // match.
                downloads_.rows().setUserPointer(row, 0);
                downloads_.setCell(row, DownloadColumn::Status, download_status::kError);
                break;
            case RowState::Running:
                // The transfer ends in the step with its own final status.
                downloads_.objectAt(row)->abort();
                break;
        }
        ++row;
    }
}

// Takes finished rows whatever their status text, and leaves running and waiting ones alone. The
// texts are read before the row is deleted, and the entry joins the end of the queue, so several
// selected rows keep their order there.
void Downloads::resumeSelected() {
    for (int row = 0; row < downloads_.rowCount();) {
        if (!downloads_.rows().isSelected(row) || stateOf(row) != RowState::Finished) {
            ++row;
            continue;
        }
        const std::string fileName = downloads_.cellText(row, DownloadColumn::File, kMaxFileText);
        const std::string sizeText = downloads_.cellText(row, DownloadColumn::Size, kMaxSizeText);
        const std::string location =
            downloads_.cellText(row, DownloadColumn::Location, kMaxLocationText);
        downloads_.rows().deleteRow(row);
        // The new download finds the partial file and resumes it by itself.
        queueDownload(fileName, sizeText, location);
    }
}

// Goes by row state, not by status text, so rows that ended in "Error" are removed along with the
// complete ones.
void Downloads::clearCompleted() {
    for (int row = 0; row < downloads_.rowCount();) {
        if (stateOf(row) == RowState::Finished) {
            downloads_.rows().deleteRow(row);
        } else {
            ++row;
        }
    }
}

// Queue entries have no transfer behind them, so deleting the row is enough. The index advances
// only past rows that stay.
void Downloads::removeSelectedFromQueue() {
    for (int row = 0; row < queue_.rowCount();) {
        if (queue_.isSelected(row)) {
            queue_.deleteRow(row);
        } else {
            ++row;
        }
    }
}

// Runs once for each transfer created, so a download that falls back to a give connection is
// counted twice. The addition is unsigned because signed overflow is undefined.
void Downloads::countDownload() {
    // The counter may wrap over a very long run; that is what it does, not a fault.
    stats_.totalDownloads = static_cast<int32_t>(static_cast<uint32_t>(stats_.totalDownloads) + 1u);
}

}  // namespace skarvion
