#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skarvion {

class RowTable;
struct RuntimeSettings;

// Shows the SearchRequest text in the monitor table when the monitor is on and keeps a
// positive count: newest at the top, the table then cut to `keep` rows. A count of 0 (or
// less) adds nothing and leaves the old rows; an empty text is never shown.
void recordMonitoredSearch(RowTable& monitor, bool enabled, int32_t keep, std::string_view text);

// The search monitor: the texts of the SearchRequests that pass through this node. Its two
// values live in the node's RuntimeSettings (searchmon, searchmon_num), where the SearchRequest
// handler reads them; the node stores them in the settings after each change.
class SearchMonitor {
public:
    static constexpr size_t kMaxSearchText = 511;

    SearchMonitor(RowTable& table, RuntimeSettings& runtime);

    // Records one passing SearchRequest text under the current values.
    void record(std::string_view text);

    // The check box "Search monitor enabled": switching it off empties the table.
    void setEnabled(bool on);
    bool enabled() const;
    // "Show last N searches": the table is cut to the new count by the next text recorded,
    // not at once.
    void setCount(int32_t count);
    int32_t count() const;

    // The text a double click searches for: the first selected row's, cut to 511 characters;
    // none when no row is selected.
    std::optional<std::string> selectedText() const;

private:
    RowTable& table_;
    RuntimeSettings& runtime_;
};

}  // namespace skarvion
