#pragma once

#include <array>
#include <memory>
#include <string>

#include "ui/panes/main_window_commands.h"
#include "ui/panes/pane.h"
#include "ui/toolkit.h"

namespace skarvion {

// The node's one top-level window: the pane list, the status report, the "Ping" button and
// the place where the chosen pane is shown. Closing it asks the node to end.
class MainWindow final : public ui::DialogHandler {
public:
    static constexpr int kResource = 101;
    static constexpr int kPaneList = 1000;
    static constexpr int kPlaceholder = 1001;
    static constexpr int kStatus = 1014;
    static constexpr int kPing = 1015;
    static constexpr int kPaneCount = 6;
    // The commands of Ctrl+1 to Ctrl+6, which pick the panes by their list positions.
    static constexpr int kPickPaneShortcut = 1100;

    // Pane indices, in creation order.
    enum PaneIndex {
        kNetworkPane = 0,
        kUploadsPane,
        kDownloadsPane,
        kSearchPane,
        kConfigPane,
        kMonitorPane
    };

    MainWindow(MainWindowCommands& commands, ui::Toolkit& toolkit,
               std::array<std::unique_ptr<ui::Pane>, kPaneCount> panes);
    ~MainWindow() override;

    static const ui::DialogTemplate& dialogTemplate();
    // "Skarvion v0.45 " followed by the build date and time.
    static std::string windowTitle();
    // The title with the count of running downloads after it, while there are any.
    static std::string windowTitle(int runningDownloads);
    // List positions and pane indices agree but for 4 and 5, which are exchanged.
    static int listPositionOf(int paneIndex);

    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog& dialog) override;

    // Shows a pane as if the user had picked it in the pane list.
    void showPane(int paneIndex);
    // Shows the status report in the status field, and the running downloads in the title.
    void showStatus(const std::string& text);
    // Every pane shows the node's settings again (they were changed from elsewhere).
    void showSettingsAgain();

    int shownPane() const { return shown_; }
    ui::Dialog* paneDialog(int paneIndex) const;
    ui::Pane& pane(int paneIndex) const { return *panes_[static_cast<size_t>(paneIndex)]; }
    ui::Dialog* dialog() const { return dialog_; }

private:
    void selectionChanged();

    MainWindowCommands& commands_;
    ui::Toolkit& toolkit_;
    std::array<std::unique_ptr<ui::Pane>, kPaneCount> panes_;
    std::array<std::unique_ptr<ui::Dialog>, kPaneCount> paneDialogs_;
    ui::Dialog* dialog_ = nullptr;
    int shown_ = -1;
    int titleDownloads_ = 0;
};

}  // namespace skarvion
