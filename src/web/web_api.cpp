#include "web/web_api.h"

#include "peers/host_text.h"
#include "web/api_config.h"
#include "web/api_status.h"
#include "web/utf8_text.h"

namespace skarvion::web {

namespace {

// The longest host text the network pane's box takes.
constexpr size_t kMaxHostText = 510;

bool isGet(const HttpRequest& request) {
    return request.method == "GET" || request.method == "HEAD";
}

HttpResponse wrongMethod(const char* allowed) {
    HttpResponse response =
        jsonError(405, std::string("this call takes ") + allowed +
                           (std::string_view(allowed) == "POST" ? " with a JSON body" : ""));
    response.addHeader("Allow", allowed);
    return response;
}

bool parseVersion(const std::string& text, uint64_t& version) {
    if (text.empty() || text.size() > 20) return false;
    version = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (version > (UINT64_MAX - digit) / 10) return false;
        version = version * 10 + digit;
    }
    return true;
}

}  // namespace

const WebApi::CommandRoute* WebApi::findCommand(std::string_view path) {
    static const CommandRoute kCommands[] = {
        {"ping", &WebApi::ping},
        {"hosts/add", &WebApi::addHost},
        {"hosts/connect", &WebApi::connectHosts},
        {"hosts/remove", &WebApi::removeHosts},
        {"hosts/clear", &WebApi::clearHosts},
        {"hosts/more", &WebApi::getMoreHosts},
        {"connections/remove", &WebApi::removeConnections},
        {"config", &WebApi::changeConfiguration},
        {"config/rescan", &WebApi::rescan},
        {"config/listener", &WebApi::reopenListener},
    };
    for (const CommandRoute& route : kCommands) {
        if (route.path == path) return &route;
    }
    return nullptr;
}

HttpResponse commandDone() {
    return jsonResponse(200, Json{{"ok", true}});
}

WebApi::WebApi(WebNode& node) : node_(node) {
    refresh();
}

void WebApi::refresh() {
    auto update = [](Snapshot& snapshot, const Json& now) {
        std::string text = dumpJson(now);
        if (text == snapshot.text) return;
        snapshot.text = std::move(text);
        ++snapshot.version;
    };
    update(status_, statusJson(node_));
    update(config_, configJson(node_));
}

uint64_t WebApi::feedVersion(int feed) const {
    if (feed == kStatusFeed) return status_.version;
    if (feed == kConfigFeed) return config_.version;
    NodeTables& tables = node_.tables();
    return tableOf(tables, static_cast<TableId>(feed - kFirstTableFeed)).version();
}

std::string WebApi::feedEvent(int feed) {
    Json data;
    const char* name;
    if (feed == kStatusFeed || feed == kConfigFeed) {
        const Snapshot& snapshot = feed == kStatusFeed ? status_ : config_;
        name = feed == kStatusFeed ? "status" : "config";
        data = Json::parse(snapshot.text, nullptr, false);
        data["version"] = snapshot.version;
    } else {
        auto id = static_cast<TableId>(feed - kFirstTableFeed);
        name = "table";
        data = tableJson(id, tableOf(node_.tables(), id));
    }
    return std::string("event: ") + name + "\ndata: " + dumpJson(data) + "\n\n";
}

bool WebApi::isReadPath(std::string_view path) {
    return path == "status" || path == "config" || path == "tables" || path == "events" ||
           path.starts_with("tables/");
}

HttpResponse WebApi::handle(const HttpRequest& request) {
    std::string_view path = request.path;
    if (!path.starts_with(kPrefix))
        return jsonError(404, "no such call: the API is under /api/v1/");
    path.remove_prefix(kPrefix.size());

    const CommandRoute* command = findCommand(path);
    bool readable = isReadPath(path);
    if (!command && !readable) return jsonError(404, "no such call");
    if (request.method == "POST") {
        if (!command) return wrongMethod("GET");
        return runCommand(command->command, request);
    }
    if (isGet(request)) {
        if (!readable) return wrongMethod("POST");
        return read(path, request);
    }
    return wrongMethod(readable && command ? "GET, POST" : (readable ? "GET" : "POST"));
}

HttpResponse WebApi::read(std::string_view path, const HttpRequest& request) {
    if (path == "events") {
        HttpResponse response;
        response.contentType = "text/event-stream";
        response.eventStream = true;
        return response;
    }
    if (path == "status" || path == "config") {
        refresh();
        Json data = path == "status" ? statusJson(node_) : configJson(node_);
        data["version"] = (path == "status" ? status_ : config_).version;
        return jsonResponse(200, data);
    }
    if (path == "tables") {
        Json list = Json::object();
        for (int i = 0; i < kTableCount; ++i) {
            const RowTable& table = tableOf(node_.tables(), static_cast<TableId>(i));
            list[std::string(kTableNames[static_cast<size_t>(i)])] = {{"version", table.version()},
                                                                      {"rows", table.rowCount()}};
        }
        return jsonResponse(200, list);
    }
    return readTable(path.substr(std::string_view("tables/").size()), request);
}

