#pragma once

#include "ui/toolkit.h"

namespace skarvion::ui {

// One of the six panes of the main window: a dialog template and the handler that runs it.
class Pane : public DialogHandler {
public:
    virtual const DialogTemplate& dialogTemplate() const = 0;
};

}  // namespace skarvion::ui
