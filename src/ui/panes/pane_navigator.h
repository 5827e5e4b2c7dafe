#pragma once

#include <string_view>

namespace skarvion {

// What one pane asks of the window around it, for work that runs across panes: showing
// another pane, or running a search in the search pane. The window implements it; the node
// knows nothing of it.
class PaneNavigator {
public:
    virtual ~PaneNavigator() = default;
    // Shows the pane (a MainWindow::PaneIndex) as if the user had picked it in the pane list.
    virtual void showPane(int paneIndex) = 0;
    // Puts the text into the search pane's search edit and runs its "Search".
    virtual void searchFor(std::string_view text) = 0;
};

}  // namespace skarvion
