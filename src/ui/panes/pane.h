#pragma once

#include <cstdint>
#include <string_view>

#include "ui/toolkit.h"

namespace skarvion::ui {

// One of the six panes of the main window: a dialog template and the handler that runs it.
class Pane : public DialogHandler {
public:
    virtual const DialogTemplate& dialogTemplate() const = 0;
    // The node's settings were changed from elsewhere (the web interface) while the pane is
    // open: its fields show them again. A pane without settings has nothing to do.
    virtual void settingsChanged(Dialog& dialog) { (void)dialog; }
};

// A field shown again after such a change is set only when it shows something else, so that a
// field being typed in is left alone (caret and all) unless its value did move. Setting an
// edit field runs its handler, which stores the value it now shows.
inline void showText(Dialog& dialog, int id, std::string_view text) {
    if (dialog.text(id) != text) dialog.setText(id, text);
}
inline void showNumber(Dialog& dialog, int id, uint32_t value) {
    if (dialog.number(id) != value) dialog.setNumber(id, value);
}
inline void showChecked(Dialog& dialog, int id, bool checked) {
    if (dialog.checked(id) != checked) dialog.setChecked(id, checked);
}

}  // namespace skarvion::ui
