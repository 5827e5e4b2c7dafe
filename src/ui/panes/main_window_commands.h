#pragma once

#include <optional>
#include <string>

#include "ui/toolkit.h"

namespace skarvion {

// What the main window shows and the commands it gives, implemented by the node.
class MainWindowCommands {
public:
    virtual ~MainWindowCommands() = default;
    // "Ping": reset the ping figures and ping the network.
    virtual void ping() = 0;
    // The status report as last built.
    virtual const std::string& statusText() const = 0;
    // The pane shown (pane index), kept in the settings.
    virtual int selectedPane() = 0;
    virtual void setSelectedPane(int paneIndex) = 0;
    // Closing the window ends the node, once the current handler has returned.
    virtual void requestClose() = 0;
    // The downloads running now, counted in the window's title.
    virtual int runningDownloads() = 0;
    // Where the window stood when it last closed (none before the first close), and how wide
    // the pane list was (0: as the template has it); kept in the settings.
    virtual std::optional<ui::WindowPlacement> windowPlacement() = 0;
    virtual void setWindowPlacement(const ui::WindowPlacement& placement) = 0;
    virtual int paneListWidth() = 0;
    virtual void setPaneListWidth(int pixels) = 0;
};

}  // namespace skarvion
