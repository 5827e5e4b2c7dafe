#pragma once

#include "ui/panes/downloads_commands.h"
#include "ui/panes/pane.h"

namespace skarvion {

// The "Downloads" pane: the running and finished downloads above, the queue of downloads
// waiting to start below, the commands for both, the maximum of downloads running at once
// and auto clear. It shows and forwards; the node does the work.
class DownloadsPane final : public ui::Pane {
public:
    static constexpr int kResource = 105;
    static constexpr int kAbort = 1011;
    static constexpr int kDownloads = 1012;
    static constexpr int kClearCompleted = 1013;
    static constexpr int kQueue = 1014;
    static constexpr int kRemoveFromQueue = 1015;
    static constexpr int kResume = 1024;
    static constexpr int kMaximum = 1030;
    static constexpr int kAutoClear = 1031;

    explicit DownloadsPane(DownloadsCommands& commands) : commands_(commands) {}

    const ui::DialogTemplate& dialogTemplate() const override;
    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog&) override {}

private:
    DownloadsCommands& commands_;
};

}  // namespace skarvion
