/*
 * Shows the monitored searches with their on/off switch and row count, and repeats a chosen one as
 * a search of this node's own. The rows come straight from the node's table, bound once in
 * initialise(), while edits to the two settings go to SearchCommands as they happen. A double
 * click, the menu and the Enter key all meet in searchSelected().
 */
#include "ui/panes/monitor_pane.h"

#include <string>

#include "ui/panes/main_window.h"

namespace skarvion {

using ui::ControlKind;

const ui::DialogTemplate& MonitorPane::dialogTemplate() const {
    static const ui::DialogTemplate t{
        kResource,
        272,
        227,
        {
            {ControlKind::CheckBox, kEnabled, "Search monitor enabled", {0, 0, 100, 10}},
            {ControlKind::Label, -1, "Show last", {0, 17, 34, 8}},
            {ControlKind::NumberEdit, kCount, "", {36, 15, 24, 12}},
            {ControlKind::Label, -1, "searches", {64, 17, 40, 8}},
            {ControlKind::ListView, kSearches, "", {0, 31, 272, 196, 0, 0, 1, 1}},
        }};
    return t;
}

void MonitorPane::initialise(ui::Dialog& dialog) {
    // The node has added the one column.
    dialog.bindList(kSearches, commands_.monitorTable());
    dialog.setListMenu(kSearches, {{kSearchAgain, "Search for it"}});
    dialog.addShortcut("Return", kSearchAgain, kSearches);
    dialog.addShortcut("Enter", kSearchAgain, kSearches);
    dialog.setChecked(kEnabled, commands_.searchMonitor());
    // Showing the count runs the field's handler, which stores it again.
    dialog.setNumber(kCount, static_cast<uint32_t>(commands_.searchMonitorCount()));
}

void MonitorPane::settingsChanged(ui::Dialog& dialog) {
    // Each field is compared with the stored value first. An emptied count field has no number, so
    // it differs from any stored count and is filled in again.
    ui::showChecked(dialog, kEnabled, commands_.searchMonitor());
    ui::showNumber(dialog, kCount, static_cast<uint32_t>(commands_.searchMonitorCount()));
}

void MonitorPane::command(ui::Dialog& dialog, const ui::Command& command) {
    switch (command.control) {
        case kEnabled:
            commands_.setSearchMonitor(dialog.checked(kEnabled));
            break;
        case kCount:
            if (command.what != ui::Notification::Changed) break;
            // The table keeps its rows until the next monitored search trims it.
            if (auto count = dialog.number(kCount)) {
                // Reached only when the field holds a number; while it is empty during typing, the
                // last stored count stays in force.
                commands_.setSearchMonitorCount(static_cast<int32_t>(*count));
            }
            break;
        case kSearches:
            if (command.what == ui::Notification::DoubleClicked) searchSelected();
            break;
        case kSearchAgain:
            searchSelected();
            break;
        default:
            break;
    }
}

void MonitorPane::searchSelected() {
    std::string text = commands_.selectedMonitorText();
    // With no row selected the user stays on this pane, and the current search results are left as
    // they are.
    if (text.empty()) return;
    navigator_.searchFor(text);
    navigator_.showPane(MainWindow::kSearchPane);
}

}  // namespace skarvion
