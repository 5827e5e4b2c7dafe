#pragma once

#include <cstdint>

namespace skarvion {

// The in-memory copies of the settings that the node consults while it runs. The panes that
// show them keep each equal to its stored setting, changing both together.
struct RuntimeSettings {
    static constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

    bool forceIp = false;                 // forceip
    uint32_t forcedAddress = kNoAddress;  // forceip_addr, network byte order; all ones: none
    int32_t connectionSpeed = 28;         // conspeed, kbps
    int32_t resultsLimit = 64;            // maxlsres
    bool throttle = false;                // throttle: uploads at the classic pace
    int32_t keepUpTarget = 4;             // keepupnet
    bool searchMonitor = false;           // searchmon
    int32_t searchMonitorCount = 32;      // searchmon_num

    // True when the forced address is to be advertised instead of a socket's own.
    bool hasForcedAddress() const { return forceIp && forcedAddress != kNoAddress; }
};

}  // namespace skarvion
