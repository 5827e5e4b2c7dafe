/*
 * Keeps one entry per failing host, holding its current wait and the tick of its last failure. A
 * failure lengthens the wait, a success erases the entry, and a host without one may be dialled at
 * once.
 */
#include "peers/dial_retries.h"

#include <algorithm>
#include <unordered_set>

#include "core/ascii.h"
#include "core/clock.h"
#include "core/row_table.h"
#include "overlay/host_catcher.h"

namespace skarvion {

std::string DialRetries::keyOf(std::string_view host) {
    // Each method builds its key here, so texts that differ only in letter case or beyond the cut
    // share one entry.
    std::string key(host.substr(0, std::min<size_t>(host.size(), HostCatcher::kMaxLine)));
    for (char& c : key) c = lowerAscii(c);
    return key;
}

void DialRetries::failed(std::string_view host) {
    Entry& entry = hosts_[keyOf(host)];
    // A wait of 0 marks an entry just created by the lookup above. Successive failures give 30,
    // 60, 120, 240, 480 and 960 seconds, then 1800 from the seventh on, where doubling would give
    // 1920.
    entry.wait = entry.wait == 0 ? kFirstWaitMs : std::min(entry.wait * 2, kLongestWaitMs);
    entry.failedAt = clock_.tickCount();
}

void DialRetries::succeeded(std::string_view host) {
    hosts_.erase(keyOf(host));
}

bool DialRetries::mayDial(std::string_view host) const {
    if (hosts_.empty()) return true;
    auto it = hosts_.find(keyOf(host));
    // On the difference, so that the 32-bit tick count may wrap in between.
    return it == hosts_.end() || clock_.tickCount() - it->second.failedAt >= it->second.wait;
}

uint32_t DialRetries::waitOf(std::string_view host) const {
    auto it = hosts_.find(keyOf(host));
    return it == hosts_.end() ? 0 : it->second.wait;
}

void DialRetries::keepOnly(const RowTable& catcher) {
    std::unordered_set<std::string> held;
    for (int row = 0; row < catcher.rowCount(); ++row) held.insert(keyOf(catcher.cell(row, 0)));
    std::erase_if(hosts_, [&](const auto& entry) { return held.count(entry.first) == 0; });
}

}  // namespace skarvion
