/*
 * Turns requests under the API prefix into reads of the node or commands to it. handle picks the
 * route from the path and the method; a read answers with JSON, while a command first has its body
 * parsed by runCommand and then checks its own fields. Many commands go through plain, for those
 * without fields, or onRows, which runs them with the named rows selected. Status and
 * configuration are kept as text snapshots whose versions refresh raises, and tables bring
 * versions of their own. feedVersion and feedEvent put both kinds under one numbering for the
 * event stream, so refresh has to run before a changed status or configuration shows there.
 */
#include "web/web_api.h"

#include <limits>

#include "peers/host_text.h"
#include "search/search.h"
#include "web/api_config.h"
#include "web/api_status.h"
#include "web/utf8_text.h"

namespace skarvion::web {

namespace {

// The longest host text the network pane's box takes.
constexpr size_t kMaxHostText = 510;

// HEAD takes the same route as GET, so it is accepted wherever a read is.
bool isGet(const HttpRequest& request) {
    return request.method == "GET" || request.method == "HEAD";
}

// `allowed` goes unchanged into the Allow header, so it must be a valid method list such as "GET,
// POST". The hint about a JSON body is added for exactly "POST"; the string_view makes that a
// comparison of text, not of pointers.
HttpResponse wrongMethod(const char* allowed) {
    HttpResponse response =
        jsonError(405, std::string("this call takes ") + allowed +
                           (std::string_view(allowed) == "POST" ? " with a JSON body" : ""));
    response.addHeader("Allow", allowed);
    return response;
}

// Reads plain decimal digits: a sign, a space or an empty text is refused. `version` may hold a
// partial number when the answer is false, so use it only after true.
bool parseVersion(const std::string& text, uint64_t& version) {
    // The largest uint64_t, 18446744073709551615, has 20 digits, so a longer text is refused
    // unread, even one padded with zeros.
    if (text.empty() || text.size() > 20) return false;
    version = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently.
        // With 1844674407370955161 read so far, a next digit 5 gives exactly the maximum and
        // passes; for a 6 the limit is 1844674407370955160, so the text is refused.
        if (version > (UINT64_MAX - digit) / 10) return false;
        version = version * 10 + digit;
    }
    return true;
}

}  // namespace

// The path comes without the API prefix and must match an entry exactly. The table is static, so
// the returned pointer stays valid after the call. "config" is also a readable path: a new entry
// that shares its name with a read must be listed in isReadPath too.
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
        {"search", &WebApi::search},
        {"results/sort", &WebApi::sortResults},
        {"results/download", &WebApi::downloadResults},
        {"results/stream", &WebApi::streamResults},
        {"monitor/search", &WebApi::searchMonitored},
        {"downloads/abort", &WebApi::abortDownloads},
        {"downloads/resume", &WebApi::resumeDownloads},
        {"downloads/clear", &WebApi::clearDownloads},
        {"queue/remove", &WebApi::removeFromQueue},
        {"uploads/kill", &WebApi::killUploads},
        {"uploads/clear", &WebApi::clearUploads},
    };
    for (const CommandRoute& route : kCommands) {
        if (route.path == path) return &route;
    }
    return nullptr;
}

HttpResponse commandDone() {
    return jsonResponse(200, Json{{"ok", true}});
}

// The first refresh fills both snapshots, so feedEvent has JSON to parse before the timer has run
// once.
WebApi::WebApi(WebNode& node) : node_(node) {
    refresh();
}

