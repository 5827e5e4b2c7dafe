#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object_table.h"
#include "core/row_table.h"
#include "overlay/host_catcher.h"
#include "transfer/download_columns.h"
#include "transfer/download_transfer.h"

namespace skarvion {

class BufferedSocket;
class Clock;
class NodeEvents;
class ReadyPump;
class ResolverCache;
struct Message;
struct NetStats;

// What the download manager needs of the rest of the node to dial holders and to ask one it
// cannot reach for a give connection.
class DownloadsNetwork {
public:
    virtual ~DownloadsNetwork() = default;
    // The port this node listens on; 0 when it does not listen.
    virtual uint16_t listeningPort() const = 0;
    // This node's own addresses, for the filter of private addresses.
    virtual LocalAddresses localAddresses() const = 0;
    // The address a GiveRequest names for this node (network byte order): the forced one when
    // it is set, else the local address of the first overlay link, else 0.
    virtual uint32_t ownAddress() const = 0;
    // Originates a request on every link (the router's sendMessage).
    virtual void sendMessage(Message& message, int ttl) = 0;
};

// Every download of the node: the queue of downloads waiting to start, the running
// transfers, and the rows of both tables. The node calls step() once per tick (after the
// uploads, before the router's pump), hands it the give connections its classification finds,
// and forwards the downloads pane's commands to it.
//
// A downloads row's user pointer tells its state: the running transfer; none once it has
// finished (its Status is the outcome); or kWaitingForGive while a give request is out.
//
// One local file, one writer: a download holds its local file from its start until its row
// has finished, also while it waits for a give connection (that connection may come at any
// moment and starts writing at once). A queued download whose file is held stays in the queue
// until the holder finishes, and the queue goes on with the entries after it.
// A download that has ended, with the row's last status.
struct DownloadEnd {
    std::string fileName;
    std::string status;
    bool complete = false;  // "Complete"; any other end is a failure
};

class Downloads {
public:
    static constexpr RowTable::UserPointer kWaitingForGive = 1;
    static constexpr int kGiveTtl = 8;
    static constexpr size_t kMaxFileText = 259;
    static constexpr size_t kMaxSizeText = 63;
    static constexpr size_t kMaxLocationText = 511;

    Downloads(RowTable& downloadsTable, RowTable& queueTable, DownloadsNetwork& network,
              ResolverCache* resolver, NetStats& stats, NodeEvents& events, const Clock& clock);
    // Destroys every transfer still running (shutdown); the rows stay as they are.
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // The values the node keeps equal to their settings.
    void setMaxDownloads(int32_t maximum) { maxDownloads_ = maximum; }
    int32_t maxDownloads() const { return maxDownloads_; }
    void setAutoClear(bool autoClear) { autoClear_ = autoClear; }
    bool autoClear() const { return autoClear_; }
    void setDownloadDirectory(std::string directory) { directory_ = std::move(directory); }
    const std::string& downloadDirectory() const { return directory_; }
    // Hears of every transfer that ends for good (not of one that goes on to wait for a give
    // connection), once its row shows how; an auto-cleared row is gone by then.
    void setEndHandler(std::function<void(const DownloadEnd&)> onEnded) {
        onEnded_ = std::move(onEnded);
    }
    // Where downloads are also stepped whenever their connection is ready (none: by the tick
    // alone); applies to downloads started afterwards.
    void setReadyPump(ReadyPump* readyPump) { readyPump_ = readyPump; }

    // Appends a queue row for a file as the search results show it.
    void queueDownload(std::string_view fileName, std::string_view sizeText,
                       std::string_view location);

    // The per-tick step: starts queued downloads while fewer than the maximum run, then pumps
    // every running transfer and retires those that ended (falling back to a give request
    // when a download could not even be requested).
    void step();

    // A connection whose first line began "GIV ": 0 when it matched a row waiting for it and
    // now carries that download, 1 when it was dropped.
    int acceptGiveConnection(std::unique_ptr<BufferedSocket> socket, const std::string& firstLine);

    // The downloads pane's commands.
    void abortSelected();
    void resumeSelected();
    void clearCompleted();
    void removeSelectedFromQueue();

    // Transfers running right now (the status report's current downloads).
    int activeCount() const { return static_cast<int>(active_.size()); }
    // Whether a step has anything to start or pump.
    bool hasWork() const { return !active_.empty() || queue_.rowCount() > 0; }
    int queuedCount() const { return queue_.rowCount(); }
    DownloadTransfer& transfer(int position) { return *active_[static_cast<size_t>(position)]; }

private:
    enum class RowState { Finished, Waiting, Running };

    RowState stateOf(int row) const;
    void startQueued();
    void startDownload(const std::string& fileName, const std::string& sizeText,
                       const std::string& location);
    void pumpRunning();
    void retire(DownloadTransfer& transfer);
    void giveFallback(int row);
    // The local file a download of this name writes; empty when the name is refused.
    std::string localPathOf(std::string_view fileName) const;
    bool isFileHeld(std::string_view fileName) const;
    void countDownload();

    DownloadTransfer::Table downloads_;
    RowTable& queue_;
    DownloadsNetwork& network_;
    ResolverCache* resolver_;
    NetStats& stats_;
    NodeEvents& events_;
    const Clock& clock_;
    int32_t maxDownloads_ = 4;
    bool autoClear_ = false;
    std::string directory_;
    ReadyPump* readyPump_ = nullptr;
    std::vector<std::unique_ptr<DownloadTransfer>> active_;
    std::function<void(const DownloadEnd&)> onEnded_;
};

}  // namespace skarvion
