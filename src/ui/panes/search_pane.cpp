#include "ui/panes/search_pane.h"

#include <string>

#include "ui/panes/main_window.h"

namespace skarvion {

using ui::ControlKind;

SearchPane::SearchPane(SearchCommands& commands, PaneNavigator& navigator, ui::Toolkit& toolkit)
    : commands_(commands), navigator_(navigator), toolkit_(toolkit) {}

const ui::DialogTemplate& SearchPane::dialogTemplate() const {
    // The search line on top, the minimum speed under it, the results filling the rest and
    // growing with the window, the two commands on selected results at the bottom.
    static const ui::DialogTemplate t{
        kResource,
        272,
        227,
        {
            {ControlKind::Edit,
             kSearchEdit,
             "",
             {0, 0, 220, 14, 0, 0, 1, 0},
             true,
             static_cast<int>(kMaxSearchText)},
            {ControlKind::DefaultButton, kSearch, "Search", {224, 0, 48, 14, 1, 0}, false},
            {ControlKind::Label, -1, "Minimum connection speed (kbps)", {0, 20, 126, 8}},
            {ControlKind::NumberEdit, kMinimumSpeed, "", {128, 18, 32, 12}},
            {ControlKind::ListView, kResults, "", {0, 34, 272, 174, 0, 0, 1, 1}},
            {ControlKind::Button,
             kDownloadSelected,
             "Download selected files",
             {0, 212, 90, 14, 0, 1}},
            {ControlKind::Button,
             kStreamSelected,
             "Stream selected files",
             {94, 212, 90, 14, 0, 1}},
        }};
    return t;
}

void SearchPane::initialise(ui::Dialog& dialog) {
    dialog_ = &dialog;
    // The node has added the columns with their stored widths and restored the sort order.
    dialog.bindList(kResults, commands_.resultsTable());
    dialog.setColumnLook(kResults, SearchCommands::kResultSizeColumn, ui::ColumnLook::ByteSize);
    dialog.setListMenu(kResults, {{kDownloadSelected, "Download selected files"},
                                  {kStreamSelected, "Stream selected files"},
                                  {-1, ""},
                                  {kCopyLocation, "Copy location"}});
    // Ctrl+F from anywhere in the window; Enter on the results downloads them, as a double
    // click does.
    dialog.addShortcut("Ctrl+F", kFindShortcut);
    dialog.addShortcut("Return", kDownloadSelected, kResults);
    dialog.addShortcut("Enter", kDownloadSelected, kResults);
    // Showing the speed runs the field's handler, which stores it again and enables
    // "Search"; the button starts disabled all the same.
    dialog.setNumber(kMinimumSpeed, static_cast<uint32_t>(commands_.searchMinimumSpeed()));
    dialog.setEnabled(kSearch, false);
}

void SearchPane::settingsChanged(ui::Dialog& dialog) {
    // A speed set elsewhere is no edit of the user's: "Search" stays as it was.
    const bool searchEnabled = dialog.enabled(kSearch);
    ui::showNumber(dialog, kMinimumSpeed, static_cast<uint32_t>(commands_.searchMinimumSpeed()));
    dialog.setEnabled(kSearch, searchEnabled);
}

void SearchPane::command(ui::Dialog& dialog, const ui::Command& command) {
    switch (command.control) {
        case kSearchEdit:
            // Enter in the edit needs nothing here: the toolkit presses the default button,
            // "Search", when it is enabled, so the same search is not sent twice unchanged.
            if (command.what == ui::Notification::Changed) {
                dialog.setEnabled(kSearch, !dialog.text(kSearchEdit).empty());
            }
            break;
        case kMinimumSpeed:
            if (command.what != ui::Notification::Changed) break;
            if (auto speed = dialog.number(kMinimumSpeed)) {
                commands_.setSearchMinimumSpeed(static_cast<int32_t>(*speed));
                dialog.setEnabled(kSearch, true);
            }
            break;
        case kSearch:
            startSearch(dialog);
            break;
        case kResults:
            if (command.what == ui::Notification::ColumnClicked) {
                commands_.sortResultsBy(command.column);
            } else if (command.what == ui::Notification::DoubleClicked) {
                downloadSelected();
            }
            break;
        case kDownloadSelected:
            downloadSelected();
            break;
        case kStreamSelected:
            streamSelected();
            break;
        case kFindShortcut:
            navigator_.showPane(MainWindow::kSearchPane);
            dialog.focusControl(kSearchEdit);
            break;
        case kCopyLocation:
            if (std::string text = commands_.selectedResultLocations(); !text.empty()) {
                toolkit_.copyText(text);
            }
            break;
        default:
            break;
    }
}

void SearchPane::searchFor(std::string_view text) {
    if (!dialog_) return;
    dialog_->setText(kSearchEdit, text);
    startSearch(*dialog_);
}

void SearchPane::startSearch(ui::Dialog& dialog) {
    std::string text = dialog.text(kSearchEdit);
    if (text.size() > kMaxSearchText) text.resize(kMaxSearchText);
    if (commands_.search(text) == SearchCommands::SearchStart::Empty) return;
    // Also when a text too short to send only cleared the results: the next edit of either
    // field enables it again.
    dialog.setEnabled(kSearch, false);
}

void SearchPane::downloadSelected() {
    if (commands_.downloadSelectedResults() > 0) navigator_.showPane(MainWindow::kDownloadsPane);
}

void SearchPane::streamSelected() {
    SearchCommands::Playlist playlist = commands_.streamSelectedResults();
    if (playlist.written && playlist.lines > 0) toolkit_.openWithDesktop(playlist.path);
}

}  // namespace skarvion