// There are two filters: unchanged values skip the JSON, and changed values that give the same
// text leave the version alone. A version therefore moves only when a reader would see a
// difference.
void WebApi::refresh() {
    // The text follows from the values alone: equal values, equal text, no new version. The
    // timer calls this four times a second on a node nobody may be watching, so the JSON is
    // made only when a value moved.
    auto update = [](Snapshot& snapshot, const Json& now) {
        std::string text = dumpJson(now);
        if (text == snapshot.text) return;
        snapshot.text = std::move(text);
        ++snapshot.version;
    };
    StatusValues status = readStatus(node_);
    // An empty statusRead_ means nothing was read yet, which forces the first snapshot.
    if (!statusRead_ || status != *statusRead_) {
        update(status_, statusJson(status));
        // Moved last, because the comparison and statusJson above still need the values.
        statusRead_ = std::move(status);
    }
    ConfigValues config = readConfig(node_);
    if (!configRead_ || config != *configRead_) {
        update(config_, configJson(config));
        configRead_ = std::move(config);
    }
}

// `feed` must be from 0 to kFeedCount - 1, which is not checked here. Table feeds begin at 2, so
// feed 2 is the table with id 0 and feed 5 the one with id 3. For status and configuration this is
// the version as of the last refresh, whereas a table is asked directly.
uint64_t WebApi::feedVersion(int feed) const {
    if (feed == kStatusFeed) return status_.version;
    if (feed == kConfigFeed) return config_.version;
    NodeTables& tables = node_.tables();
    return tableOf(tables, static_cast<TableId>(feed - kFirstTableFeed)).version();
}

// Status and configuration come from the stored snapshot and not from the node, so the content
// sent belongs to the version sent with it.
std::string WebApi::feedEvent(int feed) {
    Json data;
    const char* name;
    if (feed == kStatusFeed || feed == kConfigFeed) {
        const Snapshot& snapshot = feed == kStatusFeed ? status_ : config_;
        name = feed == kStatusFeed ? "status" : "config";
        data = Json::parse(snapshot.text, nullptr, false);
        // The version is added here and kept out of the stored text; inside it, the text would
        // differ from a newly made one at each comparison in refresh.
        data["version"] = snapshot.version;
    } else {
        auto id = static_cast<TableId>(feed - kFirstTableFeed);
        name = "table";
        data = tableJson(id, tableOf(node_.tables(), id));
    }
    // In the event stream format the empty line ends the event; without it the browser would go on
    // waiting for more fields.
    return std::string("event: ") + name + "\ndata: " + dumpJson(data) + "\n\n";
}

bool WebApi::isReadPath(std::string_view path) {
    return path == "status" || path == "config" || path == "tables" || path == "events" ||
           path.starts_with("tables/");
}

// An unknown path answers 404 whatever the method; a known path with the wrong method answers 405
// and says which methods it takes.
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
    // Reached by methods other than GET, HEAD and POST. A PUT on "config" is told "GET, POST", on
    // "status" "GET", and on "ping" "POST".
    return wrongMethod(readable && command ? "GET, POST" : (readable ? "GET" : "POST"));
}