HttpResponse WebApi::readTable(std::string_view name, const HttpRequest& request) {
    std::optional<TableId> id = tableByName(name);
    if (!id)
        return jsonError(404,
                         "no such table; the tables are " +
                             std::string("connections, "
                                         "hosts, uploads, downloads, queue, results and monitor"));
    const RowTable& table = tableOf(node_.tables(), *id);
    if (const std::string* since = request.queryValue("since")) {
        uint64_t version = 0;
        if (!parseVersion(*since, version)) {
            return jsonError(400, "\"since\" must be a table version (a whole number)");
        }
        if (version == table.version()) {
            return jsonResponse(200, Json{{"name", std::string(name)},
                                          {"version", table.version()},
                                          {"unchanged", true}});
        }
    }
    return jsonResponse(200, tableJson(*id, table));
}

HttpResponse WebApi::runCommand(Command command, const HttpRequest& request) {
    JsonBody body = parseJsonBody(request);
    if (body.refusal) return *body.refusal;
    BodyFields fields(body.value);
    HttpResponse response = (this->*command)(fields);
    refresh();
    return response;
}

HttpResponse WebApi::ping(BodyFields& fields) {
    if (!fields.onlyKnown({})) return jsonError(400, fields.error());
    node_.mainWindow().ping();
    return commandDone();
}

HttpResponse WebApi::addHost(BodyFields& fields) {
    fields.onlyKnown({"host"});
    fields.require("host");
    std::optional<std::string> host = fields.text("host", kMaxHostText);
    if (fields.failed()) return jsonError(400, fields.error());
    // The pane ignores these without a word; here the caller learns why nothing happened.
    HostText parsed = parseHostText(*host);
    if (host->empty() || parsed.host.empty()) return jsonError(400, "\"host\" names no host");
    if (parsed.hadColon && parsed.port == 0) {
        return jsonError(400, "\"host\" names no port to dial (host or host:port)");
    }
    node_.network().addHost(*host);
    return commandDone();
}

HttpResponse WebApi::onRows(BodyFields& fields, TableId table, void (WebApi::*command)()) {
    fields.onlyKnown({"rows"});
    fields.require("rows");
    std::optional<std::vector<uint64_t>> keys = fields.rowKeys("rows");
    if (fields.failed()) return jsonError(400, fields.error());
    uint64_t missing = 0;
    if (!withRowsSelected(
            tableOf(node_.tables(), table), *keys, [&] { (this->*command)(); }, missing)) {
        return jsonError(409, "row " + std::to_string(missing) + " is no longer in the " +
                                  std::string(kTableNames[static_cast<size_t>(table)]) + " table");
    }
    return commandDone();
}

void WebApi::connectSelectedHosts() {
    node_.network().connectSelectedHosts();
}

void WebApi::removeSelectedHosts() {
    node_.network().removeSelectedHosts();
}

void WebApi::removeSelectedConnections() {
    node_.network().removeSelectedConnections();
}

HttpResponse WebApi::connectHosts(BodyFields& fields) {
    return onRows(fields, TableId::Hosts, &WebApi::connectSelectedHosts);
}

HttpResponse WebApi::removeHosts(BodyFields& fields) {
    return onRows(fields, TableId::Hosts, &WebApi::removeSelectedHosts);
}

HttpResponse WebApi::removeConnections(BodyFields& fields) {
    return onRows(fields, TableId::Connections, &WebApi::removeSelectedConnections);
}

HttpResponse WebApi::clearHosts(BodyFields& fields) {
    if (!fields.onlyKnown({})) return jsonError(400, fields.error());
    node_.network().clearHosts();
    return commandDone();
}

HttpResponse WebApi::getMoreHosts(BodyFields& fields) {
    if (!fields.onlyKnown({})) return jsonError(400, fields.error());
    node_.network().getMoreHosts();
    return commandDone();
}

HttpResponse WebApi::changeConfiguration(BodyFields& fields) {
    std::string error = changeConfig(node_, fields.object());
    if (!error.empty()) return jsonError(400, error);
    return commandDone();
}

HttpResponse WebApi::rescan(BodyFields& fields) {
    if (!fields.onlyKnown({})) return jsonError(400, fields.error());
    node_.config().rescan();
    return commandDone();
}

HttpResponse WebApi::reopenListener(BodyFields& fields) {
    if (!fields.onlyKnown({})) return jsonError(400, fields.error());
    node_.config().reopenListener();
    return jsonResponse(200,
                        Json{{"ok", true}, {"listener", toUtf8(node_.config().listenerLabel())}});
}

}  // namespace skarvion::web
