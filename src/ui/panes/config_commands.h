#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skarvion {

// What the "Config" pane shows and changes, implemented by the node. Every change is stored
// at once; "Rescan" and "Update" act beyond storing (and a change of the extensions, which
// applies to files examined from then on).
class ConfigCommands {
public:
    // The longest directory or extension list kept: a longer text is cut to this.
    static constexpr size_t kMaxPathList = 4095;

    virtual ~ConfigCommands() = default;

    virtual std::string downloadDirectory() = 0;
    virtual void setDownloadDirectory(std::string_view directory) = 0;
    virtual std::string sharedDirectories() = 0;
    virtual void setSharedDirectories(std::string_view directories) = 0;
    virtual void rescan() = 0;
    virtual std::string extensions() = 0;
    virtual void setExtensions(std::string_view extensions) = 0;

    virtual int32_t port() = 0;
    virtual void setPort(int32_t port) = 0;
    // "Update": listen on the stored port from now on.
    virtual void reopenListener() = 0;
    // "Current port: %d", or "Listening disabled".
    virtual std::string listenerLabel() = 0;

    virtual int32_t resultsLimit() = 0;
    virtual void setResultsLimit(int32_t limit) = 0;
    virtual int32_t connectionSpeed() = 0;
    virtual void setConnectionSpeed(int32_t kbps) = 0;
    virtual bool throttle() = 0;
    virtual void setThrottle(bool on) = 0;
    virtual bool forceIp() = 0;
    virtual void setForceIp(bool on) = 0;
    // The forced address as dotted text, empty when none is stored.
    virtual std::string forcedAddressText() = 0;
    // Stores what the text parses to; a text that is no address stores none.
    virtual void setForcedAddressText(std::string_view text) = 0;
};

}  // namespace skarvion
