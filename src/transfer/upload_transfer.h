#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_descriptor.h"
#include "core/object_table.h"
#include "net/buffered_socket.h"

namespace skarvion {

class Clock;
class RowTable;
class ShareIndex;

// The columns of the uploads list.
enum class UploadColumn : int { File = 0, Host = 1, Status = 2 };

class UploadTransfer;
using UploadTable = ObjectTable<UploadTransfer, UploadColumn>;

// The serving side of one file transfer. It owns a connection whose first line was a "GET "
// request, works out which shared file is asked for, and answers with a header block and the
// file's bytes from the requested offset on, or, for anything it cannot serve, with a small
// page; then it closes. pump() is called once per tick until it reports Failed or Closed.
//
// Two response forms: the peers' own (what the node's downloader expects, byte for byte) for
// a request without a "Host:" line, and standard HTTP/1.0 for a request with one, so that
// ordinary web clients and media players can fetch and stream a shared file.
class UploadTransfer {
public:
    // At most this many file bytes are queued per step, so one upload moves at most 4096 bytes
    // per tick by design.
    static constexpr int kBlockSize = 4096;
    // Header lines are read into a buffer of this size; longer lines arrive in pieces and are
    // ignored whole.
    static constexpr int kLineBuffer = 512;
    // A request whose empty line has not come this long after the connection was handed over
    // never will: the peer only holds the connection.
    static constexpr uint32_t kRequestTimeoutMs = 30000;

    enum class Outcome : int { Running = 0, Complete = 1, Error = 2 };

    // Takes the connection. `requestLine` is its first line as classification read it; the
    // shared file is looked up in `shares` and opened here. `uploads` is the uploads list, in
    // which this transfer's row (if it gets one) shows its status.
    UploadTransfer(std::unique_ptr<BufferedSocket> connection, std::string_view requestLine,
                   const ShareIndex& shares, const Clock& clock, RowTable& uploads);
    ~UploadTransfer();
    UploadTransfer(const UploadTransfer&) = delete;
    UploadTransfer& operator=(const UploadTransfer&) = delete;

    // One step with the connection's budget (negative: the default); answers what the
    // connection's own pump answered, or Closed (outcome Error) for a request that did not
    // end in time or can no longer end: its receive ring full without a line end.
    PumpResult pump(int budget = -1);

    // The requested name, at most 259 characters; empty when the request had no "/get/" path.
    const std::string& name() const { return name_; }
    // No shared file was found and opened: the page is sent instead.
    bool isBannerMode() const { return bannerSent_ >= 0; }
    Outcome outcome() const { return outcome_; }
    // Whether the request carried a "Host:" line (known once its empty line has been read).
    bool answersStandardHttp() const { return standardHttp_; }
    int64_t size() const { return size_; }
    int64_t rangeStart() const { return rangeStart_; }
    int64_t position() const { return position_; }
    BufferedSocket& connection() { return *connection_; }

    // Shows `text` in the Status column of this transfer's row, if it has one.
    void setUploadStatus(std::string_view text);

private:
    enum class Phase { Request, HeaderDue, Body };

    void readRequestLines();
    void queueBanner();
    void queueHeader();
    void queueBlock();
    void showProgress();
    void finish(Outcome outcome, std::string_view status);

    std::unique_ptr<BufferedSocket> connection_;
    const Clock& clock_;
    UploadTable uploads_;
    std::optional<FileDescriptor> file_;
    // Offsets and sizes are 64-bit: files of 2 GiB and more are served whole, and no range
    // start can overflow.
    int64_t rangeStart_ = 0;
    int64_t position_ = 0;
    // Banner mode: the page's bytes queued so far; file mode: -1.
    int64_t bannerSent_ = 0;
    Phase phase_ = Phase::Request;
    int64_t size_ = 0;
    Outcome outcome_ = Outcome::Running;
    uint32_t startTick_ = 0;
    uint32_t requestStart_ = 0;
    uint32_t lastShown_ = 0;
    std::string name_;
    bool standardHttp_ = false;
    // The last line piece taken was a part of a line too long for the buffer.
    bool inLongLine_ = false;
    // The file's end (or a read error) has been met: no more reads.
    bool fileDone_ = false;
    std::string banner_;
};

}  // namespace skarvion
