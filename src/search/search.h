#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_id.h"
#include "search/playlist.h"

namespace skarvion {

class PeerNetwork;
class RowTable;
struct Message;

// The user's own searches: sending a SearchRequest into the network, turning the SearchReplies
// that answer it into rows of the results table, the table's sort order, and what the user
// does with selected results (queue them, stream them). The table is the node's; its columns
// are File, Size, Speed and Location.
class Search {
public:
    static constexpr int kFileColumn = 0;
    static constexpr int kSizeColumn = 1;
    static constexpr int kSpeedColumn = 2;
    static constexpr int kLocationColumn = 3;
    static constexpr int kColumnCount = 4;
    static constexpr const char* kColumnTitles[kColumnCount] = {"File", "Size", "Speed",
                                                                "Location"};
    // The results table never holds more rows than this.
    static constexpr int kMaxResults = 4096;
    // The search edit holds at most this much; the SearchRequest carries at most 255 of it.
    static constexpr size_t kMaxEditText = 510;
    static constexpr int kRequestTtl = 8;

    enum class StartResult {
        Empty,    // no text: nothing changed
        NotSent,  // the results were cleared, but a text under 2 characters is not sent
        Sent,     // cleared and sent; currentSearchId names the new request
    };

    // A selected result, its texts cut as the queue and the playlist read them.
    struct SelectedResult {
        std::string name;      // at most 259 characters
        std::string size;      // at most 63
        std::string location;  // at most 299
    };

    Search(RowTable& results, PeerNetwork& network);

    // The table's four columns with their widths (srlv_c1w to srlv_c4w), when the pane opens.
    // Rows keep only the texts of columns that exist, so this comes before the first result.
    void addColumns(const std::array<int, kColumnCount>& shares);

    // Clears the results and sends a SearchRequest for the text with the given minimum
    // speed (kbps; the low 16 bits go on the wire) on every link.
    StartResult startSearch(std::string_view text, int32_t minimumSpeed);
    // All zero until the first search is sent.
    const MessageId& currentSearchId() const { return currentSearchId_; }

    // The SearchReply handler: a reply to the current search adds one row per hit, placed by
    // the current sort column, until the table holds kMaxResults rows; any other reply, and
    // every reply before the first search was sent, is ignored. Returns the number of rows
    // added.
    int takeReply(const Message& reply);

    // The sort state restored from the settings (srlv_sc, srlv_sm). A column outside the
    // table is the File column; a direction other than -1 is ascending.
    void setSortState(int column, int direction);
    // A click on a column title: the same column again turns the direction round, another one
    // sorts by it ascending. Numbers for Size and Speed, text without regard to case for File
    // and Location.
    void clickColumn(int column);
    // What the node stores under srlv_sc and srlv_sm.
    int sortColumn() const;
    int sortDirection() const;

    // The selected rows in table order.
    std::vector<SelectedResult> selectedResults() const;
    // Writes the selected results as the playlist in `directory` (the temporary directory).
    // The caller hands the file to the desktop only when it was written with at least one
    // line.
    PlaylistFile streamSelectedResults(const std::string& directory) const;

private:
    RowTable& results_;
    PeerNetwork& network_;
    MessageId currentSearchId_;
};

}  // namespace skarvion
