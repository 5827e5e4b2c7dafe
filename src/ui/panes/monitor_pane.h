#pragma once

#include "ui/panes/pane.h"
#include "ui/panes/pane_navigator.h"
#include "ui/panes/search_commands.h"

namespace skarvion {

// The "Monitor" pane: the texts of the SearchRequests passing through this node, newest on
// top, while the monitor is on; how many are kept; and a double click that searches for a
// monitored text from this node.
class MonitorPane final : public ui::Pane {
public:
    static constexpr int kResource = 107;
    static constexpr int kCount = 1038;
    static constexpr int kSearches = 1039;
    static constexpr int kEnabled = 1040;
    // The menu's command (and Enter's) that searches for the selected text, as a double
    // click does.
    static constexpr int kSearchAgain = 1101;

    MonitorPane(SearchCommands& commands, PaneNavigator& navigator)
        : commands_(commands), navigator_(navigator) {}

    const ui::DialogTemplate& dialogTemplate() const override;
    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog&) override {}
    void settingsChanged(ui::Dialog& dialog) override;

private:
    void searchSelected();

    SearchCommands& commands_;
    PaneNavigator& navigator_;
};

}  // namespace skarvion
