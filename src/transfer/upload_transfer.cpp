#include "transfer/upload_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/clock.h"
#include "share/share_index.h"
#include "transfer/transfer_pace.h"
#include "transfer/upload_request.h"
#include "transfer/upload_response.h"

namespace skarvion {

namespace {

// Opens a shared file for reading, or answers -1. Only a regular file is served: a path that
// now names a pipe or a device would block the node in open() or read() (non-blocking open
// keeps a pipe from stopping it before the check).
int openSharedFile(const std::string& path, int64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat status {};
    const off_t end =
        ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? ::lseek(fd, 0, SEEK_END) : off_t{-1};
    if (end < 0) {
        ::close(fd);
        return -1;
    }
    size = end;
    return fd;
}

enum class ReadEnd { NotYet, EndOfFile, Failed };

// Reads up to `length` bytes at `offset` the way a buffered file read does: it stops short only
// at the end of the file (which it then reports) or on an error.
int readAt(int fd, char* into, int length, int64_t offset, ReadEnd& end) {
    int got = 0;
    end = ReadEnd::NotYet;
    while (got < length) {
        const ssize_t n = ::pread(fd, into + got, static_cast<size_t>(length - got),
                                  static_cast<off_t>(offset + got));
        if (n > 0) {
            got += static_cast<int>(n);
        } else if (n == 0) {
            end = ReadEnd::EndOfFile;
            break;
        } else if (errno != EINTR) {
            end = ReadEnd::Failed;
            break;
        }
    }
    return got;
}

}  // namespace

UploadTransfer::UploadTransfer(std::unique_ptr<BufferedSocket> connection,
                               std::string_view requestLine, const ShareIndex& shares,
                               const Clock& clock, RowTable& uploads)
    : connection_(std::move(connection)), clock_(clock), uploads_(uploads) {
    startTick_ = clock_.tickCount();
    requestStart_ = startTick_;
    lastShown_ = startTick_;

    const UploadRequest request = parseUploadRequest(requestLine);
    if (!request.hasGetPath) return;
    name_ = request.name;

    // The path is opened as the walk stored it. On this system '\' is a character of a name,
    // not a separator: read as '/', a file named "..\x.mp3" would open x.mp3 above the share.
    // A path cut to the record's length names another file, or none: it is not served.
    std::string path;
    if (shares.fileAt(request.index, &path, nullptr) != 0 || shares.pathWasCut(request.index)) {
        path.clear();
    }
    if (!request.hasIndexDigits || !pathFitsName(path, request.requestedName)) return;

    int64_t size = 0;
    const int fd = openSharedFile(path, size);
    if (fd < 0) return;
    file_.emplace(fd);
    size_ = size;
    bannerSent_ = -1;
}

UploadTransfer::~UploadTransfer() = default;

void UploadTransfer::setUploadStatus(std::string_view text) {
    const int row = uploads_.rowOf(this);
    if (row >= 0) uploads_.setCell(row, UploadColumn::Status, text);
}

void UploadTransfer::finish(Outcome outcome, std::string_view status) {
    outcome_ = outcome;
    setUploadStatus(status);
}

void UploadTransfer::setPace(bool throttled, ReadyPump* readyPump) {
    throttled_ = throttled;
    readyPump_ = readyPump;
    if (!ended_) connection_->pumpWhenReady(throttled_ ? nullptr : readyPump_, this);
}

void UploadTransfer::fitRingToPace() {
    if (!throttled_) {
        transfer_pace::growSendRingIfFast(*connection_);
    } else if (connection_->sendCapacity() > BufferedSocket::kRingSize) {
        // Back to the classic ring as soon as what waits in it fits.
        connection_->resizeSendRing(BufferedSocket::kRingSize);
    }
}

PumpResult UploadTransfer::pump(int budget) {
    if (ended_) return *ended_;
    const PumpResult result = connection_->pump(budget);
    if (result == PumpResult::Failed || result == PumpResult::Closed) {
        if (outcome_ == Outcome::Running) finish(Outcome::Error, "Error");
        ended_ = result;
        connection_->pumpWhenReady(nullptr, nullptr);
        return result;
    }
    fitRingToPace();
    // Both modes wait for the whole request: only its header lines tell which form of
    // response is due.
    if (phase_ == Phase::Request) readRequestLines();
    if (phase_ == Phase::Request) {
        const bool stuck = connection_->countLines() == 0 &&
                           connection_->available() == connection_->receiveCapacity();
        if (stuck || clock_.tickCount() - requestStart_ >= kRequestTimeoutMs) {
            finish(Outcome::Error, "Error");
            ended_ = PumpResult::Closed;
            connection_->pumpWhenReady(nullptr, nullptr);
            return PumpResult::Closed;
        }
        return result;
    }

    if (isBannerMode()) {
        queueBanner();
        return result;
    }
    if (phase_ == Phase::HeaderDue) queueHeader();
    if (phase_ == Phase::Body && !fileDone_) {
        queueBlock();
        if (outcome_ != Outcome::Error) showProgress();
    }
    return result;
}

void UploadTransfer::readRequestLines() {
    while (phase_ == Phase::Request && connection_->countLines() > 0) {
        char line[kLineBuffer];
        if (connection_->readLine(line, kLineBuffer) != 0) {
            // A piece of a line that does not fit the buffer: that line is no line this side
            // knows, and neither is its last piece, however it reads.
            inLongLine_ = true;
            continue;
        }
        if (inLongLine_) {
            inLongLine_ = false;
            continue;
        }
        const std::string_view text(line);
        if (text.empty()) {
            phase_ = Phase::HeaderDue;
            if (isBannerMode()) banner_ = bannerResponse(standardHttp_);
        } else if (const std::optional<int64_t> start = rangeStartOf(text)) {
            // A later Range line overrides an earlier one.
            rangeStart_ = *start;
            position_ = rangeStart_;
        } else if (isHostLine(text)) {
            standardHttp_ = true;
        }
    }
}

void UploadTransfer::queueBanner() {
    const int64_t left = static_cast<int64_t>(banner_.size()) - bannerSent_;
    const int n = static_cast<int>(std::min<int64_t>(connection_->freeSpace(), left));
    if (n > 0) {
        connection_->writeBytes(banner_.data() + bannerSent_, n);
        bannerSent_ += n;
    } else if (left == 0) {
        // Repeated at every step until the connection reports Closed.
        connection_->closeWhenSent();
    }
}

void UploadTransfer::queueHeader() {
    const std::string header = fileResponseHeader(standardHttp_, rangeStart_, size_);
    // The header waits until the send ring has room for all of it.
    if (connection_->freeSpace() < static_cast<int>(header.size())) return;
    connection_->writeText(header);
    phase_ = Phase::Body;
    startTick_ = clock_.tickCount();
}

void UploadTransfer::queueBlock() {
    // The standard form promised a Content-Length: it ends there, even if the file has grown
    // since it was measured.
    if (standardHttp_ && position_ >= size_) {
        fileDone_ = true;
        finish(Outcome::Complete, "Complete");
        connection_->closeWhenSent();
        return;
    }
    int64_t n = connection_->freeSpace();
    if (throttled_) n = std::min<int64_t>(n, kBlockSize);
    if (standardHttp_) n = std::min(n, size_ - position_);
    if (n <= 0) return;

    ReadEnd end = ReadEnd::NotYet;
    // Nothing lies past the largest file offset: a range start there has reached the end.
    const int64_t room = std::numeric_limits<int64_t>::max() - position_;
    if (room == 0) end = ReadEnd::EndOfFile;
    // Read straight into the send ring's free room (in two pieces where it wraps); a block
    // never exceeds that room, so nothing is ever refused.
    for (int64_t left = std::min(n, room); left > 0 && end == ReadEnd::NotYet;) {
        const std::span<uint8_t> space = connection_->sendSpace();
        const int piece = static_cast<int>(std::min<int64_t>(left, space.size()));
        if (piece <= 0) break;
        const int got =
            readAt(file_->get(), reinterpret_cast<char*>(space.data()), piece, position_, end);
        connection_->commitSend(got);
        position_ += got;
        left -= got;
    }
    if (end == ReadEnd::NotYet) return;
    fileDone_ = true;
    if (end == ReadEnd::EndOfFile) {
        finish(Outcome::Complete, "Complete");
    } else {
        // A file that cannot be read on would otherwise be tried at every step until the
        // peer gives up.
        finish(Outcome::Error, "Error");
    }
    connection_->closeWhenSent();
}

void UploadTransfer::showProgress() {
    const uint32_t now = clock_.tickCount();
    if (now - lastShown_ <= 1000) return;
    lastShown_ = now;
    setUploadStatus(uploadProgressText(position_, rangeStart_, size_, now - startTick_));
}

}  // namespace skarvion
