/*
 * Builds a dialog for each pane up front, shows the chosen one in the placeholder and turns
 * control events into calls on MainWindowCommands. A pick in the list, a shortcut and showPane()
 * all end in selectionChanged(), which swaps the visible pane and records it in shown_.
 * initialise() has to come first, since it sets dialog_ and fills paneDialogs_; destroy() saves
 * the layout and empties both, after which showStatus() and showPane() return at once.
 */
#include "ui/panes/main_window.h"

namespace skarvion {

using ui::ControlKind;

namespace {

// In list order, not PaneIndex order: Monitor stands at 4 and Config at 5, so a change here must
// be matched in listPositionOf().
const char* const kPaneNames[MainWindow::kPaneCount] = {"SkarvionNet", "Uploads",    "Downloads",
                                                        "Search",      "   Monitor", "Config"};

}  // namespace

// The panes must come in PaneIndex order and none may be null, because initialise() and pane()
// dereference them unchecked.
MainWindow::MainWindow(MainWindowCommands& commands, ui::Toolkit& toolkit,
                       std::array<std::unique_ptr<ui::Pane>, kPaneCount> panes)
    : commands_(commands), toolkit_(toolkit), panes_(std::move(panes)) {}

// Members are destroyed in reverse order of declaration, so a pane dialog still held goes before
// the pane that handles it.
MainWindow::~MainWindow() = default;

const ui::DialogTemplate& MainWindow::dialogTemplate() {
    static const ui::DialogTemplate t{
        kResource,
        353,
        242,
        {
            // The pane list, the report and "Ping" widen together when the user drags the
            // splitter between them and the panes, and the panes move over.
            {ControlKind::ListBox, kPaneList, "", {7, 7, 64, 61, 0, 0, 0, 0, 0, 1}},
            {ControlKind::StatusEdit, kStatus, "", {7, 69, 62, 144, 0, 0, 0, 1, 0, 1}},
            {ControlKind::Button, kPing, "Ping", {7, 220, 61, 14, 0, 1, 0, 0, 0, 1}},
            {ControlKind::Splitter, -1, "", {71, 7, 3, 227, 0, 0, 0, 1, 1, 0}},
            {ControlKind::Placeholder, kPlaceholder, "", {74, 7, 272, 227, 0, 0, 1, 1, 1, 0}},
        }};
    return t;
}

std::string MainWindow::windowTitle() {
    return std::string("Skarvion v0.45 ") + __DATE__ + " " + __TIME__;
}

std::string MainWindow::windowTitle(int runningDownloads) {
    std::string title = windowTitle();
    if (runningDownloads == 1) return title + " - 1 download running";
    if (runningDownloads > 1) {
        return title + " - " + std::to_string(runningDownloads) + " downloads running";
    }
    return title;
}

// The exchange is its own inverse, so the same function also turns a list position into a pane
// index, as selectionChanged() and command() use it.
int MainWindow::listPositionOf(int paneIndex) {
    if (paneIndex == 4) return 5;
    if (paneIndex == 5) return 4;
    return paneIndex;
}

ui::Dialog* MainWindow::paneDialog(int paneIndex) const {
    if (paneIndex < 0 || paneIndex >= kPaneCount) return nullptr;
    return paneDialogs_[static_cast<size_t>(paneIndex)].get();
}

void MainWindow::initialise(ui::Dialog& dialog) {
    dialog_ = &dialog;
    dialog.setTitle(windowTitle());
    for (const char* name : kPaneNames) dialog.addListEntry(kPaneList, name);
    for (int i = 0; i < kPaneCount; ++i) {
        ui::Pane& p = *panes_[static_cast<size_t>(i)];
        paneDialogs_[static_cast<size_t>(i)] =
            toolkit_.createDialog(p.dialogTemplate(), p, &dialog);
    }
    int stored = commands_.selectedPane();
    // A stored index outside the panes falls back to 0, and selectionChanged() then stores that 0.
    // A stored 4 (Config) selects list entry 5.
    if (stored < 0 || stored > 5) stored = 0;
    dialog.selectListEntry(kPaneList, listPositionOf(stored));
    // The pane dialogs must exist by now, or there would be nothing to place. With shown_ at -1 no
    // index matches, so the first pane is not skipped.
    selectionChanged();
    showStatus(commands_.statusText());
    // The window as the user left it: its size first, since a wider pane list may need it.
    if (auto placement = commands_.windowPlacement()) dialog.setPlacement(*placement);
    if (int width = commands_.paneListWidth(); width > 0) dialog.setControlWidth(kPaneList, width);
    for (int position = 0; position < kPaneCount; ++position) {
        dialog.addShortcut("Ctrl+" + std::to_string(position + 1), kPickPaneShortcut + position);
    }
}

void MainWindow::showStatus(const std::string& text) {
    if (!dialog_) return;
    dialog_->setText(kStatus, text);
    // The report is rebuilt whenever a download starts or ends.
    int running = commands_.runningDownloads();
    // The title is set only when the count differs from the one it last showed, not on every
    // report.
    if (running != titleDownloads_) {
        titleDownloads_ = running;
        dialog_->setTitle(windowTitle(running));
    }
}

void MainWindow::selectionChanged() {
    int position = dialog_->selectedListEntry(kPaneList);
    if (position < 0) return;
    int index = listPositionOf(position);
    // Picking the shown pane again stops here, so it is neither hidden nor stored a second time.
    if (index == shown_) return;
    if (ui::Dialog* old = paneDialog(shown_)) old->setVisible(false);
    commands_.setSelectedPane(index);
    shown_ = index;
    if (ui::Dialog* now = paneDialog(index)) dialog_->placeChild(*now, kPlaceholder);
}

void MainWindow::showSettingsAgain() {
    for (int i = 0; i < kPaneCount; ++i) {
        if (ui::Dialog* dialog = paneDialog(i)) pane(i).settingsChanged(*dialog);
    }
}

void MainWindow::showPane(int paneIndex) {
    if (!dialog_ || paneIndex < 0 || paneIndex >= kPaneCount) return;
    dialog_->selectListEntry(kPaneList, listPositionOf(paneIndex));
    selectionChanged();
}

void MainWindow::command(ui::Dialog& dialog, const ui::Command& command) {
    (void)dialog;
    switch (command.control) {
        case kPaneList:
            if (command.what == ui::Notification::SelectionChanged) selectionChanged();
            break;
        case kPing:
            commands_.ping();
            break;
        case 0:
            // Closing destroys this very dialog, so it runs once the handler has returned.
            if (command.what == ui::Notification::CloseRequested) commands_.requestClose();
            break;
        default:
            if (command.control >= kPickPaneShortcut &&
                command.control < kPickPaneShortcut + kPaneCount) {
                // Ctrl+5 sends 1104, which is position 4 and so pane index 5 (Monitor); showPane()
                // turns that back into list entry 4.
                showPane(listPositionOf(command.control - kPickPaneShortcut));
            }
            break;
    }
}

void MainWindow::destroy(ui::Dialog& dialog) {
    commands_.setWindowPlacement(dialog.placement());
    commands_.setPaneListWidth(dialog.controlWidth(kPaneList));
    for (int i = 0; i < kPaneCount; ++i) {
        auto& pane = paneDialogs_[static_cast<size_t>(i)];
        if (pane) {
            pane->destroy();
            pane.reset();
        }
    }
    // Without this, a later initialise() could take the old pane for shown and never place its new
    // dialog.
    shown_ = -1;
    dialog_ = nullptr;
}

}  // namespace skarvion
