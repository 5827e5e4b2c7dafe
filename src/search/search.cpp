#include "search/search.h"

#include "core/row_table.h"
#include "overlay/message.h"
#include "overlay/payloads.h"
#include "overlay/peer_network.h"
#include "search/result_location.h"

namespace skarvion {

namespace {

constexpr size_t kNameChars = 259;
constexpr size_t kSizeChars = 63;
constexpr size_t kLocationChars = 299;

bool isNumericColumn(int column) {
    return column == Search::kSizeColumn || column == Search::kSpeedColumn;
}

}  // namespace

Search::Search(RowTable& results, PeerNetwork& network) : results_(results), network_(network) {}

void Search::addColumns(const std::array<int, kColumnCount>& shares) {
    for (int c = 0; c < kColumnCount; ++c) {
        results_.addColumn(kColumnTitles[c], shares[static_cast<size_t>(c)]);
    }
}

Search::StartResult Search::startSearch(std::string_view text, int32_t minimumSpeed) {
    text = text.substr(0, kMaxEditText);
    if (text.empty()) return StartResult::Empty;
    results_.deleteAllRows();

    SearchRequestRecord record;
    record.minSpeed = minimumSpeed;
    record.text = std::string(text.substr(0, SearchRequestRecord::kMaxText));
    PayloadPtr payload = encodeSearchRequest(record);
    if (!payload) return StartResult::NotSent;
    Message request = makeMessage(kSearchRequest, std::move(payload));
    // A request that starts here gets a fresh id from the router; the replies carry it.
    network_.sendMessage(request, kRequestTtl);
    currentSearchId_ = request.id;
    return StartResult::Sent;
}

int Search::takeReply(const Message& reply) {
    // Before the first search the current id is all zero, and an all-zero reply id matches an
    // empty slot of the router's table of this node's requests: any peer could fill the table
    // with results nobody asked for.
    if (currentSearchId_.isZero() || reply.id != currentSearchId_ || !reply.payload) return 0;
    SearchReplyRecord record;
    decodeSearchReply(*reply.payload, record);
    if (record.hits.count() == 0) return 0;

    int rows = results_.rowCount();
    const int before = rows;
    const std::string speed = std::to_string(record.speed);
    const int keyColumn = results_.sortColumn;
    for (int i = 0; i < record.hits.count() && rows < kMaxResults; ++i) {
        Hit hit;
        getHit(record.hits, i, &hit);
        std::string location =
            formatResultLocation(record.address, record.port, hit.fileIndex, record.clientId);
        // Sizes are unsigned on the wire; a file of 2 GiB or more is not shown negative.
        std::string size = std::to_string(hit.fileSize);
        const std::string* key = &hit.name;
        if (keyColumn == kSizeColumn) key = &size;
        if (keyColumn == kSpeedColumn) key = &speed;
        if (keyColumn == kLocationColumn) key = &location;
        // The user pointer only has to tell the rows apart: the count before this row.
        int row = results_.insertSorted(hit.name, static_cast<RowTable::UserPointer>(rows), *key);
        results_.setCell(row, kSizeColumn, size);
        results_.setCell(row, kSpeedColumn, speed);
        results_.setCell(row, kLocationColumn, location);
        ++rows;
    }
    clearHits(record.hits);
    return rows - before;
}

void Search::setSortState(int column, int direction) {
    if (column < 0 || column >= kColumnCount) column = kFileColumn;
    results_.sortColumn = column;
    results_.sortDirection = direction == -1 ? -1 : 1;
    results_.numericSort = isNumericColumn(column);
    results_.sortRows();
}

void Search::clickColumn(int column) {
    if (column < 0 || column >= kColumnCount) return;
    if (column == results_.sortColumn) {
        results_.sortDirection = -results_.sortDirection;
    } else {
        results_.sortColumn = column;
        results_.sortDirection = 1;
    }
    results_.numericSort = isNumericColumn(column);
    results_.sortRows();
}

int Search::sortColumn() const {
    return results_.sortColumn;
}

int Search::sortDirection() const {
    return results_.sortDirection;
}

std::vector<Search::SelectedResult> Search::selectedResults() const {
    std::vector<SelectedResult> selected;
    for (int row = 0; row < results_.rowCount(); ++row) {
        if (!results_.isSelected(row)) continue;
        selected.push_back({results_.cellText(row, kFileColumn, kNameChars),
                            results_.cellText(row, kSizeColumn, kSizeChars),
                            results_.cellText(row, kLocationColumn, kLocationChars)});
    }
    return selected;
}

PlaylistFile Search::streamSelectedResults(const std::string& directory) const {
    std::vector<StreamEntry> entries;
    for (SelectedResult& result : selectedResults()) {
        entries.push_back({std::move(result.name), std::move(result.location)});
    }
    return writePlaylist(directory, buildPlaylist(entries));
}

}  // namespace skarvion
