#include "transfer/uploads.h"

#include <algorithm>

#include "core/net_stats.h"
#include "core/node_events.h"
#include "core/row_table.h"
#include "net/buffered_socket.h"
#include "net/socket_api.h"

namespace skarvion {

Uploads::Uploads(RowTable& uploadsTable, const ShareIndex& shares, const Clock& clock,
                 NetStats& stats, NodeEvents& events, bool autoClear)
    : table_(uploadsTable),
      shares_(shares),
      clock_(clock),
      stats_(stats),
      events_(events),
      autoClear_(autoClear) {}

Uploads::~Uploads() {
    clear();
}

void Uploads::clear() {
    // No row may go on naming a transfer that is gone.
    for (const auto& transfer : active_) {
        const int row = table_.rowOf(transfer.get());
        if (row >= 0) table_.setObject(row, nullptr);
    }
    active_.clear();
}

void Uploads::startUpload(std::unique_ptr<BufferedSocket> socket, const std::string& firstLine) {
    // The total is a 32-bit counter that wraps over a very long run rather than overflowing.
    stats_.totalUploads = static_cast<int32_t>(static_cast<uint32_t>(stats_.totalUploads) + 1u);
    events_.showStatus();

    const uint32_t remote = socket->remoteAddress();
    const std::string host = remote == net::kNoAddress ? "?" : net::formatDottedAddress(remote);
    active_.push_back(std::make_unique<UploadTransfer>(std::move(socket), firstLine, shares_,
                                                       clock_, table_.rows()));
    UploadTransfer* transfer = active_.back().get();
    transfer->setPace(throttle_, readyPump_);
    // A request that named no file is served and retired like the others, but not shown.
    if (transfer->name().empty()) return;
    const int row = table_.insertRow(0, transfer->name(), transfer);
    table_.setCell(row, UploadColumn::Host, host);
    table_.setCell(row, UploadColumn::Status, "Connecting");
}

void Uploads::stepUploads() {
    // Each from first to last; a retired entry leaves at once (so that the status report it
    // refreshes counts it no more) and the one moving up is stepped next.
    for (size_t i = 0; i < active_.size();) {
        UploadTransfer* transfer = active_[i].get();
        const PumpResult result = transfer->pump();
        if (result != PumpResult::Failed && result != PumpResult::Closed) {
            ++i;
            continue;
        }
        const int row = table_.rowOf(transfer);
        if (row >= 0) {
            if (autoClear_) {
                table_.rows().deleteRow(row);
            } else {
                table_.setObject(row, nullptr);
            }
        }
        active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(i));
        events_.showStatus();
    }
}

void Uploads::setThrottle(bool on) {
    throttle_ = on;
    for (const auto& transfer : active_) transfer->setPace(throttle_, readyPump_);
}

void Uploads::setReadyPump(ReadyPump* readyPump) {
    readyPump_ = readyPump;
    for (const auto& transfer : active_) transfer->setPace(throttle_, readyPump_);
}

bool Uploads::isActive(const UploadTransfer* transfer) const {
    return std::any_of(active_.begin(), active_.end(),
                       [transfer](const auto& entry) { return entry.get() == transfer; });
}

void Uploads::killSelected() {
    for (int row = 0; row < table_.rowCount(); ++row) {
        if (!table_.rows().isSelected(row)) continue;
        UploadTransfer* transfer = table_.objectAt(row);
        // Only a pointer that names a running upload is followed.
        if (transfer && isActive(transfer)) transfer->connection().closeWhenSent();
    }
}

void Uploads::clearCompleted() {
    for (int row = table_.rowCount(); row-- > 0;) {
        if (table_.objectAt(row) == nullptr) table_.rows().deleteRow(row);
    }
}

}  // namespace skarvion
