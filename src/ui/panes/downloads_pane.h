#pragma once

#include "ui/panes/downloads_commands.h"
#include "ui/panes/pane.h"

namespace skarvion {

// The "Downloads" pane: the running and finished downloads above, the queue of downloads
// waiting to start below, the commands for both, the maximum of downloads running at once
// and auto clear. It shows and forwards; the node does the work. A finished file is handed to
// the desktop to open (its menu, or a double click), as is the folder of the downloads.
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
    // Commands of the lists' menus that no button gives.
    static constexpr int kOpen = 1101;
    static constexpr int kOpenFolder = 1102;
    static constexpr int kCopyLocation = 1103;
    static constexpr int kCopyQueueLocation = 1104;

    DownloadsPane(DownloadsCommands& commands, ui::Toolkit& toolkit)
        : commands_(commands), toolkit_(toolkit) {}

    const ui::DialogTemplate& dialogTemplate() const override;
    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog&) override {}
    void settingsChanged(ui::Dialog& dialog) override;

private:
    void openCompleteFiles();
    void copy(const std::string& text);

    DownloadsCommands& commands_;
    ui::Toolkit& toolkit_;
};

}  // namespace skarvion
