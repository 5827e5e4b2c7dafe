#include "ui/panes/downloads_pane.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace skarvion {

using ui::ControlKind;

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
    dialog.setChecked(kAutoClear, commands_.autoClearDownloads());
    // Showing the maximum runs the field's handler, which stores it again (a negative value
    // from a hand edit reads as no number there, and stays as it is).
    dialog.setText(kMaximum, std::to_string(commands_.maxDownloads()));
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
            if (auto typed = dialog.number(kMaximum)) {
                // A number past the largest limit means "no limit to speak of", not a
                // negative one that would hold back every download.
                constexpr uint32_t kLargest = std::numeric_limits<int32_t>::max();
                commands_.setMaxDownloads(static_cast<int32_t>(std::min(*typed, kLargest)));
            }
            break;
        case kAutoClear:
            commands_.setAutoClearDownloads(dialog.checked(kAutoClear));
            break;
        default:
            break;
    }
}

}  // namespace skarvion
