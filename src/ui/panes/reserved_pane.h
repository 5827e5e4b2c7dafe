#pragma once

#include <string>

#include "ui/panes/pane.h"

namespace skarvion::ui {

// A pane whose controls have not been built yet: it shows its title and nothing else, so
// that the window keeps its six entries.
class ReservedPane final : public Pane {
public:
    ReservedPane(int resource, std::string title)
        : template_{
              resource, 272, 227, {{ControlKind::Label, -1, std::move(title), {4, 4, 200, 8}}}} {}
    const DialogTemplate& dialogTemplate() const override { return template_; }
    void initialise(Dialog&) override {}
    void command(Dialog&, const Command&) override {}
    void destroy(Dialog&) override {}

private:
    DialogTemplate template_;
};

}  // namespace skarvion::ui
