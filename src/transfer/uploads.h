#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transfer/upload_transfer.h"

namespace skarvion {

class BufferedSocket;
class Clock;
class NodeEvents;
class ReadyPump;
class RowTable;
class ShareIndex;
struct NetStats;

// The uploads in progress (`activeUploads`, in the order they began, owned here), driven once
// per tick and retired when their connection has gone, and the commands of the uploads list.
// Every "GET " connection that classification hands over becomes one; those that named a file
// have a row in the uploads table (File, Host, Status) that shows it while it runs and stays,
// without its transfer, as a completed row once it has ended.
class Uploads {
public:
    // `uploadsTable` is the node's uploads list; `autoClear` whether the row of an upload that
    // ends is deleted at once (the "Auto clear completed uploads" setting).
    Uploads(RowTable& uploadsTable, const ShareIndex& shares, const Clock& clock, NetStats& stats,
            NodeEvents& events, bool autoClear = false);
    ~Uploads();
    Uploads(const Uploads&) = delete;
    Uploads& operator=(const Uploads&) = delete;

    // Takes the connection whose first line (given whole) begins with "GET ". Counts one more
    // upload in the totals and refreshes the status report.
    void startUpload(std::unique_ptr<BufferedSocket> socket, const std::string& firstLine);
    // The uploads step of the tick.
    void stepUploads();

    // "Kill selected": each selected row that shows a running upload asks its connection to
    // close once what is queued has been sent. Rows stay until their upload ends.
    void killSelected();
    // "Clear completed": deletes every row that shows no running upload, selected or not.
    void clearCompleted();
    // Read each time an upload ends, so a change applies to every upload that ends afterwards.
    void setAutoClear(bool on) { autoClear_ = on; }
    bool autoClear() const { return autoClear_; }
    // "Throttle uploads": every upload, running or new, keeps the classic pace from its next
    // step on. Off until told.
    void setThrottle(bool on);
    bool throttle() const { return throttle_; }
    // Where uploads that are not throttled are also stepped whenever their connection is
    // ready (none: by the tick alone).
    void setReadyPump(ReadyPump* readyPump);

    // The current uploads, as the status report shows them.
    int count() const { return static_cast<int>(active_.size()); }
    const std::vector<std::unique_ptr<UploadTransfer>>& active() const { return active_; }
    // Shutdown: every upload still running is destroyed, with its file and connection.
    void clear();

private:
    bool isActive(const UploadTransfer* transfer) const;

    UploadTable table_;
    const ShareIndex& shares_;
    const Clock& clock_;
    NetStats& stats_;
    NodeEvents& events_;
    bool autoClear_;
    bool throttle_ = false;
    ReadyPump* readyPump_ = nullptr;
    std::vector<std::unique_ptr<UploadTransfer>> active_;
};

}  // namespace skarvion
