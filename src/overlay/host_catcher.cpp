#include "overlay/host_catcher.h"

#include <cstdio>
#include <memory>

#include "core/ascii.h"
#include "core/file_io.h"
#include "core/row_table.h"
#include "net/socket_api.h"

namespace skarvion {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::string_view cut(std::string_view text, size_t n) {
    return text.size() > n ? text.substr(0, n) : text;
}

}  // namespace

int isReachableAddress(std::string_view text, const LocalAddresses& local) {
    static constexpr std::string_view kRefused[] = {"10.", "192.168.", "127."};
    std::string_view prefix;
    for (std::string_view p : kRefused) {
        if (text.substr(0, p.size()) == p) {
            prefix = p;
            break;
        }
    }
    if (prefix.empty()) return 1;
    for (uint32_t address : local.linkAddresses) {
        if (std::string_view(net::formatDottedAddress(address)).substr(0, prefix.size()) ==
            prefix) {
            return 1;
        }
    }
    if (local.forced && local.forcedAddress != net::kNoAddress) {
        std::string forced = net::formatDottedAddress(local.forcedAddress);
        if (std::string_view(forced).substr(0, prefix.size()) == prefix) return 1;
    }
    return 0;
}

HostCatcher::HostCatcher(RowTable& catcherTable, RowTable& connectionsTable, std::string filePath)
    : catcher_(catcherTable), connections_(connectionsTable), filePath_(std::move(filePath)) {
    syncIndex();
}

std::string HostCatcher::keyOf(std::string_view text) {
    std::string key(cut(text, kCompared));
    for (char& c : key) c = lowerAscii(c);
    return key;
}

void HostCatcher::syncIndex() {
    // Rows added or removed by anything but the catcher itself show as a different count.
    if (indexedRows_ == catcher_.rowCount() && (indexedRows_ != 0 || index_.empty())) return;
    index_.clear();
    learnedRows_ = 0;
    for (int row = 0; row < catcher_.rowCount(); ++row) {
        ++index_[keyOf(catcher_.cell(row, 0))];
        if (catcher_.userPointer(row) == kLearned) ++learnedRows_;
    }
    indexedRows_ = catcher_.rowCount();
}

void HostCatcher::forget(int row) {
    auto it = index_.find(keyOf(catcher_.cell(row, 0)));
    if (it != index_.end() && --it->second == 0) index_.erase(it);
    if (catcher_.userPointer(row) == kLearned) --learnedRows_;
    catcher_.deleteRow(row);
    --indexedRows_;
}

void HostCatcher::removeRow(int row) {
    syncIndex();
    if (row < 0 || row >= catcher_.rowCount()) return;
    forget(row);
}

void HostCatcher::clear() {
    catcher_.deleteAllRows();
    index_.clear();
    indexedRows_ = 0;
    learnedRows_ = 0;
}

void HostCatcher::appendUserRow(std::string_view text) {
    catcher_.insertRow(catcher_.rowCount(), text);
    ++index_[keyOf(text)];
    ++indexedRows_;
}

bool HostCatcher::dropOldestLearned() {
    if (learnedRows_ == 0) return false;
    // Learned rows go in at the top, so the oldest is the lowest of them: normally the last
    // of the learned block, unless rows were put above it by other hands.
    int row = learnedRows_ - 1;
    if (row >= catcher_.rowCount() || catcher_.userPointer(row) != kLearned) {
        row = catcher_.rowCount() - 1;
        while (row >= 0 && catcher_.userPointer(row) != kLearned) --row;
        if (row < 0) return false;
    }
    forget(row);
    return true;
}

void HostCatcher::loadHostFile() {
    syncIndex();
    bool endpointPending = true;
    if (File f{std::fopen(filePath_.c_str(), "rb")}) {
        // Each read takes at most 511 characters up to and including a line feed, so a longer
        // line comes in as several entries.
        char line[kMaxLine + 1];
        while (hostCount() < kCapacity && std::fgets(line, sizeof line, f.get())) {
            // fgets cannot tell how many bytes it read when one was a NUL; stop at the first.
            std::string_view text(line);
            if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            if (text.size() < 2) continue;
            if (endpointPending && equalsIgnoringCase(text, kDefaultEndpoint)) {
                endpointPending = false;
            }
            appendUserRow(text);
        }
    }
    if (hostCount() < 4 && endpointPending) appendUserRow(kDefaultEndpoint);
}

bool HostCatcher::saveHostFile() const {
    std::string content;
    auto addLine = [&content](const std::string& text) { content.append(text).push_back('\n'); };
    // Outgoing connections show host:port and are kept; incoming ones show a bare address.
    for (int row = 0; row < connections_.rowCount(); ++row) {
        std::string host = connections_.cellText(row, ConnectionColumn::Host, kMaxLine);
        if (host.find(':') != std::string::npos) addLine(host);
    }
    for (int row = 0; row < hostCount(); ++row) addLine(catcher_.cellText(row, 0, kMaxLine));
    // Replaced whole, like the settings file, so that a crash or a full disk while saving
    // cannot leave half a list; a file that cannot be written keeps what it had.
    return fileio::replaceFile(filePath_, content);
}

void HostCatcher::offerHost(uint32_t address, uint16_t port, const LocalAddresses& local) {
    std::string text = net::formatDottedAddress(address) + ":" + std::to_string(port);
    if (!isReachableAddress(text, local)) return;
    for (int row = 0; row < connections_.rowCount(); ++row) {
        if (equalsIgnoringCase(connections_.cellText(row, ConnectionColumn::Host, kCompared),
                               text)) {
            return;
        }
    }
    syncIndex();
    std::string key = keyOf(text);
    if (index_.count(key) != 0) return;
    if (hostCount() >= kCapacity && !dropOldestLearned()) return;
    catcher_.insertRow(0, text, kLearned);
    ++index_[std::move(key)];
    ++indexedRows_;
    ++learnedRows_;
}

bool HostCatcher::isLearned(int row) const {
    return row >= 0 && row < catcher_.rowCount() && catcher_.userPointer(row) == kLearned;
}

void HostCatcher::putBack(std::string_view text, bool learned) {
    syncIndex();
    std::string key = keyOf(text);
    if (index_.count(key) != 0) return;
    if (hostCount() >= kCapacity && !dropOldestLearned()) return;
    catcher_.insertRow(catcher_.rowCount(), cut(text, kMaxLine), learned ? kLearned : 0);
    ++index_[std::move(key)];
    ++indexedRows_;
    if (learned) ++learnedRows_;
}

}  // namespace skarvion
