#pragma once

#include <cstdint>

namespace skarvion {

class RowTable;

// What the "Downloads" pane shows and the commands it gives, implemented by the node.
class DownloadsCommands {
public:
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
};

}  // namespace skarvion
