/*
 * Stands in for a real desktop: what would reach the user is recorded in public lists, and the
 * directory chooser answers from a queue filled beforehand. createDialog keeps a raw pointer to
 * each dialog while the caller owns it, so a dialog has to leave the list through forget before it
 * dies. Lookup, key presses and close requests all work from that list.
 */
#include "ui/memory/memory_toolkit.h"

#include <algorithm>
#include "ui/memory/memory_dialog.h"

namespace skarvion::ui {

MemoryToolkit::MemoryToolkit() = default;
MemoryToolkit::~MemoryToolkit() = default;

std::unique_ptr<Dialog> MemoryToolkit::createDialog(const DialogTemplate& dialogTemplate,
                                                    DialogHandler& handler, Dialog* parent) {
    auto dialog = std::make_unique<MemoryDialog>(*this, dialogTemplate, handler,
                                                 dynamic_cast<MemoryDialog*>(parent));
    // Registered before initialise runs, so a handler can already be found through dialog() while
    // it fills its window.
    dialogs_.push_back(dialog.get());
    handler.initialise(*dialog);
    // A window is shown once its handler has filled it; panes wait for placeChild.
    if (dialog->isTopLevel()) dialog->setVisible(true);
    return dialog;
}

void MemoryToolkit::forget(MemoryDialog* dialog) {
    dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
}

MemoryDialog* MemoryToolkit::dialog(int resource) const {
    for (MemoryDialog* d : dialogs_) {
        if (d->dialogTemplate().resource == resource) return d;
    }
    return nullptr;
}

void MemoryToolkit::messageBox(std::string_view text, std::string_view title) {
    messageBoxes.push_back({std::string(text), std::string(title)});
}

std::optional<std::string> MemoryToolkit::chooseDirectory(std::string_view title,
                                                          std::string_view preselect) {
    chooserCalls.push_back({std::string(title), std::string(preselect)});
    // The call is on record even when cancelled. A queued nullopt cancels too, so a test can
    // cancel once and answer the next call.
    if (directoryAnswers.empty()) return std::nullopt;
    auto answer = directoryAnswers.front();
    directoryAnswers.pop_front();
    return answer;
}

bool MemoryToolkit::openWithDesktop(const std::string& path) {
    opened.push_back(path);
    return true;
}

bool MemoryToolkit::pressKeys(std::string_view keys) {
    if (focusDialog_) {
        for (const MemoryDialog::Shortcut& s : focusDialog_->shortcuts()) {
            // Window-wide shortcuts carry -1, which would equal focusControl_ when no control has
            // the focus; the last test leaves them to the loop below.
            if (s.keys == keys && s.focusControl == focusControl_ && focusControl_ != -1) {
                focusDialog_->sendShortcut(s);
                return true;
            }
        }
    }
    // Copy: a shortcut's handler may create or destroy dialogs.
    std::vector<MemoryDialog*> dialogs = dialogs_;
    for (MemoryDialog* d : dialogs) {
        if (focusDialog_ && &d->window() != &focusDialog_->window()) continue;
        for (const MemoryDialog::Shortcut& s : d->shortcuts()) {
            if (s.keys == keys && s.focusControl == -1) {
                MemoryDialog::Shortcut pressed = s;
                d->sendShortcut(pressed);
                // The handler may have destroyed d, so neither loop may go on after it.
                return true;
            }
        }
    }
    return false;
}

void MemoryToolkit::requestClose() {
    // Copy: a close handler destroys dialogs, which removes them from the list.
    std::vector<MemoryDialog*> topLevel = dialogs_;
    for (MemoryDialog* d : topLevel) {
        // An earlier close may have destroyed d, so the pointer is only compared until the live
        // list confirms it.
        if (std::find(dialogs_.begin(), dialogs_.end(), d) == dialogs_.end()) continue;
        if (d->isTopLevel()) d->requestClose();
    }
}

}  // namespace skarvion::ui
