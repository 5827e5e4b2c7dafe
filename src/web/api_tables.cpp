/*
 * Finds the node's tables by name, shows them as JSON, and runs commands on chosen rows. A name
 * becomes a TableId through tableByName(), and tableOf() turns that into the table which the other
 * functions take. Rows are addressed by key rather than by position.
 */
#include "web/api_tables.h"

#include "transfer/downloads.h"
#include "web/utf8_text.h"

namespace skarvion::web {

// The position in kTableNames is the enum value, so both lists must keep the same order: "queue"
// is at index 4, which is TableId::Queue. The match is exact, and "Queue" finds nothing.
std::optional<TableId> tableByName(std::string_view name) {
    for (int i = 0; i < kTableCount; ++i) {
        if (kTableNames[static_cast<size_t>(i)] == name) return static_cast<TableId>(i);
    }
    return std::nullopt;
}

RowTable& tableOf(NodeTables& tables, TableId id) {
    switch (id) {
        case TableId::Connections:
            return tables.connections;
        case TableId::Hosts:
            return tables.hostCatcher;
        case TableId::Uploads:
            return tables.uploads;
        case TableId::Downloads:
            return tables.downloads;
        case TableId::Queue:
            return tables.queue;
        case TableId::Results:
            return tables.results;
        case TableId::Monitor:
            // Leaves the switch for the return below it, so that the function ends in a return on
            // every path.
            break;
    }
    return tables.monitor;
}

namespace {

const char* rowState(TableId id, RowTable::UserPointer pointer) {
    if (pointer == 0) return "finished";
    // The waiting mark has its meaning only among the downloads; in the uploads the same value
    // reads as "running".
    if (id == TableId::Downloads && pointer == Downloads::kWaitingForGive) return "waiting";
    return "running";
}

}  // namespace

Json tableJson(TableId id, const RowTable& table) {
    Json columns = Json::array();
    for (int c = 0; c < table.columnCount(); ++c) columns.push_back(toUtf8(table.columnTitle(c)));
    bool withState = id == TableId::Uploads || id == TableId::Downloads;
    Json rows = Json::array();
    for (int r = 0; r < table.rowCount(); ++r) {
        Json cells = Json::array();
        for (int c = 0; c < table.columnCount(); ++c) cells.push_back(toUtf8(table.cell(r, c)));
        Json row = {{"key", table.rowKey(r)}, {"cells", std::move(cells)}};
        if (withState) row["state"] = rowState(id, table.userPointer(r));
        rows.push_back(std::move(row));
    }
    Json json = {{"name", std::string(kTableNames[static_cast<size_t>(id)])},
                 {"version", table.version()},
                 {"columns", std::move(columns)}};
    // Only the results are ever sorted; the client shows by what.
    if (id == TableId::Results) {
        json["sort"] = {{"column", table.sortColumn}, {"direction", table.sortDirection}};
    }
    json["rows"] = std::move(rows);
    return json;
}

bool withRowsSelected(RowTable& table, const std::vector<uint64_t>& keys,
                      const std::function<void()>& command, uint64_t& missingKey) {
    // All keys are checked before the selection is touched, so a refusal has nothing to undo.
    // missingKey is written only then.
    for (uint64_t key : keys) {
        if (table.findRowByKey(key) < 0) {
            missingKey = key;
            return false;
        }
    }
    // Keys are kept, not row numbers, because the command may move or delete rows. With row 6
    // selected and keys {7}, `before` holds 6, the command sees only 7, and 6 is selected again at
    // the end.
    std::vector<uint64_t> before;
    for (int r = 0; r < table.rowCount(); ++r) {
        if (table.isSelected(r)) before.push_back(table.rowKey(r));
        table.setSelected(r, false);
    }
    for (uint64_t key : keys) table.setSelected(table.findRowByKey(key), true);
    command();
    for (int r = 0; r < table.rowCount(); ++r) table.setSelected(r, false);
    for (uint64_t key : before) table.setSelected(table.findRowByKey(key), true);
    return true;
}

}  // namespace skarvion::web
