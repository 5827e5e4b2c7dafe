#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skarvion {

class RowTable;

// What the "Downloads" pane shows and the commands it gives, implemented by the node.
class DownloadsCommands {
public:
    // Columns of the two tables that the pane draws in their own way.
    static constexpr int kSizeColumn = 1;
    static constexpr int kStatusColumn = 2;
    static constexpr int kQueueSizeColumn = 1;

    virtual ~DownloadsCommands() = default;
    virtual RowTable& downloadsTable() = 0;
    virtual RowTable& queueTable() = 0;
    // "Abort selected", "Resume selected", "Clear completed", "Remove selected from queue".
    virtual void abortSelectedDownloads() = 0;
    virtual void resumeSelectedDownloads() = 0;
    virtual void clearCompletedDownloads() = 0;
    virtual void removeSelectedFromQueue() = 0;
    // "Maximum simultaneous downloads:"
    virtual int32_t maxDownloads() = 0;
    virtual void setMaxDownloads(int32_t maximum) = 0;
    // "Auto clear completed downloads"
    virtual bool autoClearDownloads() = 0;
    virtual void setAutoClearDownloads(bool on) = 0;
    // "Open": the local files of the selected downloads that ended "Complete".
    virtual std::vector<std::string> selectedCompleteFiles() = 0;
    // "Open folder": the directory the files are written to, when a selected download has
    // ended (whatever its status); empty otherwise.
    virtual std::string selectedDownloadsFolder() = 0;
    // "Copy location": where the selected downloads, or the selected queue entries, are
    // fetched from, one "http://host:port/get/index/name" line each.
    virtual std::string selectedDownloadLocations() = 0;
    virtual std::string selectedQueueLocations() = 0;
};

}  // namespace skarvion
