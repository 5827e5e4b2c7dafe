#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "node/node.h"
#include "web/json_body.h"

namespace skarvion::web {

// The node's seven tables as the API names them, in the order of the window's panes.
enum class TableId { Connections, Hosts, Uploads, Downloads, Queue, Results, Monitor };
inline constexpr int kTableCount = 7;
inline constexpr std::array<std::string_view, kTableCount> kTableNames = {
    "connections", "hosts", "uploads", "downloads", "queue", "results", "monitor"};

std::optional<TableId> tableByName(std::string_view name);
RowTable& tableOf(NodeTables& tables, TableId id);

// A table as the API shows it: its name, its version, the column titles and every row with
// its key and cells. Uploads and downloads rows also say whether they run: "running" (the row
// shows a live transfer), "waiting" (a download waiting for the holder to connect to us) or
// "finished". The results say by which column and in which direction they are sorted.
Json tableJson(TableId id, const RowTable& table);

// Runs `command` with exactly the rows named by `keys` selected, as if the user had selected
// them, and puts the selection back as it was afterwards (rows the command deleted aside).
// A key that names no row refuses the whole call: nothing is selected, nothing runs, and the
// answer is false.
bool withRowsSelected(RowTable& table, const std::vector<uint64_t>& keys,
                      const std::function<void()>& command, uint64_t& missingKey);

}  // namespace skarvion::web
