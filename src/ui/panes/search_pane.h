#pragma once

#include <cstddef>
#include <string_view>

#include "ui/panes/pane.h"
#include "ui/panes/pane_navigator.h"
#include "ui/panes/search_commands.h"

namespace skarvion {

// The "Search" pane: the text to search the network for, the minimum speed asked of the
// answering nodes, the results of the current search, and what to do with selected results
// (queue them for download, or stream them through the desktop's player). The node searches,
// sorts, queues and writes the playlist; the pane forwards and keeps "Search" enabled only
// while there is something new to send.
class SearchPane final : public ui::Pane {
public:
    static constexpr int kResource = 104;
    static constexpr int kSearch = 1006;
    static constexpr int kSearchEdit = 1007;
    static constexpr int kResults = 1009;
    static constexpr int kDownloadSelected = 1010;
    static constexpr int kStreamSelected = 1016;
    static constexpr int kMinimumSpeed = 1032;
    // Commands no control gives: Ctrl+F, and the results menu's "Copy location".
    static constexpr int kFindShortcut = 1101;
    static constexpr int kCopyLocation = 1102;
    // The search edit takes at most this much.
    static constexpr size_t kMaxSearchText = 510;

    SearchPane(SearchCommands& commands, PaneNavigator& navigator, ui::Toolkit& toolkit);

    const ui::DialogTemplate& dialogTemplate() const override;
    void initialise(ui::Dialog& dialog) override;
    void command(ui::Dialog& dialog, const ui::Command& command) override;
    void destroy(ui::Dialog&) override { dialog_ = nullptr; }
    void settingsChanged(ui::Dialog& dialog) override;

    // The search monitor's double click: the text goes into the search edit and is searched
    // for, as if the user had typed it and pressed "Search".
    void searchFor(std::string_view text);

private:
    void startSearch(ui::Dialog& dialog);
    void downloadSelected();
    void streamSelected();

    SearchCommands& commands_;
    PaneNavigator& navigator_;
    ui::Toolkit& toolkit_;
    ui::Dialog* dialog_ = nullptr;
};

}  // namespace skarvion
