#include "web/api_status.h"

#include "web/utf8_text.h"

namespace skarvion::web {

Json statusJson(WebNode& node) {
    const NetStats& stats = node.stats();
    StatusCounts counts = node.statusCounts();
    // The ping figures as the report computes them.
    int32_t average = stats.pingTimeSum / (stats.pingedHosts == 0 ? 1 : stats.pingedHosts);
    int32_t fastest = stats.pingedHosts == 0 ? 0 : stats.pingTimeMin;
    Json figures = {
        {"connections", counts.links},
        {"uploads", counts.uploads},
        {"downloads", counts.downloads},
        {"totalUploads", stats.totalUploads},
        {"totalDownloads", stats.totalDownloads},
        {"searches", stats.searches},
        {"messages", stats.messages},
        {"dropped", stats.dropped},
        {"routeErrors", counts.routeErrors},
        {"pingedHosts", stats.pingedHosts},
        {"pingedFiles", stats.pingedFiles},
        {"pingedMegabytes", stats.pingedMegabytes},
        {"pingAverageMs", average},
        {"pingFastestMs", fastest},
        {"pingSlowestMs", stats.pingTimeMax},
    };
    return Json{{"figures", std::move(figures)},
                {"report", toUtf8(node.mainWindow().statusText())}};
}

}  // namespace skarvion::web
