#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_descriptor.h"
#include "core/object_table.h"
#include "net/buffered_socket.h"
#include "net/ready_pump.h"
#include "transfer/download_columns.h"

namespace skarvion {

class Clock;
class RowTable;

// The texts a download's row shows in its Status column.
namespace download_status {
inline constexpr std::string_view kConnecting = "Connecting";
inline constexpr std::string_view kConnectingGive = "Connecting(2)";
inline constexpr std::string_view kDownloading = "Downloading";
inline constexpr std::string_view kComplete = "Complete";
inline constexpr std::string_view kError = "Error";
inline constexpr std::string_view kRequesting = "Requesting";
inline constexpr std::string_view kErrorResponse = "Error Resp";
inline constexpr std::string_view kCannotWrite = "Can't Write";
}  // namespace download_status

// The file name a request path asks for: the text after its last '/' or '\' (all of it when
// it has neither).
std::string_view remoteFileName(std::string_view requestPath);

// Whether a remote name may become a file in the download directory: not empty, not "." or
// "..", no '/' or '\', and no control byte (which would also end the request line early).
bool isSafeFileName(std::string_view name);

// The download directory and the name joined with one '/'.
std::string localFilePath(std::string_view directory, std::string_view name);

// A download's progress text "%d%% (%d.%dk/s)": the share of the announced end reached (666
// when none was announced) and the rate of this transfer's bytes over `elapsedMs` (none
// elapsed: -1, which reads 0.0). Exact and without overflow for every 64-bit figure; a rate
// beyond 64 bits is held at the largest.
std::string downloadProgressText(int64_t position, int64_t rateBase, int64_t expectedEnd,
                                 uint32_t elapsedMs);

// The downloading side of one file transfer. It owns the connection to the node that holds
// the file, writes the request, reads the answer's status and header lines, and writes the
// body into the download directory, resuming a partial file of the same name when the answer
// allows it. Its row in the downloads table shows what it does; the row's last status is the
// download's outcome, which the download manager reads when pump answers Failed or Closed.
//
// Lengths and positions are 64-bit: files of 2 GiB and more are fetched and resumed like any
// other, and a number too large even for that is held at the 64-bit maximum (so such an
// announced length can never be reached and the download ends "Error").
//
// A download goes at the pace of the serving side: while the body comes, the receive ring
// grows as long as a pump fills it (transfer_pace.h), everything received is written to the
// file at every step, and with a ReadyPump the transfer is also stepped whenever bytes have
// come, between the ticks.
class DownloadTransfer final : public ReadyStep {
public:
    using Table = ObjectTable<DownloadTransfer, DownloadColumn>;

    enum class Phase : int {
        Request = 0,     // the request is not queued yet
        StatusLine = 1,  // waiting for the status line
        Headers = 2,     // reading header lines
        Body = 3,        // receiving the body
        Complete = 4,    // every announced byte is in the file
    };

    // Line buffer of the status and header lines; a longer line is judged by its first
    // kLineBuffer characters and the rest of it is passed over.
    static constexpr int kLineBuffer = 512;
    // The whole request must fit this many characters.
    static constexpr size_t kMaxRequest = 1023;

    // Takes ownership of the connection (one this node dialled, or a give connection). The
    // request path is "/get/<index>/<name>"; the local file is the name (after the last '/'
    // or '\') in `downloadDirectory`, and a partial file there is resumed. A name that may not
    // become a file, or a request that does not fit, ends the transfer at its first pump with
    // "Error"; a partial file that cannot be appended to ends it with "Can't Write".
    DownloadTransfer(std::unique_ptr<BufferedSocket> connection, std::string_view requestPath,
                     std::string_view downloadDirectory, RowTable& downloadsTable,
                     const Clock& clock);
    // Closes the file, then the connection.
    ~DownloadTransfer();
    DownloadTransfer(const DownloadTransfer&) = delete;
    DownloadTransfer& operator=(const DownloadTransfer&) = delete;

    // One step: the connection's own pump result, except Failed once the transfer has
    // stopped by itself. The owner retires the transfer on Failed or Closed; a later step
    // answers the same again without touching the connection.
    PumpResult pump(int budget = -1);

    // Also stepped whenever the connection is ready (none: by the tick alone).
    void pumpWhenReady(ReadyPump* readyPump);

    // The user's abort: the connection closes once its send ring is empty, and the transfer
    // ends at a later pump with its final status.
    void abort() { connection_->closeWhenSent(); }

    // Sets the Size and Status cells of this transfer's row, each only when given; nothing
    // when no row shows the transfer.
    void showTransferStatus(std::optional<std::string_view> size,
                            std::optional<std::string_view> status);

    // Empty when the remote name was refused.
    const std::string& localPath() const { return localPath_; }
    const std::string& request() const { return request_; }
    Phase phase() const { return phase_; }
    int64_t position() const { return position_; }
    int64_t expectedEnd() const { return expectedEnd_; }
    const BufferedSocket& connection() const { return *connection_; }

private:
    void openPartialFile();
    void buildRequest(std::string_view requestPath);
    // Ends the transfer at the next pump with `status` as its last text.
    void stopWith(std::string_view status);

    // Line reading for the status and header lines.
    bool lineWaiting() const;
    bool nextLine(std::string& text);
    int readLineNoting(char* buffer, int& length);
    void swallowSplitLineEnd();

    void readStatusLine();
    void readHeaderLines();
    void readHeaderLine(std::string_view line);
    void endHeaders();
    void receiveBody();
    void complete();
    void showProgress(uint32_t now);
    std::string finalStatus() const;
    void showFinalStatus();
    void stepWhenReady() override { pump(); }
    PumpResult end(PumpResult result);

    std::optional<FileDescriptor> file_;
    std::unique_ptr<BufferedSocket> connection_;
    Table table_;
    const Clock& clock_;
    std::string request_;
    std::string directory_;
    std::string localPath_;
    uint32_t startTick_ = 0;
    int64_t expectedEnd_ = 0;
    int64_t position_ = 0;
    Phase phase_ = Phase::Request;
    int64_t resumeOffset_ = 0;
    int64_t partialLength_ = 0;
    bool stopped_ = false;
    bool finalShown_ = false;
    bool refused_ = false;
    int64_t rateBase_ = 0;
    uint32_t lastProgressTick_ = 0;

    // A Content-length or Content-range line was read.
    bool lengthAnnounced_ = false;
    // A Content-Type line named an HTML page: with no length, the serving side's banner.
    bool htmlAnswer_ = false;
    // The rest of a line longer than the line buffer is being passed over.
    bool skippingLongLine_ = false;
    // The line end that would pair with a CR or LF that was the last byte received; it is
    // dropped when it comes next, so a CR LF split between two receives is one line end.
    int pendingPartner_ = 0;
    // The last status when the transfer stopped for a reason of its own; none otherwise.
    std::string failStatus_;
    // What pump answered once the transfer had ended.
    std::optional<PumpResult> ended_;
};

}  // namespace skarvion
