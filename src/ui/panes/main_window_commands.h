#pragma once

#include <string>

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
};

}  // namespace skarvion
