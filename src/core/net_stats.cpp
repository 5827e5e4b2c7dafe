#include "core/net_stats.h"

#include <cstdio>

namespace skarvion {

namespace {

// The counters are 32-bit and may wrap over a very long run; wrapping is what they do, not a
// fault of the program, so the sums are taken on the unsigned values.
int32_t wrappingAdd(int32_t a, uint32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + b);
}

}  // namespace

void NetStats::recordPingReply(uint32_t now, uint32_t fileCount, uint32_t kilobytes) {
    // The tick count wraps; the unsigned difference is still the elapsed time.
    int32_t elapsed = static_cast<int32_t>(now - pingStart);
    pingTimeSum = wrappingAdd(pingTimeSum, static_cast<uint32_t>(elapsed));
    if (elapsed < pingTimeMin) pingTimeMin = elapsed;
    if (elapsed > pingTimeMax) pingTimeMax = elapsed;
    pingedHosts = wrappingAdd(pingedHosts, 1);
    pingedFiles = wrappingAdd(pingedFiles, fileCount);
    pingedMegabytes = wrappingAdd(pingedMegabytes, kilobytes / 1024u);
}

void NetStats::resetPing(uint32_t now) {
    pingedFiles = 0;
    pingedMegabytes = 0;
    pingedHosts = 0;
    pingTimeSum = 0;
    pingTimeMax = 0;
    pingTimeMin = 10000;
    pingStart = now;
}

std::string formatStatusReport(const NetStats& stats, const StatusCounts& counts) {
    int hosts = stats.pingedHosts;
    int average = static_cast<int>(int64_t{stats.pingTimeSum} / (hosts == 0 ? 1 : hosts));
    int minimum = hosts == 0 ? 0 : stats.pingTimeMin;
    char report[1024];
    std::snprintf(report, sizeof report,
                  "right now:\r\n netcon: %d\r\n uploads: %d\r\n downloads: %d\r\ntotal:\r\n "
                  "uploads: %d\r\n downloads: %d\r\n searches: %d\r\n messages: %d\r\n dropped: "
                  "%d\r\n route err: %d\r\n pinged hosts: %d\r\n pinged files: %d\r\n  "
                  "(%dMB)\r\n %dms %dms %dms",
                  counts.links, counts.uploads, counts.downloads, stats.totalUploads,
                  stats.totalDownloads, stats.searches, stats.messages, stats.dropped,
                  counts.routeErrors, hosts, stats.pingedFiles, stats.pingedMegabytes, average,
                  minimum, stats.pingTimeMax);
    return std::string(report);
}

}  // namespace skarvion
