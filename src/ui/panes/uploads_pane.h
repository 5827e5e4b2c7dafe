#pragma once

#include "ui/panes/pane.h"
#include "ui/panes/uploads_commands.h"

namespace skarvion {

// The "Uploads" pane: the files others are fetching from this node, with the commands that
// end running uploads and clear finished rows, and the auto-clear choice. It shows and
// forwards; the node does the work (and keeps the list's column widths).
class UploadsPane final : public ui::Pane {
public:
    static constexpr int kResource = 103;
    static constexpr int kUploads = 1017;
    static constexpr int kKillSelected = 1011;
    static constexpr int kClearCompleted = 1013;
    static constexpr int kAutoClear = 1031;

    explicit UploadsPane(UploadsCommands& commands) : commands_(commands) {}

    const ui::DialogTemplate& dialogTemplate() const override;
    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog&) override {}
    void settingsChanged(ui::Dialog& dialog) override;

private:
    UploadsCommands& commands_;
};

}  // namespace skarvion
