#pragma once

#include <cstdint>
#include <string>

#include "core/message_id.h"

namespace skarvion {

// The process-wide counters shown in the status report. Changed in place by the parts that
// observe the events; only the ping fields are ever reset (by the Ping command).
struct NetStats {
    int32_t totalUploads = 0;
    int32_t totalDownloads = 0;
    int32_t searches = 0;
    int32_t messages = 0;
    int32_t dropped = 0;
    int32_t pingedHosts = 0;
    int32_t pingedFiles = 0;
    int32_t pingedMegabytes = 0;
    int32_t pingTimeSum = 0;
    int32_t pingTimeMin = 10000;
    int32_t pingTimeMax = 0;
    uint32_t pingStart = 0;
    MessageId pingId;

    // One PingReply answering the current ping, arriving at tick `now`.
    void recordPingReply(uint32_t now, uint32_t fileCount, uint32_t kilobytes);
    // What the Ping command does to the figures before it sends a new Ping.
    void resetPing(uint32_t now);
};

// The values of the report that live outside NetStats.
struct StatusCounts {
    int links = 0;
    int uploads = 0;
    int downloads = 0;
    int routeErrors = 0;
};

// The status report text, exactly as the status field shows it (CR LF line ends).
std::string formatStatusReport(const NetStats& stats, const StatusCounts& counts);

}  // namespace skarvion
