/*
 * Lays out the list of uploads with two buttons and a check box, and turns what the user does
 * there into calls on UploadsCommands. The pane keeps no upload state: initialise fills the dialog
 * from the node, settingsChanged shows the auto-clear choice again, and command passes each action
 * back.
 */
#include "ui/panes/uploads_pane.h"

#include "core/row_table.h"

namespace skarvion {

using ui::ControlKind;

const ui::DialogTemplate& UploadsPane::dialogTemplate() const {
    // The list takes the whole pane above one row of commands; it grows with the window and
    // the commands stay at its foot.
    static const ui::DialogTemplate t{
        kResource,
        272,
        227,
        {
            {ControlKind::Label, -1, "Uploads:", {0, 0, 150, 8}},
            {ControlKind::ListView, kUploads, "", {0, 10, 272, 197, 0, 0, 1, 1}},
            {ControlKind::Button, kKillSelected, "Kill selected", {0, 212, 56, 14, 0, 1}},
            {ControlKind::Button, kClearCompleted, "Clear completed", {60, 212, 66, 14, 0, 1}},
            {ControlKind::CheckBox,
             kAutoClear,
             "Auto clear completed uploads",
             {132, 214, 130, 10, 0, 1}},
        }};
    return t;
}

void UploadsPane::initialise(ui::Dialog& dialog) {
    // Only a choice that is on is written here; otherwise the box keeps the state the dialog gave
    // it.
    if (commands_.autoClearUploads()) dialog.setChecked(kAutoClear, true);
    dialog.bindList(kUploads, commands_.uploadsTable());
    dialog.setColumnLook(kUploads, UploadsCommands::kStatusColumn, ui::ColumnLook::Progress);
    // The menu entries and the Delete key carry the buttons' ids, so command needs no cases of its
    // own for them.
    dialog.setListMenu(kUploads,
                       {{kKillSelected, "Kill selected"}, {kClearCompleted, "Clear completed"}});
    dialog.addShortcut("Delete", kKillSelected, kUploads);
}

void UploadsPane::settingsChanged(ui::Dialog& dialog) {
    ui::showChecked(dialog, kAutoClear, commands_.autoClearUploads());
}

void UploadsPane::command(ui::Dialog& dialog, const ui::Command& command) {
    // Commands go by control alone, whatever the kind of notification.
    switch (command.control) {
        case kKillSelected:
            commands_.killSelectedUploads();
            break;
        case kClearCompleted:
            commands_.clearCompletedUploads();
            break;
        case kAutoClear:
            // Sends the box's present state instead of flipping the stored one, so a repeated
            // notification changes nothing.
            commands_.setAutoClearUploads(dialog.checked(kAutoClear));
            break;
        default:
            break;
    }
}

}  // namespace skarvion
