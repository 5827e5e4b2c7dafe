/*
 * Reads the node's settings into plain values, turns them into JSON, and applies a JSON change to
 * the node. The settings live in several parts of the node (config, network, downloads, uploads
 * and search), and readConfig() and changeConfig() reach the same parts from opposite sides.
 * changeConfig() works in three stages: it refuses unknown or altered read-only fields, then reads
 * and checks the values, and only then calls the setters. A new setting therefore has to be added
 * to the struct, the reading, the JSON, the list of known names and the setters alike.
 */
#include "web/api_config.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "web/utf8_text.h"

namespace skarvion::web {

namespace {

// Counts are read as wider integers and narrowed to int32_t when stored. This limit keeps the
// narrowing exact: 2147483647 passes, while 2147483648 would no longer fit.
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
// The directory chooser hands back at most this much.
constexpr size_t kMaxDownloadDirectory = 259;
constexpr size_t kMaxForcedAddress = 31;

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// looked up, whether missing or barred by permissions, answers false.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isDottedAddress(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

// Takes one reading of all the parts. The values can be compared with an earlier reading by ==, so
// a setting left out here would keep its default and its changes would go unseen.
ConfigValues readConfig(WebNode& node) {
    ConfigCommands& config = node.config();
    ConfigValues values;
    values.downloadDirectory = config.downloadDirectory();
    values.sharedDirectories = config.sharedDirectories();
    values.extensions = config.extensions();
    values.port = config.port();
    values.listener = config.listenerLabel();
    values.forceIp = config.forceIp();
    values.forcedAddress = config.forcedAddressText();
    values.connectionSpeed = config.connectionSpeed();
    values.resultsLimit = config.resultsLimit();
    values.throttle = config.throttle();
    values.keepUp = node.network().keepUpTarget();
    values.filesScanned = node.filesScanned();
    values.maxDownloads = node.downloads().maxDownloads();
    values.autoClearDownloads = node.downloads().autoClearDownloads();
    values.autoClearUploads = node.uploads().autoClearUploads();
    values.searchMinimumSpeed = node.search().searchMinimumSpeed();
    values.searchMonitor = node.search().searchMonitor();
    values.searchMonitorCount = node.search().searchMonitorCount();
    return values;
}

Json configJson(const ConfigValues& values) {
    return Json{
        {"downloadDirectory", toUtf8(values.downloadDirectory)},
        {"sharedDirectories", toUtf8(values.sharedDirectories)},
        {"extensions", toUtf8(values.extensions)},
        {"port", values.port},
        {"listener", toUtf8(values.listener)},
        {"forceIp", values.forceIp},
        {"forcedAddress", values.forcedAddress},
        {"connectionSpeed", values.connectionSpeed},
        {"resultsLimit", values.resultsLimit},
        {"throttle", values.throttle},
        {"keepUp", values.keepUp},
        {"filesScanned", values.filesScanned},
        {"maxDownloads", values.maxDownloads},
        {"autoClearDownloads", values.autoClearDownloads},
        {"autoClearUploads", values.autoClearUploads},
        {"searchMinimumSpeed", values.searchMinimumSpeed},
        {"searchMonitor", values.searchMonitor},
        {"searchMonitorCount", values.searchMonitorCount},
    };
}

std::string changeConfig(WebNode& node, const Json& change) {
    BodyFields fields(change);
    // A misspelt name is refused here rather than passed over, which would let the caller believe
    // that the setting had been changed.
    if (!fields.onlyKnown({"downloadDirectory", "sharedDirectories", "extensions", "port",
                           "listener", "forceIp", "forcedAddress", "connectionSpeed",
                           "resultsLimit", "throttle", "keepUp", "filesScanned", "maxDownloads",
                           "autoClearDownloads", "autoClearUploads", "searchMinimumSpeed",
                           "searchMonitor", "searchMonitorCount", "version"})) {
        return fields.error();
    }
    // What the pane shows but does not let the user change. The version the answer to a GET
    // carried is taken and ignored, so that the object can be posted back whole.
    Json current = configJson(node);
    for (const char* readOnly : {"listener", "filesScanned"}) {
        auto sent = change.find(readOnly);
        // The comparison is with the node's reading at this moment. A read-only field that is left
        // out passes as well.
        if (sent != change.end() && *sent != current[readOnly]) {
            std::string error = "\"";
            error += readOnly;
            error += "\" cannot be changed";
            return error;
        }
    }

    // Each value can be absent, which is why the setters below test it first: a body with only
    // "port" changes the port and leaves the rest alone. The reads do not stop at a bad value;
    // failed() is asked once after the last of them, so a new field must be read before that line.
    auto downloadDirectory = fields.text("downloadDirectory", kMaxDownloadDirectory);
    auto sharedDirectories = fields.text("sharedDirectories", ConfigCommands::kMaxPathList);
    auto extensions = fields.text("extensions", ConfigCommands::kMaxPathList);
    auto port = fields.integer("port", 0, 65535);
    auto forceIp = fields.boolean("forceIp");
    auto throttle = fields.boolean("throttle");
    auto forcedAddress = fields.text("forcedAddress", kMaxForcedAddress);
    auto speed = fields.integer("connectionSpeed", 0, kMaxCount);
    auto resultsLimit = fields.integer("resultsLimit", 0, kMaxCount);
    auto keepUp = fields.integer("keepUp", 0, kMaxCount);
    auto maxDownloads = fields.integer("maxDownloads", 0, kMaxCount);
    auto autoClearDownloads = fields.boolean("autoClearDownloads");
    auto autoClearUploads = fields.boolean("autoClearUploads");
    auto minimumSpeed = fields.integer("searchMinimumSpeed", 0, kMaxCount);
    auto monitor = fields.boolean("searchMonitor");
    auto monitorCount = fields.integer("searchMonitorCount", 0, kMaxCount);
    if (fields.failed()) return fields.error();
    // The directory the node has, sent back as it is, passes even before it exists: the node
    // makes it for its first download.
    if (downloadDirectory &&
        *downloadDirectory != current["downloadDirectory"].get<std::string>() &&
        (downloadDirectory->empty() || downloadDirectory->front() != '/' ||
         !isDirectory(*downloadDirectory))) {
        // A changed directory gets here when it is empty, relative or not a directory: "music"
        // fails on its first character, before the disk is asked. The test for empty has to stay
        // ahead of front(), which has no meaning on an empty string.
        return "\"downloadDirectory\" must name a directory that exists, from /";
    }
    if (forcedAddress && !forcedAddress->empty() && !isDottedAddress(*forcedAddress)) {
        return "\"forcedAddress\" must be a dotted IPv4 address, or empty for none";
    }

    // Nothing may return an error from here on, because the settings are stored one by one and
    // those already set would not be taken back.
    ConfigCommands& config = node.config();
    if (downloadDirectory) config.setDownloadDirectory(*downloadDirectory);
    if (sharedDirectories) config.setSharedDirectories(*sharedDirectories);
    if (extensions) config.setExtensions(*extensions);
    // The casts lose nothing, as the ranges were checked above: a port is at most 65535 and the
    // counts at most kMaxCount.
    if (port) config.setPort(static_cast<int32_t>(*port));
    if (forceIp) config.setForceIp(*forceIp);
    if (forcedAddress) config.setForcedAddressText(*forcedAddress);
    if (speed) config.setConnectionSpeed(static_cast<int32_t>(*speed));
    if (resultsLimit) config.setResultsLimit(static_cast<int32_t>(*resultsLimit));
    if (throttle) config.setThrottle(*throttle);
    if (keepUp) node.network().setKeepUpTarget(static_cast<int>(*keepUp));
    if (maxDownloads) node.downloads().setMaxDownloads(static_cast<int32_t>(*maxDownloads));
    if (autoClearDownloads) node.downloads().setAutoClearDownloads(*autoClearDownloads);
    if (autoClearUploads) node.uploads().setAutoClearUploads(*autoClearUploads);
    if (minimumSpeed) node.search().setSearchMinimumSpeed(static_cast<int32_t>(*minimumSpeed));
    if (monitor) node.search().setSearchMonitor(*monitor);
    if (monitorCount) node.search().setSearchMonitorCount(static_cast<int32_t>(*monitorCount));
    return "";
}

}  // namespace skarvion::web
