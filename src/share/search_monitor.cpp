/*
 * Puts passing search texts at the top of a table and trims it from the bottom. The switch and the
 * row count are read from the shared RuntimeSettings at each call, so a change applies from the
 * next text.
 */
#include "share/search_monitor.h"

#include "core/row_table.h"
#include "core/runtime_settings.h"

namespace skarvion {

void recordMonitoredSearch(RowTable& monitor, bool enabled, int32_t keep, std::string_view text) {
    if (!enabled || keep <= 0 || text.empty()) return;
    // Row `keep` is the first one past the limit: with keep 3 and five rows after the insert, row
    // 3 is deleted twice.
    monitor.insertRow(0, text);
    while (monitor.rowCount() > keep) monitor.deleteRow(keep);
}

SearchMonitor::SearchMonitor(RowTable& table, RuntimeSettings& runtime)
    : table_(table), runtime_(runtime) {}

void SearchMonitor::record(std::string_view text) {
    recordMonitoredSearch(table_, runtime_.searchMonitor, runtime_.searchMonitorCount, text);
}

void SearchMonitor::setEnabled(bool on) {
    runtime_.searchMonitor = on;
    if (!on) table_.deleteAllRows();
}

bool SearchMonitor::enabled() const {
    return runtime_.searchMonitor;
}

void SearchMonitor::setCount(int32_t count) {
    // Stored unchecked; recordMonitoredSearch is what treats zero and negative counts as "add
    // nothing".
    runtime_.searchMonitorCount = count;
}

int32_t SearchMonitor::count() const {
    return runtime_.searchMonitorCount;
}

std::optional<std::string> SearchMonitor::selectedText() const {
    for (int row = 0; row < table_.rowCount(); ++row) {
        if (table_.isSelected(row)) return table_.cellText(row, 0, kMaxSearchText);
    }
    return std::nullopt;
}

}  // namespace skarvion
