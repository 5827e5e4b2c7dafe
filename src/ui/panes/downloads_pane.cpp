/*
 * Shows the downloads and the queue as two lists and turns what the user does there into calls on
 * DownloadsCommands or the toolkit. initialise binds the tables and sets up menus and shortcuts,
 * which reuse the ids of the buttons, so command() handles an action in one place however it was
 * started. The pane keeps no copy of the selection or the settings and asks the commands object
 * each time.
 */
#include "ui/panes/downloads_pane.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace skarvion {

using ui::ControlKind;

// The last numbers of a control give its share of the window's growth, first for position and then
// for size. If the window gets 100 units taller, the upper list gains 50, the controls between the
// lists move down 50, the queue moves 50 and gains 50, and the lowest button moves the full 100.
const ui::DialogTemplate& DownloadsPane::dialogTemplate() const {
    // The downloads take the upper half and the queue the lower; both lists grow with the
    // window, and what lies between them moves with the border.
    static const ui::DialogTemplate t{
        kResource,
        272,
        227,
        {
            {ControlKind::Label, -1, "Downloads:", {0, 0, 150, 8}},
            {ControlKind::ListView, kDownloads, "", {0, 10, 272, 98, 0, 0, 1, 0.5f}},
            {ControlKind::Button, kAbort, "Abort selected", {0, 111, 62, 14, 0, 0.5f}},
            {ControlKind::Button, kResume, "Resume selected", {66, 111, 62, 14, 0, 0.5f}},
            {ControlKind::Button, kClearCompleted, "Clear completed", {132, 111, 62, 14, 0, 0.5f}},
            {ControlKind::Label, -1, "Maximum simultaneous downloads:", {0, 131, 126, 8, 0, 0.5f}},
            {ControlKind::NumberEdit, kMaximum, "", {128, 129, 24, 12, 0, 0.5f}},
            {ControlKind::CheckBox,
             kAutoClear,
             "Auto clear completed downloads",
             {0, 144, 140, 10, 0, 0.5f}},
            {ControlKind::Label, -1, "Download queue:", {0, 157, 150, 8, 0, 0.5f}},
            {ControlKind::ListView, kQueue, "", {0, 167, 272, 42, 0, 0.5f, 1, 0.5f}},
            {ControlKind::Button,
             kRemoveFromQueue,
             "Remove selected from queue",
             {0, 213, 110, 14, 0, 1}},
        }};
    return t;
}

void DownloadsPane::initialise(ui::Dialog& dialog) {
    dialog.bindList(kDownloads, commands_.downloadsTable());
    dialog.bindList(kQueue, commands_.queueTable());
    dialog.setColumnLook(kDownloads, DownloadsCommands::kStatusColumn, ui::ColumnLook::Progress);
    dialog.setColumnLook(kDownloads, DownloadsCommands::kSizeColumn, ui::ColumnLook::ByteSize);
    dialog.setColumnLook(kQueue, DownloadsCommands::kQueueSizeColumn, ui::ColumnLook::ByteSize);
    // An entry's id is what command() receives when it is chosen. Abort, resume and clear share
    // their ids with the buttons and need no cases of their own; the -1 entries between the groups
    // match no case.
    dialog.setListMenu(kDownloads, {{kOpen, "Open"},
                                    {kOpenFolder, "Open folder"},
                                    {-1, ""},
                                    {kAbort, "Abort selected"},
                                    {kResume, "Resume selected"},
                                    {kClearCompleted, "Clear completed"},
                                    {-1, ""},
                                    {kCopyLocation, "Copy location"}});
    // Copying has a separate id for each list, because the id alone tells command() whose
    // selection is meant.
    dialog.setListMenu(kQueue, {{kRemoveFromQueue, "Remove selected from queue"},
                                {-1, ""},
                                {kCopyQueueLocation, "Copy location"}});
    // One key serves both lists, told apart by the focus: Delete aborts in the downloads and
    // removes in the queue.
    dialog.addShortcut("Delete", kAbort, kDownloads);
    dialog.addShortcut("Delete", kRemoveFromQueue, kQueue);
    dialog.setChecked(kAutoClear, commands_.autoClearDownloads());
    // Showing the maximum runs the field's handler, which stores it again (a negative value
    // from a hand edit reads as no number there, and stays as it is).
    dialog.setText(kMaximum, std::to_string(commands_.maxDownloads()));
}

void DownloadsPane::settingsChanged(ui::Dialog& dialog) {
    ui::showChecked(dialog, kAutoClear, commands_.autoClearDownloads());
    ui::showText(dialog, kMaximum, std::to_string(commands_.maxDownloads()));
}

void DownloadsPane::command(ui::Dialog& dialog, const ui::Command& command) {
    // Commands go by control alone, whatever the kind of notification.
    switch (command.control) {
        case kAbort:
            commands_.abortSelectedDownloads();
            break;
        case kResume:
            commands_.resumeSelectedDownloads();
            break;
        case kClearCompleted:
            commands_.clearCompletedDownloads();
            break;
        case kRemoveFromQueue:
            commands_.removeSelectedFromQueue();
            break;
        case kMaximum:
            // While the field holds no number, nothing is stored and the previous maximum stays.
            if (auto typed = dialog.number(kMaximum)) {
                // A number past the largest limit means "no limit to speak of", not a
                // negative one that would hold back every download.
                constexpr uint32_t kLargest = std::numeric_limits<int32_t>::max();
                // Typing 3000000000 stores 2147483647; the cast alone would turn it into
                // -1294967296.
                commands_.setMaxDownloads(static_cast<int32_t>(std::min(*typed, kLargest)));
            }
            break;
        case kAutoClear:
            commands_.setAutoClearDownloads(dialog.checked(kAutoClear));
            break;
        case kDownloads:
            if (command.what == ui::Notification::MenuRequested) {
                // Both entries depend on the selection, so they are set anew at each request. Open
                // needs a selected download that is complete, while Open folder needs only one
                // that has ended.
                dialog.setMenuEntryEnabled(kDownloads, kOpen,
                                           !commands_.selectedCompleteFiles().empty());
                dialog.setMenuEntryEnabled(kDownloads, kOpenFolder,
                                           !commands_.selectedDownloadsFolder().empty());
            } else if (command.what == ui::Notification::DoubleClicked) {
                openCompleteFiles();
            }
            break;
        case kOpen:
            openCompleteFiles();
            break;
        case kOpenFolder:
            // The folder is asked for again, since the selection may have changed after the menu
            // was prepared; an empty answer opens nothing.
            if (std::string folder = commands_.selectedDownloadsFolder(); !folder.empty()) {
                toolkit_.openWithDesktop(folder);
            }
            break;
        case kCopyLocation:
            copy(commands_.selectedDownloadLocations());
            break;
        case kCopyQueueLocation:
            copy(commands_.selectedQueueLocations());
            break;
        default:
            break;
    }
}

// Hands over the selected complete files one by one. With none selected the loop does not run, so
// a double click on an unfinished download does nothing. The result of each opening is ignored, so
// a file that cannot be opened does not hold back the rest.
void DownloadsPane::openCompleteFiles() {
    for (const std::string& file : commands_.selectedCompleteFiles()) {
        toolkit_.openWithDesktop(file);
    }
}

// Empty text means there is no location to copy, and the clipboard then keeps what it holds.
void DownloadsPane::copy(const std::string& text) {
    if (!text.empty()) toolkit_.copyText(text);
}

}  // namespace skarvion
