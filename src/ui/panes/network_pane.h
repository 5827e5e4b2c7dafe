#pragma once

#include "ui/panes/network_commands.h"
#include "ui/panes/pane.h"

namespace skarvion {

// The "SkarvionNet" pane: the overlay connections and the host catcher, with the commands
// that add, dial and remove hosts, and the keep-up target. It shows and forwards; the node
// does the work.
class NetworkPane final : public ui::Pane {
public:
    static constexpr int kResource = 102;
    static constexpr int kConnections = 1025;
    static constexpr int kRemoveConnection = 1002;
    static constexpr int kAdd = 1003;
    static constexpr int kHostEdit = 1004;
    static constexpr int kKeepUp = 1036;
    static constexpr int kCatcher = 1026;
    static constexpr int kRemoveHost = 1037;
    static constexpr int kConnect = 1038;
    static constexpr int kClear = 1040;
    static constexpr int kGetMore = 1039;

    explicit NetworkPane(NetworkCommands& commands) : commands_(commands) {}

    const ui::DialogTemplate& dialogTemplate() const override;
    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog&) override {}
    void settingsChanged(ui::Dialog& dialog) override;

private:
    NetworkCommands& commands_;
};

}  // namespace skarvion
