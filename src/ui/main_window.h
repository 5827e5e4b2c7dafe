#pragma once

#include <array>
#include <memory>
#include <string>

#include "ui/pane.h"
#include "ui/toolkit.h"

namespace skarvion {

class Node;

// The node's one top-level window: the pane list, the status report, the "Ping" button and
// the place where the chosen pane is shown. It owns the 20 ms timer that runs the tick, and
// destroying it is the start of shutdown.
class MainWindow final : public ui::DialogHandler {
public:
    static constexpr int kResource = 101;
    static constexpr int kPaneList = 1000;
    static constexpr int kPlaceholder = 1001;
    static constexpr int kStatus = 1014;
    static constexpr int kPing = 1015;
    static constexpr int kPaneCount = 6;
    static constexpr int kTickMs = 20;

    // Pane indices, in creation order.
    enum PaneIndex {
        kNetworkPane = 0,
        kUploadsPane,
        kDownloadsPane,
        kSearchPane,
        kConfigPane,
        kMonitorPane
    };

    MainWindow(Node& node, std::array<std::unique_ptr<ui::Pane>, kPaneCount> panes);
    ~MainWindow() override;

    static const ui::DialogTemplate& dialogTemplate();
    // "Skarvion v0.45 " followed by the build date and time.
    static std::string windowTitle();
    // List positions and pane indices agree but for 4 and 5, which are exchanged.
    static int listPositionOf(int paneIndex);

    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog& dialog) override;

    // Shows a pane as if the user had picked it in the pane list.
    void showPane(int paneIndex);

    int shownPane() const { return shown_; }
    ui::Dialog* paneDialog(int paneIndex) const;
    ui::Pane& pane(int paneIndex) const { return *panes_[static_cast<size_t>(paneIndex)]; }
    ui::Dialog* dialog() const { return dialog_; }

private:
    void selectionChanged();

    Node& node_;
    std::array<std::unique_ptr<ui::Pane>, kPaneCount> panes_;
    std::array<std::unique_ptr<ui::Dialog>, kPaneCount> paneDialogs_;
    ui::Dialog* dialog_ = nullptr;
    int shown_ = -1;
};

}  // namespace skarvion
