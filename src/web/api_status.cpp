/*
 * Takes a snapshot of the node's counters and turns it into JSON. readStatus() gathers the running
 * totals from the stats, the present counts from statusCounts() and the report text from the main
 * window; statusJson() works from that snapshot alone and does not touch the node.
 */
#include "web/api_status.h"

#include "web/utf8_text.h"

namespace skarvion::web {

StatusValues readStatus(WebNode& node) {
    const NetStats& stats = node.stats();
    StatusCounts counts = node.statusCounts();
    StatusValues status;
    status.connections = counts.links;
    status.uploads = counts.uploads;
    status.downloads = counts.downloads;
    status.totalUploads = stats.totalUploads;
    status.totalDownloads = stats.totalDownloads;
    status.searches = stats.searches;
    status.messages = stats.messages;
    status.dropped = stats.dropped;
    status.routeErrors = counts.routeErrors;
    status.pingedHosts = stats.pingedHosts;
    status.pingedFiles = stats.pingedFiles;
    status.pingedMegabytes = stats.pingedMegabytes;
    // The ping figures as the report computes them.
    status.pingAverageMs = stats.pingTimeSum / (stats.pingedHosts == 0 ? 1 : stats.pingedHosts);
    // Without a pinged host there is no fastest time, so 0 is shown instead of whatever
    // pingTimeMin holds.
    status.pingFastestMs = stats.pingedHosts == 0 ? 0 : stats.pingTimeMin;
    status.pingSlowestMs = stats.pingTimeMax;
    status.report = node.mainWindow().statusText();
    return status;
}

Json statusJson(const StatusValues& status) {
    Json figures = {
        {"connections", status.connections},
        {"uploads", status.uploads},
        {"downloads", status.downloads},
        {"totalUploads", status.totalUploads},
        {"totalDownloads", status.totalDownloads},
        {"searches", status.searches},
        {"messages", status.messages},
        {"dropped", status.dropped},
        {"routeErrors", status.routeErrors},
        {"pingedHosts", status.pingedHosts},
        {"pingedFiles", status.pingedFiles},
        {"pingedMegabytes", status.pingedMegabytes},
        {"pingAverageMs", status.pingAverageMs},
        {"pingFastestMs", status.pingFastestMs},
        {"pingSlowestMs", status.pingSlowestMs},
    };
    // The report is converted only here; readings are compared with the text as the window holds
    // it.
    return Json{{"figures", std::move(figures)}, {"report", toUtf8(status.report)}};
}

}  // namespace skarvion::web