// Expects a path that isReadPath accepted: whatever is not matched by name here is taken to start
// with "tables/", and that prefix is cut off unchecked.
HttpResponse WebApi::read(std::string_view path, const HttpRequest& request) {
    if (path == "events") {
        HttpResponse response;
        response.contentType = "text/event-stream";
        // The answer has no body; this flag marks it as a stream, whose events feedEvent makes.
        response.eventStream = true;
        return response;
    }
    if (path == "status" || path == "config") {
        // Brings the version up to date before it is sent beside freshly read values. Without
        // this, a change since the last timer tick would go out under the old version.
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

// With "since", a caller that already holds the current version gets a short "unchanged" answer
// instead of the rows. Without it the whole table is sent.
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
        // Tests for equality, not for order: a version that is higher than the table's, perhaps
        // kept from an earlier run of the node, also gets the full table.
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
    // Takes up what the command changed at once, so that a feed version read after this answer
    // already covers it and need not wait for the timer.
    refresh();
    return response;
}

// An empty list of known fields means that a body with a field in it is refused, and the command
// is then not run.
HttpResponse WebApi::plain(BodyFields& fields, const std::function<void()>& command) {
    if (!fields.onlyKnown({})) return jsonError(400, fields.error());
    command();
    return commandDone();
}

HttpResponse WebApi::ping(BodyFields& fields) {
    return plain(fields, [&] { node_.mainWindow().ping(); });
}

// The field checks note their failure in `fields`, and failed() is asked once after them. That
// check has to stay ahead of *host, since a missing or refused field leaves no value to read.
HttpResponse WebApi::addHost(BodyFields& fields) {
    fields.onlyKnown({"host"});
    fields.require("host");
    std::optional<std::string> host = fields.text("host", kMaxHostText);
    if (fields.failed()) return jsonError(400, fields.error());
    // The pane ignores these without a word; here the caller learns why nothing happened.
    HostText parsed = parseHostText(*host);
    if (host->empty() || parsed.host.empty()) return jsonError(400, "\"host\" names no host");
    if (parsed.namesNoPort()) {
        return jsonError(400, "\"host\" names no port to dial (host or host:port)");
    }
    node_.network().addHost(*host);
    return commandDone();
}

// The pane commands work on the selected rows, not on keys, so `command` must do its work with the
// selection inside the callback. A row that has gone since the caller read the table gives 409
// with its key, which tells the caller to read the table again.
HttpResponse WebApi::onRows(BodyFields& fields, TableId table,
                            const std::function<void()>& command) {
    fields.onlyKnown({"rows"});
    fields.require("rows");
    std::optional<std::vector<uint64_t>> keys = fields.rowKeys("rows");
    if (fields.failed()) return jsonError(400, fields.error());
    uint64_t missing = 0;
    if (!withRowsSelected(tableOf(node_.tables(), table), *keys, command, missing)) {
        return jsonError(409, "row " + std::to_string(missing) + " is no longer in the " +
                                  std::string(kTableNames[static_cast<size_t>(table)]) + " table");
    }
    return commandDone();
}

HttpResponse WebApi::connectHosts(BodyFields& fields) {
    return onRows(fields, TableId::Hosts, [&] { node_.network().connectSelectedHosts(); });
}

HttpResponse WebApi::removeHosts(BodyFields& fields) {
    return onRows(fields, TableId::Hosts, [&] { node_.network().removeSelectedHosts(); });
}

HttpResponse WebApi::removeConnections(BodyFields& fields) {
    return onRows(fields, TableId::Connections,
                  [&] { node_.network().removeSelectedConnections(); });
}

HttpResponse WebApi::clearHosts(BodyFields& fields) {
    return plain(fields, [&] { node_.network().clearHosts(); });
}

HttpResponse WebApi::getMoreHosts(BodyFields& fields) {
    return plain(fields, [&] { node_.network().getMoreHosts(); });
}

// The whole object goes to changeConfig, which answers an empty text on success; settingsChanged
// is called only then, so a refused change is not announced.
HttpResponse WebApi::changeConfiguration(BodyFields& fields) {
    std::string error = changeConfig(node_, fields.object());
    if (!error.empty()) return jsonError(400, error);
    node_.settingsChanged();
    return commandDone();
}

HttpResponse WebApi::rescan(BodyFields& fields) {
    return plain(fields, [&] { node_.config().rescan(); });
}

// Does not use plain because its answer carries more than "ok": the label is read after reopening,
// so it tells how the listener stands now.
HttpResponse WebApi::reopenListener(BodyFields& fields) {
    if (!fields.onlyKnown({})) return jsonError(400, fields.error());
    node_.config().reopenListener();
    return jsonResponse(200,
                        Json{{"ok", true}, {"listener", toUtf8(node_.config().listenerLabel())}});
}

// The text and the speed are both checked before either takes effect: {"text": "a", "minSpeed":
// 100} answers 400 and leaves the minimum speed as it was.
HttpResponse WebApi::search(BodyFields& fields) {
    fields.onlyKnown({"text", "minSpeed"});
    fields.require("text");
    std::optional<std::string> text = fields.text("text", Search::kMaxEditText);
    std::optional<int64_t> minimumSpeed =
        fields.integer("minSpeed", 0, std::numeric_limits<int32_t>::max());
    if (fields.failed()) return jsonError(400, fields.error());
    // The pane clears the results for a text too short to send; here nothing changes.
    if (text->size() < 2) return jsonError(400, "\"text\" must be at least 2 characters long");
    if (minimumSpeed) {
        // Set before the search starts, so that it is in force for this one. The range checked
        // above makes the narrowing to int32_t lossless. Without "minSpeed" the present setting
        // stays.
        node_.search().setSearchMinimumSpeed(static_cast<int32_t>(*minimumSpeed));
        node_.settingsChanged();
    }
    node_.search().search(*text);
    return commandDone();
}

// Columns count from 0, so kColumnCount itself is already refused.
HttpResponse WebApi::sortResults(BodyFields& fields) {
    fields.onlyKnown({"column"});
    fields.require("column");
    std::optional<int64_t> column = fields.integer("column", 0, Search::kColumnCount - 1);
    if (fields.failed()) return jsonError(400, fields.error());
    node_.search().sortResultsBy(static_cast<int>(*column));
    return commandDone();
}

HttpResponse WebApi::downloadResults(BodyFields& fields) {
    return onRows(fields, TableId::Results, [&] { node_.search().downloadSelectedResults(); });
}

// The playlist has to be built inside the callback, while the rows are selected. On success the
// {"ok": true} from onRows is dropped and the playlist is answered in its place; another status is
// passed on as it is.
HttpResponse WebApi::streamResults(BodyFields& fields) {
    std::string playlist;
    HttpResponse refused =
        onRows(fields, TableId::Results, [&] { playlist = node_.selectedResultsPlaylist(); });
    if (refused.status != 200) return refused;
    HttpResponse response;
    response.contentType = "audio/x-mpegurl";
    response.body = std::move(playlist);
    // Makes a browser save the playlist as a file instead of showing it.
    response.addHeader("Content-Disposition", "attachment; filename=\"skarvion.m3u\"");
    return response;
}

// The callback only fetches the text; the search starts after onRows has returned. A text under
// two characters is refused here as in search.
HttpResponse WebApi::searchMonitored(BodyFields& fields) {
    std::string text;
    // A double click on the monitor: its first selected text becomes a search.
    HttpResponse refused =
        onRows(fields, TableId::Monitor, [&] { text = node_.search().selectedMonitorText(); });
    if (refused.status != 200) return refused;
    if (text.size() < 2) return jsonError(400, "that search text is too short to send");
    node_.search().search(text);
    return commandDone();
}

HttpResponse WebApi::abortDownloads(BodyFields& fields) {
    return onRows(fields, TableId::Downloads, [&] { node_.downloads().abortSelectedDownloads(); });
}

HttpResponse WebApi::resumeDownloads(BodyFields& fields) {
    return onRows(fields, TableId::Downloads, [&] { node_.downloads().resumeSelectedDownloads(); });
}

// Works on the completed downloads whatever is selected, so a body with "rows" is refused.
HttpResponse WebApi::clearDownloads(BodyFields& fields) {
    return plain(fields, [&] { node_.downloads().clearCompletedDownloads(); });
}

// The queue has its own table but no command interface of its own: its rows are removed through
// that of the downloads.
HttpResponse WebApi::removeFromQueue(BodyFields& fields) {
    return onRows(fields, TableId::Queue, [&] { node_.downloads().removeSelectedFromQueue(); });
}

HttpResponse WebApi::killUploads(BodyFields& fields) {
    return onRows(fields, TableId::Uploads, [&] { node_.uploads().killSelectedUploads(); });
}

// Like clearDownloads, this takes no rows; killUploads is the one that works on chosen uploads.
HttpResponse WebApi::clearUploads(BodyFields& fields) {
    return plain(fields, [&] { node_.uploads().clearCompletedUploads(); });
}

}  // namespace skarvion::web
