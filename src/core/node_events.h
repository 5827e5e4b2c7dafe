#pragma once

namespace skarvion {

// What subsystems ask of the node as a whole: the status report and the Ping command. Tests
// of a subsystem alone pass a fake.
class NodeEvents {
public:
    virtual ~NodeEvents() = default;
    // Rebuilds the status report.
    virtual void showStatus() = 0;
    // The Ping command, at once.
    virtual void startPing() = 0;
    // The Ping command, once the current tick (or handler) has finished.
    virtual void postPing() = 0;
};

}  // namespace skarvion
