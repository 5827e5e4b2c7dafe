#include "transfer/download_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "core/ascii.h"
#include "core/clock.h"
#include "core/paths.h"
#include "core/row_table.h"
#include "transfer/decimal_text.h"
#include "transfer/transfer_pace.h"

namespace skarvion {

namespace {

constexpr int64_t kMaxLength = std::numeric_limits<int64_t>::max();
constexpr uint32_t kProgressIntervalMs = 1000;
constexpr int kUnknownPercentage = 666;

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

bool isLineEnd(int byte) {
    return byte == '\r' || byte == '\n';
}

// Opens a regular file only: a directory, device or pipe of that name is never written to
// (and opening a pipe must not wait for a writer).
int openRegularFile(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string_view remoteFileName(std::string_view requestPath) {
    const size_t separator = requestPath.find_last_of("/\\");
    return separator == std::string_view::npos ? requestPath : requestPath.substr(separator + 1);
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
    });
}

std::string localFilePath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    // Only '/' separates directories here; a trailing '\' is part of the directory's name.
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string downloadProgressText(int64_t position, int64_t rateBase, int64_t expectedEnd,
                                 uint32_t elapsedMs) {
    const int64_t percentage =
        expectedEnd > 0 ? static_cast<int64_t>(static_cast<__int128>(position) * 100 / expectedEnd)
                        : kUnknownPercentage;
    int64_t rate = -1;
    if (elapsedMs != 0) {
        const __int128 rounded =
            (static_cast<__int128>(position - rateBase) * 1000 + elapsedMs / 2) / elapsedMs;
        rate = static_cast<int64_t>(std::min<__int128>(rounded, kMaxLength));
    }
    char text[96];
    std::snprintf(text, sizeof text, "%lld%% (%lld.%lldk/s)", static_cast<long long>(percentage),
                  static_cast<long long>(rate / 1000), static_cast<long long>(rate % 1000 / 100));
    return text;
}

DownloadTransfer::DownloadTransfer(std::unique_ptr<BufferedSocket> connection,
                                   std::string_view requestPath, std::string_view downloadDirectory,
                                   RowTable& downloadsTable, const Clock& clock)
    : connection_(std::move(connection)),
      table_(downloadsTable),
      clock_(clock),
      directory_(downloadDirectory),
      startTick_(clock.tickCount()) {
    const std::string_view name = remoteFileName(requestPath);
    const bool requestIsText = std::none_of(requestPath.begin(), requestPath.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (!isSafeFileName(name) || !requestIsText) {
        // Whatever a peer names, nothing outside the download directory is ever opened.
        stopWith(download_status::kError);
    } else if (directory_.empty()) {
        stopWith(download_status::kCannotWrite);
    } else {
        localPath_ = localFilePath(directory_, name);
        openPartialFile();
    }
    buildRequest(requestPath);
}

DownloadTransfer::~DownloadTransfer() {
    file_.reset();
    connection_.reset();
}

void DownloadTransfer::openPartialFile() {
    int probe = openRegularFile(localPath_, O_RDONLY);
    if (probe < 0) return;
    ::close(probe);
    int fd = openRegularFile(localPath_, O_WRONLY | O_APPEND);
    if (fd < 0) {
        stopWith(download_status::kCannotWrite);
        return;
    }
    const off_t length = ::lseek(fd, 0, SEEK_END);
    if (length > 0) {
        file_.emplace(fd);
        partialLength_ = length;
    } else {
        ::close(fd);
    }
}

void DownloadTransfer::buildRequest(std::string_view requestPath) {
    request_ = "GET ";
    request_ += requestPath;
    request_ += " HTTP/1.0\r\nUser-Agent: Skarvion\r\n";
    if (partialLength_ > 0) {
        request_ += "Range: bytes=" + std::to_string(partialLength_) + "-\r\n";
    }
    request_ += "\r\n";
    if (request_.size() > kMaxRequest) {
        // A request the serving side could not take whole; it is never sent.
        request_.clear();
        stopWith(download_status::kError);
    }
}

void DownloadTransfer::stopWith(std::string_view status) {
    stopped_ = true;
    if (failStatus_.empty()) failStatus_ = status;
}

void DownloadTransfer::showTransferStatus(std::optional<std::string_view> size,
                                          std::optional<std::string_view> status) {
    const int row = table_.rowOf(this);
    if (row < 0) return;
    if (size) table_.setCell(row, DownloadColumn::Size, *size);
    if (status) table_.setCell(row, DownloadColumn::Status, *status);
}

void DownloadTransfer::pumpWhenReady(ReadyPump* readyPump) {
    if (!ended_) connection_->pumpWhenReady(readyPump, this);
}

PumpResult DownloadTransfer::end(PumpResult result) {
    ended_ = result;
    connection_->pumpWhenReady(nullptr, nullptr);
    return result;
}

PumpResult DownloadTransfer::pump(int budget) {
    if (ended_) return *ended_;
    const PumpResult result = connection_->pump(budget);
    if (stopped_) {
        showFinalStatus();
        return end(PumpResult::Failed);
    }
    if (phase_ == Phase::Request && connection_->freeSpace() >= static_cast<int>(request_.size())) {
        // Queued whether or not the connection is up yet: it leaves once it is.
        connection_->writeText(request_);
        phase_ = Phase::StatusLine;
    }
    if (phase_ == Phase::StatusLine) readStatusLine();
    if (phase_ == Phase::Headers) readHeaderLines();
    if (phase_ == Phase::Body && !stopped_ && file_) {
        receiveBody();
        transfer_pace::growReceiveRingIfFast(*connection_);
    }
    if (result == PumpResult::Closed || result == PumpResult::Failed) {
        if (!finalShown_) showFinalStatus();
        return end(result);
    }
    return result;
}

bool DownloadTransfer::lineWaiting() const {
    // A ring full of bytes without a line end holds the serving side back for good; such a
    // line is taken in pieces instead.
    return connection_->countLines() > 0 ||
           connection_->available() == connection_->receiveCapacity();
}

void DownloadTransfer::swallowSplitLineEnd() {
    if (pendingPartner_ == 0 || connection_->available() == 0) return;
    if (connection_->byteAt(0, false) == pendingPartner_) connection_->byteAt(0, true);
    pendingPartner_ = 0;
}

int DownloadTransfer::readLineNoting(char* buffer, int& length) {
    // Where this line ends: its length (a NUL inside is a byte like any other, not its end),
    // and whether its line end is the last byte received so far.
    const int waiting = connection_->available();
    const int scan = std::min(waiting, kLineBuffer);
    int endByte = 0;
    bool endIsLast = false;
    length = kLineBuffer;
    for (int i = 0; i < scan; ++i) {
        const int byte = connection_->byteAt(i, false);
        if (isLineEnd(byte)) {
            endByte = byte;
            endIsLast = i == waiting - 1;
            length = i;
            break;
        }
    }
    const int result = connection_->readLine(buffer, kLineBuffer);
    if (result == 0 && endIsLast) pendingPartner_ = endByte == '\r' ? '\n' : '\r';
    return result;
}

bool DownloadTransfer::nextLine(std::string& text) {
    char buffer[kLineBuffer];
    for (;;) {
        swallowSplitLineEnd();
        if (!lineWaiting()) return false;
        int length = 0;
        const int result = readLineNoting(buffer, length);
        if (skippingLongLine_) {
            if (result == 0) skippingLongLine_ = false;
            continue;
        }
        // The first kLineBuffer characters of a longer line stand for all of it.
        if (result != 0) skippingLongLine_ = true;
        text.assign(buffer, static_cast<size_t>(length));
        return true;
    }
}

void DownloadTransfer::readStatusLine() {
    std::string line;
    if (!nextLine(line)) return;
    if (line.find("200") != std::string::npos) {
        phase_ = Phase::Headers;
        return;
    }
    showTransferStatus(std::nullopt, download_status::kErrorResponse);
    stopped_ = true;
    refused_ = true;
}

void DownloadTransfer::readHeaderLines() {
    std::string line;
    while (phase_ == Phase::Headers && !stopped_ && nextLine(line)) {
        if (line.empty()) {
            endHeaders();
        } else {
            readHeaderLine(line);
        }
    }
}

void DownloadTransfer::readHeaderLine(std::string_view line) {
    constexpr std::string_view kLength = "Content-length:";
    constexpr std::string_view kRange = "Content-range: bytes=";
    constexpr std::string_view kType = "Content-Type:";
    if (startsWithIgnoringCase(line, kLength)) {
        expectedEnd_ = leadingNumber(skipBlanks(line.substr(kLength.size())));
        resumeOffset_ = 0;
        lengthAnnounced_ = true;
    } else if (startsWithIgnoringCase(line, kRange)) {
        const std::string_view rest = skipBlanks(line.substr(kRange.size()));
        size_t end = 0;
        resumeOffset_ = leadingNumber(rest, &end);
        const size_t dash = rest.find('-', end);
        if (dash == std::string_view::npos) {
            expectedEnd_ = 0;
        } else {
            const int64_t last = leadingNumber(rest.substr(dash + 1));
            expectedEnd_ = last == kMaxLength ? kMaxLength : last + 1;
        }
        rateBase_ = resumeOffset_;
        position_ = resumeOffset_;
        lengthAnnounced_ = true;
    } else if (startsWithIgnoringCase(line, kType)) {
        htmlAnswer_ = startsWithIgnoringCase(skipBlanks(line.substr(kType.size())), "text/html");
    }
}

void DownloadTransfer::endHeaders() {
    if (htmlAnswer_ && !lengthAnnounced_) {
        // The serving side's banner: no file was served, and a partial file stays as it is.
        showTransferStatus(std::nullopt, download_status::kError);
        stopWith(download_status::kError);
        return;
    }
    if (resumeOffset_ != 0) {
        // The answer continues a file at resumeOffset: only the partial file of exactly that
        // length may take it, or bytes would land at the wrong place. A range that ends before
        // it starts (the holder's file is shorter than ours) says our file is another one: it
        // is kept, and the download is not taken for complete.
        if (!file_ || resumeOffset_ != partialLength_ ||
            (expectedEnd_ > 0 && expectedEnd_ < resumeOffset_)) {
            showTransferStatus(std::nullopt, download_status::kErrorResponse);
            stopWith(download_status::kErrorResponse);
            return;
        }
    } else {
        // The whole file follows: the partial file, if any, is started over.
        file_.reset();
        position_ = 0;
        rateBase_ = 0;
        paths::ensureDirectory(directory_);
        int fd = openRegularFile(localPath_, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd < 0) {
            showTransferStatus(std::nullopt, download_status::kCannotWrite);
            stopWith(download_status::kCannotWrite);
            return;
        }
        file_.emplace(fd);
    }
    phase_ = Phase::Body;
    const std::string size = expectedEnd_ > 0 ? std::to_string(expectedEnd_) : std::string("?");
    showTransferStatus(size, download_status::kDownloading);
    startTick_ = clock_.tickCount();
}

void DownloadTransfer::receiveBody() {
    swallowSplitLineEnd();
    // Straight from the receive ring to the file, in at most two pieces where it wraps.
    while (connection_->available() > 0) {
        const std::span<const uint8_t> waiting = connection_->receivedSpan();
        int64_t room = static_cast<int64_t>(waiting.size());
        // Bytes past the announced end are not part of the file.
        if (expectedEnd_ > 0) room = std::min(room, expectedEnd_ - position_);
        if (room <= 0) {
            complete();
            return;
        }
        const int n = static_cast<int>(room);
        const bool written = writeAll(file_->get(), waiting.data(), static_cast<size_t>(n));
        connection_->discardReceived(n);
        if (!written) {
            // A full disk or a failing device: the file is short, and the row says why.
            showTransferStatus(std::nullopt, download_status::kCannotWrite);
            stopWith(download_status::kCannotWrite);
            return;
        }
        position_ += n;
        if (expectedEnd_ > 0 && position_ >= expectedEnd_) {
            complete();
            return;
        }
    }
    const uint32_t now = clock_.tickCount();
    if (now - lastProgressTick_ > kProgressIntervalMs) {
        showProgress(now);
        lastProgressTick_ = now;
    }
}

void DownloadTransfer::complete() {
    showTransferStatus(std::to_string(position_), download_status::kComplete);
    connection_->closeWhenSent();
    phase_ = Phase::Complete;
}

void DownloadTransfer::showProgress(uint32_t now) {
    showTransferStatus(std::nullopt,
                       downloadProgressText(position_, rateBase_, expectedEnd_, now - startTick_));
}

std::string DownloadTransfer::finalStatus() const {
    if (!failStatus_.empty()) return failStatus_;
    if (!connection_->wasConnected() || refused_) return std::string(download_status::kRequesting);
    // Closed before the headers ended: nothing of the file has come.
    if (phase_ < Phase::Body) return std::string(download_status::kError);
    if (expectedEnd_ > 0 && position_ < expectedEnd_) return std::string(download_status::kError);
    return std::string(download_status::kComplete);
}

void DownloadTransfer::showFinalStatus() {
    showTransferStatus(std::nullopt, finalStatus());
    finalShown_ = true;
}

}  // namespace skarvion
