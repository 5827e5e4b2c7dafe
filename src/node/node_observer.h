#pragma once

#include <string>

namespace skarvion {

// What a front end (the window, later the web interface) learns of the node as it runs.
class NodeObserver {
public:
    virtual ~NodeObserver() = default;
    virtual void statusChanged(const std::string& report) = 0;
    // The file-scan step's count, after every step while a scan runs.
    virtual void filesScanned(int count) = 0;
    // "Current port: %d" or "Listening disabled", after the listener was reopened.
    virtual void listenerChanged(const std::string& label) = 0;
    // The node is closing: the front end lets go of its windows now.
    virtual void closing() = 0;
    // Settings were changed from outside the front end (the web interface beside a window).
    virtual void settingsChanged() {}
    // A download has ended for good: `status` is its row's last text.
    virtual void downloadEnded(const std::string& fileName, const std::string& status,
                               bool complete) {
        (void)fileName;
        (void)status;
        (void)complete;
    }
};

}  // namespace skarvion
