// The web interface's handling of a request, everything after the HTTP library has read it:
// the Host, origin and token checks, the paths and query strings of the page and the API, and
// the JSON bodies of every command, against a stand-in node with rows in every table (it
// reaches no network and touches no file). Checked: every answer is one of the statuses the
// interface gives, carries its safety headers and, for the API, is JSON; a refused call (any
// status from 400 on) and every call without the token or the right Host runs no command and
// changes no table; and nothing throws or breaks a sanitizer.
//
// Input: byte 0 holds switches (bit 0: the right Host header; bit 1: the token as a Bearer
// header; bit 2: Content-Type application/json; bit 3: the token as a cookie; bits 4-6: the
// method, from GET POST HEAD PUT DELETE OPTIONS and two raw ones). Then the target (path and
// query) up to the first LF, header lines "name: value" up to an empty line, and the body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "web/access_token.h"
#include "web/json_body.h"
#include "web/web_api.h"
#include "web/web_node.h"
#include "web/web_service.h"

using namespace skarvion;
using namespace skarvion::web;

namespace {

// The Host header that switch bit 0 adds spells this port out as text, and the cookie name and the
// Host rules are built from it. Changed here alone, that header no longer names the port the rules
// hold.
constexpr uint16_t kPort = 6347;

// Every command the panes give, on tables of its own: what changes a row does so as the node
// would (selected rows go), everything else is only counted.
class StandInNode final : public WebNode,
                          public MainWindowCommands,
                          public NetworkCommands,
                          public UploadsCommands,
                          public DownloadsCommands,
                          public SearchCommands,
                          public ConfigCommands {
public:
    // Counts the commands run on this node. It starts at 0 with a fresh node for every input, so
    // after a request 0 means that no counted command was reached. Plain getters leave it alone; a
    // new command that changes something has to raise it, or the check on refused calls misses it.
    int calls = 0;

    // Gives every table a few rows, so that commands on selected rows have something to act on.
    // Column 0 takes the row text and the cells from column 1 on a fixed text; for a table of one
    // column, such as the monitor, the inner loop does not run.
    StandInNode() {
        auto fill = [](RowTable& table, std::initializer_list<const char*> columns, int rows) {
            for (const char* title : columns) table.addColumn(title, 10000);
            for (int r = 0; r < rows; ++r) {
                // The two bytes at the end are not valid UTF-8, since 0xFF never occurs in it.
                // Names from other nodes can look like this, and the JSON made from such a row
                // must still parse. The row number doubles as the user pointer.
                table.insertRow(r, "row " + std::to_string(r) + " \xe9\xff",
                                static_cast<RowTable::UserPointer>(r));
                for (int c = 1; c < table.columnCount(); ++c) table.setCell(r, c, "42% (1.0k/s)");
            }
        };
        fill(tables_.connections, {"Host", "Type", "Info"}, 3);
        fill(tables_.hostCatcher, {"Host"}, 4);
        fill(tables_.uploads, {"File", "Host", "Status"}, 3);
        fill(tables_.downloads, {"File", "Size", "Status", "Location"}, 3);
        fill(tables_.queue, {"File", "Size", "Location"}, 2);
        fill(tables_.results, {"File", "Size", "Speed", "Location"}, 4);
        fill(tables_.monitor, {"Search"}, 2);
    }

    // One figure for all seven tables, taken before and after a request and compared. A table
    // added to the node has to be added to this sum too, or changes to it go unnoticed.
    uint64_t versions() const {
        return tables_.connections.version() + tables_.hostCatcher.version() +
               tables_.uploads.version() + tables_.downloads.version() + tables_.queue.version() +
               tables_.results.version() + tables_.monitor.version();
    }

    // WebNode.
    NodeTables& tables() override { return tables_; }
    const NetStats& stats() override { return stats_; }
    StatusCounts statusCounts() override { return StatusCounts{3, 1, 2, 0}; }
    int32_t filesScanned() override { return 7; }
    const Clock& clock() override { return clock_; }
    MainWindowCommands& mainWindow() override { return *this; }
    NetworkCommands& network() override { return *this; }
    UploadsCommands& uploads() override { return *this; }
    DownloadsCommands& downloads() override { return *this; }
    SearchCommands& search() override { return *this; }
    ConfigCommands& config() override { return *this; }
    std::string selectedResultsPlaylist() override { return "http://1.2.3.4:5/get/1/a\n"; }

    // MainWindowCommands.
    void ping() override { ++calls; }
    // The text has a carriage return, a line feed and blanks in it, so an answer that carries it
    // has control characters to escape.
    const std::string& statusText() const override { return status_; }
    int selectedPane() override { return 0; }
    void setSelectedPane(int) override { ++calls; }
    void requestClose() override { ++calls; }
    int runningDownloads() override { return number_; }
    // Empty until a request sets a placement, so both the answer without one and the answer with
    // one can be reached, the latter after a set on the same node.
    std::optional<ui::WindowPlacement> windowPlacement() override { return placement_; }
    void setWindowPlacement(const ui::WindowPlacement& placement) override {
        ++calls;
        placement_ = placement;
    }
    int paneListWidth() override { return number_; }
    // The assignment is the argument: the value is stored first, then count() raises the counter.
    // The other setters written this way work alike, so storing and counting cannot come apart.
    void setPaneListWidth(int pixels) override { count(number_ = pixels); }

    // NetworkCommands.
    RowTable& connectionsTable() override { return tables_.connections; }
    RowTable& hostCatcherTable() override { return tables_.hostCatcher; }
    void addHost(std::string_view) override { ++calls; }
    // Connecting takes the selected hosts out of the catcher, but adds no row to the connections
    // table.
    void connectSelectedHosts() override { dropSelected(tables_.hostCatcher); }
    void removeSelectedConnections() override { dropSelected(tables_.connections); }
    void removeSelectedHosts() override { dropSelected(tables_.hostCatcher); }
    void clearHosts() override {
        ++calls;
        tables_.hostCatcher.deleteAllRows();
    }
    void getMoreHosts() override { ++calls; }
    int keepUpTarget() const override { return keepUp_; }
    void setKeepUpTarget(int target) override { count(keepUp_ = target); }

    // UploadsCommands.
    RowTable& uploadsTable() override { return tables_.uploads; }
    // Only counted: the rows stay, unlike in the removing commands, which go through
    // dropSelected().
    void killSelectedUploads() override { ++calls; }
    void clearCompletedUploads() override { ++calls; }
    bool autoClearUploads() override { return flag_; }
    void setAutoClearUploads(bool on) override { count(flag_ = on); }

    // DownloadsCommands.
    RowTable& downloadsTable() override { return tables_.downloads; }
    RowTable& queueTable() override { return tables_.queue; }
    void abortSelectedDownloads() override { ++calls; }
    void resumeSelectedDownloads() override { dropSelected(tables_.downloads); }
    void clearCompletedDownloads() override { ++calls; }
    void removeSelectedFromQueue() override { dropSelected(tables_.queue); }
    int32_t maxDownloads() override { return number_; }
    void setMaxDownloads(int32_t maximum) override { count(number_ = maximum); }
    bool autoClearDownloads() override { return flag_; }
    void setAutoClearDownloads(bool on) override { count(flag_ = on); }
    // This and the three getters after it return nothing and change no row, yet they count as
    // commands: a refused request must not get as far as asking for them.
    std::vector<std::string> selectedCompleteFiles() override {
        ++calls;
        return std::vector<std::string>();
    }
    std::string selectedDownloadsFolder() override {
        ++calls;
        return std::string();
    }
    std::string selectedDownloadLocations() override {
        ++calls;
        return std::string();
    }
    std::string selectedQueueLocations() override {
        ++calls;
        return std::string();
    }

    // SearchCommands.
    RowTable& resultsTable() override { return tables_.results; }
    // Emptying the results moves more than the counter: a search that slipped through a refusal
    // would show in the rows as well. The search text is ignored, and the start is always reported
    // as sent.
    SearchStart search(std::string_view) override {
        ++calls;
        tables_.results.deleteAllRows();
        return SearchStart::Sent;
    }
    int32_t searchMinimumSpeed() override { return number_; }
    void setSearchMinimumSpeed(int32_t kbps) override { count(number_ = kbps); }
    void sortResultsBy(int) override {
        ++calls;
        tables_.results.sortRows();
    }
    int downloadSelectedResults() override {
        ++calls;
        return 0;
    }
    std::string selectedResultLocations() override {
        ++calls;
        return std::string();
    }
    Playlist streamSelectedResults() override {
        ++calls;
        return Playlist{};
    }
    RowTable& monitorTable() override { return tables_.monitor; }
    bool searchMonitor() override { return flag_; }
    void setSearchMonitor(bool on) override { count(flag_ = on); }
    int32_t searchMonitorCount() override { return number_; }
    void setSearchMonitorCount(int32_t n) override { count(number_ = n); }
    // The text of the first selected row, or an empty string if none is selected. As it comes from
    // column 0, it carries the bytes that are not UTF-8. It is not counted as a call.
    std::string selectedMonitorText() override {
        for (int r = 0; r < tables_.monitor.rowCount(); ++r) {
            if (tables_.monitor.isSelected(r)) return tables_.monitor.cell(r, 0);
        }
        return "";
    }

    // ConfigCommands.
    std::string downloadDirectory() override { return text_; }
    void setDownloadDirectory(std::string_view d) override { count(text_ = d); }
    std::string sharedDirectories() override { return text_; }
    void setSharedDirectories(std::string_view d) override { count(text_ = d); }
    void rescan() override { ++calls; }
    std::string extensions() override { return text_; }
    void setExtensions(std::string_view e) override { count(text_ = e); }
    int32_t port() override { return number_; }
    void setPort(int32_t p) override { count(number_ = p); }
    void reopenListener() override { ++calls; }
    // A fixed text, not made from number_, so it stays the same after setPort().
    std::string listenerLabel() override { return "Current port: 6346"; }
    int32_t resultsLimit() override { return number_; }
    void setResultsLimit(int32_t limit) override { count(number_ = limit); }
    int32_t connectionSpeed() override { return number_; }
    void setConnectionSpeed(int32_t kbps) override { count(number_ = kbps); }
    // Stays false whatever is set; the setter is only counted.
    bool throttle() override { return false; }
    void setThrottle(bool) override { ++calls; }
    bool forceIp() override { return flag_; }
    void setForceIp(bool on) override { count(flag_ = on); }
    std::string forcedAddressText() override { return ""; }
    void setForcedAddressText(std::string_view) override { ++calls; }

private:
    // Takes its argument just so that a setter can do its assignment in the call; the value itself
    // is not used.
    template <class T>
    void count(const T&) {
        ++calls;
    }
    // Counts as one command however many rows go, even none. After a deletion r stays where it is,
    // because the next row has moved into its place. With rows 1 and 2 of four selected, r = 1
    // deletes twice, then keeps the old row 3 and ends at r = 2, the new row count. Stepping on
    // after a deletion would skip the second one.
    void dropSelected(RowTable& table) {
        ++calls;
        for (int r = 0; r < table.rowCount();) {
            if (table.isSelected(r)) {
                table.deleteRow(r);
            } else {
                ++r;
            }
        }
    }

    NodeTables tables_;
    NetStats stats_;
    ManualClock clock_;
    std::string status_ = "right now:\r\n netcon: 3";
    std::string text_ = "/tmp";
    std::optional<ui::WindowPlacement> placement_;
    // Shared by all the numeric settings except the keep-up target, which has keepUp_ to itself.
    int32_t number_ = 4;
    int keepUp_ = 4;
    bool flag_ = false;
};

// Loaded on first use and kept for all later inputs. The Bearer header, the cookie and the service
// all take it from here, so a switch that adds the token adds the one the service checks against.
// The object is never deleted, so no destructor runs at exit.
const AccessToken& token() {
    static AccessToken* made = [] {
        auto* t = new AccessToken;
        FUZZ_CHECK(t->load(fuzz::scratchDirectory() + "/web.token") != AccessToken::Result::Failed);
        return t;
    }();
    return *made;
}

// Cuts the first line off rest and returns it without its LF. Without an LF the whole text is the
// line and rest becomes empty. An empty line and the end of the input both return an empty view,
// which is what ends the header loop below.
std::string_view takeLine(std::string_view& rest) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

// What the HTTP library hands over: the path decoded, the query split and decoded.
std::string percentDecoded(std::string_view text, bool plusIsBlank) {
    std::string out;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (plusIsBlank && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Compares names exactly, upper and lower case included, so the checks below also pin the spelling
// of the header names.
bool hasHeader(const HttpResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return true;
    }
    return false;
}

}  // namespace

// Builds one request from the input, lets the service handle it on a fresh node and checks the
// answer against what happened to that node. An empty input is passed over, as the first byte is
// needed for the switches.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t switches = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    // Eight entries, one for each value of the three method bits, so the index needs no range
    // check. The last two differ from GET and POST only by case and by a trailing blank. A first
    // byte of 0x13, for example, means POST with the right Host and the Bearer token.
    static const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS",
                                           "get", "POST "};
    HttpRequest request;
    request.method = kMethods[(switches >> 4) & 7];
    request.localAddress = "127.0.0.1";
    std::string_view target = takeLine(rest);
    // The target is split before it is decoded, so an encoded separator stays data:
    // "/a%3Fb?x=1%262&y" gives the path "/a?b" and the pairs x = "1&2" and y = "". Without a
    // question mark the whole target is the path.
    size_t question = target.find('?');
    request.path = percentDecoded(target.substr(0, question), false);
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        while (!query.empty()) {
            size_t amp = query.find('&');
            std::string_view pair = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
            // Only the first '=' separates, so "a=b=c" has the value "b=c". An empty pair, as
            // between the two signs of "a&&b", is kept with an empty name and value.
            size_t equals = pair.find('=');
            request.query.emplace_back(
                percentDecoded(pair.substr(0, equals), true),
                equals == std::string_view::npos ? "" : percentDecoded(pair.substr(equals + 1), true));
        }
    }
    const bool rightHost = switches & 1;
    const bool bearer = switches & 2;
    const bool cookie = switches & 8;
    // The switched headers go in before those from the input, which may therefore repeat a name
    // with another value, such as a second host.
    if (rightHost) request.headers.emplace_back("host", "127.0.0.1:6347");
    if (bearer) request.headers.emplace_back("authorization", "Bearer " + token().text());
    if (cookie) {
        request.headers.emplace_back("cookie", tokenCookieName(kPort) + "=" + token().text());
    }
    if (switches & 4) request.headers.emplace_back("content-type", "application/json");
    for (std::string_view line = takeLine(rest); !line.empty(); line = takeLine(rest)) {
        size_t colon = line.find(':');
        // A line without a colon becomes a name with an empty value. Names are put in lower case,
        // as those added by the switches are. A carriage return is not removed, so a line holding
        // only that is a header and does not end the list.
        std::string name(line.substr(0, colon));
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::move(name), std::string(value));
    }
    // Whatever is left after the empty line, unchanged; it may be empty or hold zero bytes.
    request.body = std::string(rest);

    // New for every input, so that neither rows nor settings carry over and a finding can be
    // repeated from its input alone.
    StandInNode node;
    WebApi api(node);
    HostRules rules;
    rules.port = kPort;
    rules.boundAddress = "127.0.0.1";
    rules.machineName = "fuzzhost";
    WebService service(api, rules, token());
    // Taken after the constructor has filled the tables and before the request is handled, so that
    // a difference comes from the request.
    const uint64_t before = node.versions();

    HttpResponse response = service.handle(request);

    // An answer of 500 is not in the list, so an internal error counts as a finding even when
    // nothing crashes. A new status in the interface has to be added here.
    static const int kStatuses[] = {200, 303, 400, 401, 403, 404, 405, 409, 413, 415};
    bool known = false;
    for (int status : kStatuses) known = known || response.status == status;
    FUZZ_CHECK(known);
    for (const char* header : {"X-Content-Type-Options", "X-Frame-Options",
                               "Content-Security-Policy", "Cache-Control"}) {
        FUZZ_CHECK(hasHeader(response, header));
    }
    // Holds for every answer, errors included: without this header a browser does not let a page
    // of another origin read the answer.
    FUZZ_CHECK(!hasHeader(response, "Access-Control-Allow-Origin"));
    // A refused call changes nothing; so does every call without the token, which the input
    // cannot know unless a switch puts it in.
    if (response.status >= 400 || (!bearer && !cookie)) {
        // Both checks are needed: the counter sees commands that leave the tables alone, and the
        // versions see a table changed without a command.
        FUZZ_CHECK(node.calls == 0);
        FUZZ_CHECK(node.versions() == before);
    }
    if (response.contentType == "application/json") {
        // With the last argument false the parser throws nothing and returns a discarded value for
        // bad JSON, so the next check reports it.
        Json body = Json::parse(response.body, nullptr, false);
        FUZZ_CHECK(!body.is_discarded());
        if (response.status >= 400) FUZZ_CHECK(body.is_object() && body.contains("error"));
    }
    // The path compared is the decoded one, so "/api/v1/%65vents" may open the stream as well.
    if (response.eventStream) FUZZ_CHECK(response.status == 200 && request.path == "/api/v1/events");
    return 0;
}
