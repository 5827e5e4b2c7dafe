#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "web/api_config.h"
#include "web/api_status.h"
#include "web/api_tables.h"
#include "web/http_message.h"
#include "web/json_body.h"
#include "web/web_node.h"

namespace skarvion::web {

// What the event stream follows: the status figures, the configuration, and each table.
// Each has a version that grows whenever what it shows changes.
inline constexpr int kStatusFeed = 0;
inline constexpr int kConfigFeed = 1;
inline constexpr int kFirstTableFeed = 2;
inline constexpr int kFeedCount = kFirstTableFeed + kTableCount;

// The JSON API under /api/v1/: the status, the tables and the configuration to read, and the
// commands of the window's panes. Requests reach it only once the web service has checked
// their Host, origin and token; here the method, the body and every field are checked, and a
// refused call changes nothing.
class WebApi {
public:
    static constexpr std::string_view kPrefix = "/api/v1/";

    explicit WebApi(WebNode& node);

    HttpResponse handle(const HttpRequest& request);

    // Brings the versions of the status and the configuration up to date with the node.
    void refresh();
    uint64_t feedVersion(int feed) const;
    // The feed's current content as one event of the stream: "event: NAME" and its JSON.
    std::string feedEvent(int feed);

    WebNode& node() { return node_; }

private:
    struct Snapshot {
        std::string text;
        uint64_t version = 0;
    };
    using Command = HttpResponse (WebApi::*)(BodyFields& fields);
    struct CommandRoute {
        std::string_view path;
        Command command;
    };

    HttpResponse read(std::string_view path, const HttpRequest& request);
    HttpResponse readTable(std::string_view name, const HttpRequest& request);
    HttpResponse runCommand(Command command, const HttpRequest& request);
    static const CommandRoute* findCommand(std::string_view path);
    static bool isReadPath(std::string_view path);

    // The commands; each checks its fields first and answers a refusal before it acts.
    HttpResponse ping(BodyFields& fields);
    HttpResponse addHost(BodyFields& fields);
    HttpResponse connectHosts(BodyFields& fields);
    HttpResponse removeHosts(BodyFields& fields);
    HttpResponse clearHosts(BodyFields& fields);
    HttpResponse getMoreHosts(BodyFields& fields);
    HttpResponse removeConnections(BodyFields& fields);
    HttpResponse changeConfiguration(BodyFields& fields);
    HttpResponse rescan(BodyFields& fields);
    HttpResponse reopenListener(BodyFields& fields);
    HttpResponse search(BodyFields& fields);
    HttpResponse sortResults(BodyFields& fields);
    HttpResponse downloadResults(BodyFields& fields);
    HttpResponse streamResults(BodyFields& fields);
    HttpResponse searchMonitored(BodyFields& fields);
    HttpResponse abortDownloads(BodyFields& fields);
    HttpResponse resumeDownloads(BodyFields& fields);
    HttpResponse clearDownloads(BodyFields& fields);
    HttpResponse removeFromQueue(BodyFields& fields);
    HttpResponse killUploads(BodyFields& fields);
    HttpResponse clearUploads(BodyFields& fields);
    // A command without fields.
    HttpResponse plain(BodyFields& fields, const std::function<void()>& command);

    // A command on the rows named by the body's "rows" of `table`, run with them selected.
    HttpResponse onRows(BodyFields& fields, TableId table, const std::function<void()>& command);

    WebNode& node_;
    Snapshot status_;
    Snapshot config_;
    // What the snapshots were last made from.
    std::optional<StatusValues> statusRead_;
    std::optional<ConfigValues> configRead_;
};

// {"ok": true}: what a command that was carried out answers.
HttpResponse commandDone();

}  // namespace skarvion::web
