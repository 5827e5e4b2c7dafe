#pragma once

#include <string_view>

namespace skarvion {

class RowTable;

// What the "SkarvionNet" pane shows and the commands it gives, implemented by the node.
class NetworkCommands {
public:
    virtual ~NetworkCommands() = default;
    virtual RowTable& connectionsTable() = 0;
    virtual RowTable& hostCatcherTable() = 0;
    // "Add": dial the host text as typed ("host" or "host:port").
    virtual void addHost(std::string_view hostText) = 0;
    // "Connect" (and a double click on the host catcher): dial the selected catcher hosts.
    virtual void connectSelectedHosts() = 0;
    // "Remove" under the connections: close the selected ones.
    virtual void removeSelectedConnections() = 0;
    // "Remove" under the host catcher.
    virtual void removeSelectedHosts() = 0;
    // "Clear": empty the host catcher.
    virtual void clearHosts() = 0;
    // "Get More": ping the network for more hosts.
    virtual void getMoreHosts() = 0;
    // "Try to keep at least N connections up."
    virtual int keepUpTarget() const = 0;
    virtual void setKeepUpTarget(int target) = 0;
};

}  // namespace skarvion
