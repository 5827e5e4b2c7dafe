#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skarvion {

class RowTable;

// What the "Search" and "Monitor" panes show and the commands they give, implemented by the
// node.
class SearchCommands {
public:
    enum class SearchStart {
        Empty,    // no text: nothing changed
        NotSent,  // the results were cleared, but a text under 2 characters is not sent
        Sent,     // cleared and sent to the network
    };
    // What "Stream selected files" wrote.
    struct Playlist {
        bool written = false;
        std::string path;
        int lines = 0;
    };

    // The column of the results that holds each file's size in bytes.
    static constexpr int kResultSizeColumn = 1;

    virtual ~SearchCommands() = default;
    virtual RowTable& resultsTable() = 0;
    // Searches the network for the text, with the stored minimum speed.
    virtual SearchStart search(std::string_view text) = 0;
    // "Minimum connection speed (kbps)".
    virtual int32_t searchMinimumSpeed() = 0;
    virtual void setSearchMinimumSpeed(int32_t kbps) = 0;
    // A click on a column title of the results: sort by it, or turn the order round.
    virtual void sortResultsBy(int column) = 0;
    // "Download selected files": the selected results join the download queue, in table order.
    // Returns how many were queued.
    virtual int downloadSelectedResults() = 0;
    // "Stream selected files": writes the playlist of the selected results. Handing it to the
    // desktop is the window's part, and only when a line was written.
    virtual Playlist streamSelectedResults() = 0;
    // "Copy location": where the selected results are fetched from, one
    // "http://host:port/get/index/name" line each, as the playlist has them.
    virtual std::string selectedResultLocations() = 0;

    virtual RowTable& monitorTable() = 0;
    // "Search monitor enabled"; switching it off empties the monitor.
    virtual bool searchMonitor() = 0;
    virtual void setSearchMonitor(bool on) = 0;
    // "Show last N searches".
    virtual int32_t searchMonitorCount() = 0;
    virtual void setSearchMonitorCount(int32_t count) = 0;
    // The text of the first selected monitor row (at most 511 characters); empty when none.
    virtual std::string selectedMonitorText() = 0;
};

}  // namespace skarvion
