// The API over loopback against a real node: every command changes what the tables and the
// status then show, and every refused call answers its 4xx and changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>

#include "core/settings_store.h"
#include "overlay/peer_network.h"
#include "support/loopback.h"
#include "support/raw_listener.h"
#include "ui/panes/config_pane.h"
#include "ui/panes/downloads_pane.h"
#include "ui/panes/monitor_pane.h"
#include "ui/panes/network_pane.h"
#include "ui/panes/search_pane.h"
#include "ui/panes/uploads_pane.h"
#include "web_test_node.h"

namespace skarvion {
namespace {

using test::HttpReply;
using test::NodeHarness;
using test::TestNode;
using test::WebTestNode;
using web::Json;

std::string hostOf(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

bool tableHas(WebTestNode& a, const std::string& table, const std::string& firstCell) {
    return !a.keysOf(table, firstCell).empty();
}

// Two keys 4 and 9 give {"rows":[4,9]}. An empty list gives {"rows":[]}, which the API refuses
// with 400 on hosts/remove, so a lookup that found no row shows up there as a failed status.
std::string rowsBody(const std::vector<uint64_t>& keys) {
    return Json{{"rows", keys}}.dump();
}

// The feeds' versions move exactly when what they show does: the quarter-second refresh of
// an idle node leaves them, a setting changed to what it was leaves them, a real change moves
// its own feed by one.
TEST(WebApi, StatusAndConfigVersionsMoveOnlyWithWhatTheyShow) {
    NodeHarness harness;
    WebTestNode a(harness);
    web::WebApi& api = a.web().api();
    // Refreshing first puts whatever the start changed into the versions, so the numbers read next
    // are a settled baseline.
    api.refresh();
    uint64_t status = api.feedVersion(web::kStatusFeed);
    uint64_t config = api.feedVersion(web::kConfigFeed);
    for (int i = 0; i < 5; ++i) {
        a.pump();
        api.refresh();
    }
    EXPECT_EQ(api.feedVersion(web::kStatusFeed), status);
    EXPECT_EQ(api.feedVersion(web::kConfigFeed), config);

    int32_t limit = a.live().resultsLimit();
    a.live().setResultsLimit(limit);
    api.refresh();
    EXPECT_EQ(api.feedVersion(web::kConfigFeed), config);
    // Any value other than the current one would do. The second refresh finds nothing new, so the
    // version must end one higher and not two.
    a.live().setResultsLimit(limit + 7);
    api.refresh();
    api.refresh();
    EXPECT_EQ(api.feedVersion(web::kConfigFeed), config + 1);
    EXPECT_EQ(api.feedVersion(web::kStatusFeed), status);
    EXPECT_EQ(a.get("/api/v1/config")["resultsLimit"], limit + 7);
    EXPECT_EQ(a.get("/api/v1/config")["version"], config + 1);
}

TEST(WebApi, NetworkCommandsChangeWhatTheTablesAndTheStatusShow) {
    NodeHarness harness;
    TestNode& b = harness.add();
    uint16_t closedX = test::freeLoopbackPort();
    uint16_t closedY = test::freeLoopbackPort();
    // Three hosts are given and the default endpoint comes after them, which makes the four rows
    // expected below. Only the first has a node behind it.
    WebTestNode a(harness, {}, {hostOf(b.port), hostOf(closedX), hostOf(closedY)});

    // The catcher holds the host file and then the default endpoint.
    Json hosts = a.get("/api/v1/tables/hosts");
    ASSERT_EQ(hosts["rows"].size(), 4u);
    EXPECT_EQ(hosts["columns"], Json::array({"Host"}));
    uint64_t firstVersion = hosts["version"].get<uint64_t>();

    // Connect: the row leaves the catcher and the link comes up.
    ASSERT_EQ(a.post("/api/v1/hosts/connect", rowsBody(a.keysOf("hosts", hostOf(b.port)))).status,
              200);
    // The row has to have moved by the time the command has answered; the link itself is waited
    // for separately, since both nodes must run before it is up.
    EXPECT_FALSE(tableHas(a, "hosts", hostOf(b.port)));
    EXPECT_TRUE(tableHas(a, "connections", hostOf(b.port)));
    EXPECT_GT(a.get("/api/v1/tables/hosts")["version"].get<uint64_t>(), firstVersion);
    ASSERT_TRUE(a.pumpUntil([&] { return a.live().network().linkCount() == 1; }));
    EXPECT_EQ(a.get("/api/v1/status")["figures"]["connections"], 1);

    // Ping: the other node answers, and the figures count it.
    ASSERT_EQ(a.post("/api/v1/ping", "{}").status, 200);
    ASSERT_TRUE(a.pumpUntil([&] { return a.live().stats().pingedHosts == 1; }));
    Json status = a.get("/api/v1/status");
    EXPECT_EQ(status["figures"]["pingedHosts"], 1);
    EXPECT_NE(status["report"].get<std::string>().find("pinged hosts: 1"), std::string::npos);

    // Get More sends a new Ping, which the other node answers in turn.
    MessageId firstPing = a.live().stats().pingId;
    ASSERT_EQ(a.post("/api/v1/hosts/more", "{}").status, 200);
    EXPECT_NE(a.live().stats().pingId, firstPing);
    ASSERT_TRUE(a.pumpUntil([&] { return a.live().stats().pingedHosts == 1; }));

    // Remove and Clear on the catcher.
    ASSERT_EQ(a.post("/api/v1/hosts/remove", rowsBody(a.keysOf("hosts", hostOf(closedX)))).status,
              200);
    EXPECT_FALSE(tableHas(a, "hosts", hostOf(closedX)));
    EXPECT_TRUE(tableHas(a, "hosts", hostOf(closedY)));
    ASSERT_EQ(a.post("/api/v1/hosts/clear", "{}").status, 200);
    EXPECT_TRUE(a.get("/api/v1/tables/hosts")["rows"].empty());

    // Add dials the host; Remove under the connections closes it and takes its row away.
    test::RawListener silent(1);
    ASSERT_EQ(a.post("/api/v1/hosts/add", Json{{"host", hostOf(silent.port())}}.dump()).status,
              200);
    // The row is expected as soon as the command has answered, without waiting for a link. Exactly
    // one match also shows that the host was not added twice.
    std::vector<uint64_t> dialled = a.keysOf("connections", hostOf(silent.port()));
    ASSERT_EQ(dialled.size(), 1u);
    ASSERT_EQ(a.post("/api/v1/connections/remove", rowsBody(dialled)).status, 200);
    EXPECT_FALSE(tableHas(a, "connections", hostOf(silent.port())));
    // Removing one connection must leave the other alone; the link to the second node is closed
    // only by the next call.
    EXPECT_TRUE(tableHas(a, "connections", hostOf(b.port)));

    ASSERT_EQ(
        a.post("/api/v1/connections/remove", rowsBody(a.keysOf("connections", hostOf(b.port))))
            .status,
        200);
    // The link count falls to 0 only as the node runs on, so it is waited for before the table is
    // checked for being empty.
    ASSERT_TRUE(a.pumpUntil([&] { return a.live().network().linkCount() == 0; }));
    EXPECT_TRUE(a.get("/api/v1/tables/connections")["rows"].empty());
}

// The command names its rows by key, while the window marks rows as selected. The test sets a
// selection that differs from the command's row and checks that the command neither acts on it nor
// disturbs it.
TEST(WebApi, ACommandOnRowsLeavesTheWindowsSelectionAsItWas) {
    NodeHarness harness;
    WebTestNode a(harness, {}, {hostOf(1), hostOf(2), hostOf(3)});
    RowTable& catcher = a.live().tables().hostCatcher;
    ASSERT_EQ(catcher.rowCount(), 4);
    // The user has the last row selected in the window; the API removes the first.
    catcher.setSelected(2, true);
    ASSERT_EQ(a.post("/api/v1/hosts/remove", rowsBody({catcher.rowKey(0)})).status, 200);
    ASSERT_EQ(catcher.rowCount(), 3);
    // The selected row was at index 2. With the row at 0 gone, the rest move up by one, so the
    // selection must now be at 1, and neither 0 nor 2 may be selected.
    EXPECT_EQ(catcher.cell(0, 0), hostOf(2));
    EXPECT_FALSE(catcher.isSelected(0));
    EXPECT_TRUE(catcher.isSelected(1));
    EXPECT_FALSE(catcher.isSelected(2));
}

// With the window open beside the web interface, the panes show what a call changed, and a
// pane's own command goes on from there rather than from what it showed before.
TEST(WebApi, AWindowOpenBesideShowsTheChangedSettings) {
    NodeHarness harness;
    // The last argument opens the window beside the web interface, which the dialogs used below
    // depend on.
    WebTestNode a(harness, {}, {}, true);
    TestNode& n = a.node();
    ui::MemoryDialog& config = n.dialog(ConfigPane::kResource);
    // The old directory gives the call something to replace. The port is left out of the call, so
    // 6350 must still stand in its field afterwards.
    config.type(ConfigPane::kSharedDirs, "/window/old");
    config.type(ConfigPane::kPort, "6350");  // typed, and stored, as it stands
    ASSERT_EQ(a.post("/api/v1/config", R"({"sharedDirectories":"/web/new","extensions":"ogg",
        "throttle":true,"forcedAddress":"10.0.0.5","keepUp":5,"maxDownloads":3,
        "autoClearDownloads":true,"autoClearUploads":true,"searchMonitor":true,
        "searchMonitorCount":7})")
                  .status,
              200);
    EXPECT_EQ(config.text(ConfigPane::kSharedDirs), "/web/new");
    EXPECT_EQ(config.text(ConfigPane::kExtensions), "ogg");
    EXPECT_TRUE(config.checked(ConfigPane::kThrottle));
    EXPECT_EQ(config.text(ConfigPane::kForcedAddress), "10.0.0.5");
    EXPECT_EQ(config.text(ConfigPane::kPort), "6350");
    EXPECT_EQ(n.dialog(NetworkPane::kResource).number(NetworkPane::kKeepUp), 5u);
    EXPECT_EQ(n.dialog(DownloadsPane::kResource).text(DownloadsPane::kMaximum), "3");
    EXPECT_TRUE(n.dialog(DownloadsPane::kResource).checked(DownloadsPane::kAutoClear));
    EXPECT_TRUE(n.dialog(UploadsPane::kResource).checked(UploadsPane::kAutoClear));
    EXPECT_TRUE(n.dialog(MonitorPane::kResource).checked(MonitorPane::kEnabled));
    EXPECT_EQ(n.dialog(MonitorPane::kResource).number(MonitorPane::kCount), 7u);

    // The toolkit hands this answer to the directory question that the button asks. The path is
    // appended after a semicolon to the directories the call stored, so "/window/old" must not
    // come back.
    n.toolkit.directoryAnswers = {std::string("/srv/music")};
    config.click(ConfigPane::kAddDirectory);
    EXPECT_EQ(a.get("/api/v1/config")["sharedDirectories"], "/web/new;/srv/music");

    // A search's speed, too; "Search" is no more enabled than it was.
    ui::MemoryDialog& search = n.dialog(SearchPane::kResource);
    // Taken before the call, so the check holds whether the button starts out enabled or not.
    const bool searchEnabled = search.enabled(SearchPane::kSearch);
    ASSERT_EQ(a.post("/api/v1/search", R"({"text":"song","minSpeed":33})").status, 200);
    EXPECT_EQ(search.number(SearchPane::kMinimumSpeed), 33u);
    EXPECT_EQ(search.enabled(SearchPane::kSearch), searchEnabled);
}

TEST(WebApi, ConfigurationChangesAreStoredWithThePanesChecksAndShown) {
    NodeHarness harness;
    test::TempDir shared;
    // Three files, of which two end in txt. Once the extensions are set to txt a scan must count 2
    // and leave skip.bin out.
    shared.write("one.txt", "1");
    shared.write("two.txt", "22");
    shared.write("skip.bin", "333");
    test::TempDir downloads;
    WebTestNode a(harness);
    uint16_t newPort = test::freeLoopbackPort();
    // A keep-up target above the links dials from the catcher: nothing must be there to dial.
    ASSERT_EQ(a.post("/api/v1/hosts/clear", "{}").status, 200);

    // The keys are the very names the config reading uses, so the loop below can compare the reply
    // with this object field by field.
    Json change = {{"port", newPort},
                   {"keepUp", 2},
                   {"connectionSpeed", 56},
                   {"resultsLimit", 10},
                   {"forceIp", true},
                   {"forcedAddress", "10.0.0.5"},
                   {"sharedDirectories", shared.path()},
                   {"extensions", "txt"},
                   {"downloadDirectory", downloads.path()}};
    ASSERT_EQ(a.post("/api/v1/config", change.dump()).status, 200);
    Json config = a.get("/api/v1/config");
    for (auto it = change.begin(); it != change.end(); ++it) {
        EXPECT_EQ(config[it.key()], it.value()) << it.key();
    }
    // The reply alone could echo what was sent, so the stored settings and the running node are
    // read directly as well. The flag forceIp is stored as the number 1.
    SettingsStore& settings = a.live().settings();
    EXPECT_EQ(settings.get(setting::kPort), newPort);
    EXPECT_EQ(settings.get(setting::kKeepUp), 2);
    EXPECT_EQ(settings.get(setting::kConnectionSpeed), 56);
    EXPECT_EQ(settings.get(setting::kForceIp), 1);
    EXPECT_EQ(a.live().runtime().resultsLimit, 10);
    EXPECT_EQ(a.live().keepUpTarget(), 2);

    // As in the pane, a new port takes effect with "Update".
    std::string before = config["listener"].get<std::string>();
    EXPECT_EQ(before, "Current port: " + std::to_string(a.node().port));
    HttpReply update = a.post("/api/v1/config/listener", "{}");
    ASSERT_EQ(update.status, 200);
    EXPECT_EQ(test::parseJson(update.body)["listener"], "Current port: " + std::to_string(newPort));

    // "Rescan" indexes the shared directory with the new extensions.
    ASSERT_EQ(a.post("/api/v1/config/rescan", "{}").status, 200);
    // The scan proceeds while the node is pumped, so its count is polled: one.txt and two.txt make
    // 2.
    ASSERT_TRUE(a.pumpUntil([&] { return a.get("/api/v1/config")["filesScanned"] == 2; }, 2000));

    // An empty forced address is none; read-only fields and the version go back unchanged,
    // and so does a download directory that does not exist yet (the first download makes it).
    a.live().setDownloadDirectory(downloads.path() + "/not-yet");
    Json back = a.get("/api/v1/config");
    back["forcedAddress"] = "";
    ASSERT_EQ(a.post("/api/v1/config", back.dump()).status, 200);
    EXPECT_EQ(a.get("/api/v1/config")["forcedAddress"], "");
    // The store keeps -1 for no forced address, while the reading shows an empty text.
    EXPECT_EQ(settings.get(setting::kForcedAddress), -1);
    // This path is missing just like the one accepted above, but it differs from the current
    // setting, so it is checked and refused.
    back["downloadDirectory"] = downloads.path() + "/still-not";
    EXPECT_EQ(a.post("/api/v1/config", back.dump()).status, 400);
}

// Everything a refused call could have touched.
std::string everything(WebTestNode& a) {
    Json state = a.get("/api/v1/config");
    state.erase("version");
    for (const char* table :
         {"connections", "hosts", "uploads", "downloads", "queue", "results", "monitor"}) {
        state[table] = a.get(std::string("/api/v1/tables/") + table);
    }
    state["figures"] = a.get("/api/v1/status")["figures"];
    return state.dump();
}

TEST(WebApi, RefusedCallsAnswerTheir4xxWithAJsonErrorAndChangeNothing) {
    NodeHarness harness;
    // Two hosts and the default endpoint fill the catcher with three rows, so a refused clear or
    // remove has something it could have wrongly taken.
    WebTestNode a(harness, {}, {hostOf(1), hostOf(2)});
    uint16_t port = a.port();
    std::string token = a.token();
    std::string good = "127.0.0.1:" + std::to_string(port);
    // Only builds the text of a request. Nothing is sent until the loop at the end, so the whole
    // table of cases exists before the first call reaches the node.
    auto request = [&](const std::string& method, const std::string& path,
                       std::map<std::string, std::string> headers, const std::string& body) {
        return test::httpRequest(method, path, port, headers, body);
    };
    std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + token}};
    // Starts from a valid token and lays the extra headers over it; a header of the same name
    // replaces the one before. A case built this way is refused for the fault it names and not for
    // a missing token.
    auto with = [&](std::map<std::string, std::string> extra) {
        std::map<std::string, std::string> headers = bearer;
        for (auto& [k, v] : extra) headers[k] = v;
        return headers;
    };
    const std::map<std::string, std::string> json = with({{"Content-Type", "application/json"}});
    // A key that really exists. One case sends it together with 999999, which does not: the answer
    // is 409 and the real row must stay, so a remove takes either all its rows or none.
    uint64_t key = a.live().tables().hostCatcher.rowKey(0);

    // The text in what is printed when a check fails and is the only thing that tells which case
    // it was.
    struct Case {
        const char* what;
        std::string raw;
        int status;
    };
    // Each case has one thing wrong and is otherwise as complete as its purpose allows. The
    // oversized body, for instance, is valid JSON of over 70000 bytes, and the huge number is 2^64
    // - 1, which would turn into -1 if it were squeezed into a signed 64-bit integer. The case
    // with one good field sends keepUp 9 beside a bad forceIp; the 9 must not be stored, so a
    // change is checked whole before any of it is applied.
    const std::vector<Case> cases = {
        {"no token",
         request("POST", "/api/v1/hosts/clear", {{"Content-Type", "application/json"}}, "{}"), 401},
        {"no token, read", request("GET", "/api/v1/status", {}, ""), 401},
        {"wrong token",
         request("POST", "/api/v1/hosts/clear",
                 {{"Authorization", "Bearer " + std::string(64, '0')},
                  {"Content-Type", "application/json"}},
                 "{}"),
         401},
        {"token cut short",
         request("GET", "/api/v1/status", {{"Authorization", "Bearer " + token.substr(0, 63)}}, ""),
         401},
        {"wrong cookie",
         request("GET", "/api/v1/status",
                 {{"Cookie", "skarvion_token_" + std::to_string(port) + "=nope"}}, ""),
         401},
        {"another port's cookie",
         request("GET", "/api/v1/status", {{"Cookie", "skarvion_token_1=" + token}}, ""), 401},
        {"token in the address", request("GET", "/api/v1/status?token=" + token, {}, ""), 401},
        {"wrong Host",
         request("POST", "/api/v1/hosts/clear",
                 with({{"Host", "rebound.example:" + std::to_string(port)},
                       {"Content-Type", "application/json"}}),
                 "{}"),
         403},
        {"wrong Host port", request("GET", "/api/v1/status", with({{"Host", "127.0.0.1:1"}}), ""),
         403},
        {"wrong Host on the page", request("GET", "/", {{"Host", "rebound.example"}}, ""), 403},
        {"other origin",
         request("POST", "/api/v1/hosts/clear",
                 with({{"Origin", "http://rebound.example"}, {"Content-Type", "application/json"}}),
                 "{}"),
         403},
        {"other site",
         request("POST", "/api/v1/hosts/clear",
                 with({{"Sec-Fetch-Site", "cross-site"}, {"Content-Type", "application/json"}}),
                 "{}"),
         403},
        {"GET on a command", request("GET", "/api/v1/hosts/clear", bearer, ""), 405},
        {"POST on a reading", request("POST", "/api/v1/tables/hosts", json, "{}"), 405},
        {"DELETE", request("DELETE", "/api/v1/tables/hosts", bearer, ""), 405},
        {"form post",
         request("POST", "/api/v1/hosts/clear",
                 with({{"Content-Type", "application/x-www-form-urlencoded"}}), "a=b"),
         415},
        {"no content type", request("POST", "/api/v1/hosts/clear", bearer, "{}"), 415},
        {"oversized body",
         request("POST", "/api/v1/hosts/clear", json,
                 "{\"pad\":\"" + std::string(70000, 'x') + "\"}"),
         413},
        {"bad JSON", request("POST", "/api/v1/hosts/clear", json, "{\"rows\": [1,"), 400},
        {"empty body", request("POST", "/api/v1/hosts/clear", json, ""), 400},
        {"body not an object", request("POST", "/api/v1/hosts/clear", json, "[]"), 400},
        {"unknown field", request("POST", "/api/v1/hosts/clear", json, "{\"all\":true}"), 400},
        {"unknown table", request("GET", "/api/v1/tables/nodes", bearer, ""), 404},
        {"unknown call", request("GET", "/api/v1/nothing", bearer, ""), 404},
        {"other version", request("GET", "/api/v2/status", bearer, ""), 404},
        {"since not a number", request("GET", "/api/v1/tables/hosts?since=x", bearer, ""), 400},
        {"no rows", request("POST", "/api/v1/hosts/remove", json, "{\"rows\":[]}"), 400},
        {"rows not keys", request("POST", "/api/v1/hosts/remove", json, "{\"rows\":[\"1\"]}"), 400},
        {"a row that is gone",
         request("POST", "/api/v1/hosts/remove", json, rowsBody({key, 999999})), 409},
        {"rows missing", request("POST", "/api/v1/hosts/connect", json, "{}"), 400},
        {"empty host", request("POST", "/api/v1/hosts/add", json, "{\"host\":\"\"}"), 400},
        {"host with port 0", request("POST", "/api/v1/hosts/add", json, "{\"host\":\"a:0\"}"), 400},
        {"host too long",
         request("POST", "/api/v1/hosts/add", json, Json{{"host", std::string(511, 'a')}}.dump()),
         400},
        {"port as text", request("POST", "/api/v1/config", json, "{\"port\":\"6400\"}"), 400},
        {"port too large", request("POST", "/api/v1/config", json, "{\"port\":70000}"), 400},
        {"negative target", request("POST", "/api/v1/config", json, "{\"keepUp\":-1}"), 400},
        {"fraction", request("POST", "/api/v1/config", json, "{\"resultsLimit\":1.5}"), 400},
        {"huge number",
         request("POST", "/api/v1/config", json, "{\"connectionSpeed\":18446744073709551615}"),
         400},
        {"one good field, one bad",
         request("POST", "/api/v1/config", json, "{\"keepUp\":9,\"forceIp\":\"yes\"}"), 400},
        {"no such directory",
         request("POST", "/api/v1/config", json, "{\"downloadDirectory\":\"/no/such/dir/here\"}"),
         400},
        {"not an address",
         request("POST", "/api/v1/config", json, "{\"forcedAddress\":\"ten.0.0.5\"}"), 400},
        {"throttle not a flag", request("POST", "/api/v1/config", json, "{\"throttle\":2}"), 400},
        {"listener", request("POST", "/api/v1/config", json, "{\"listener\":\"x\"}"), 400},
        {"NUL in a text",
         request("POST", "/api/v1/config", json, "{\"extensions\":\"mp3\\u0000txt\"}"), 400},
    };
    // Taken after the cases are built and before the first is sent, so it is the state each
    // refused call is measured against.
    std::string before = everything(a);
    for (const Case& c : cases) {
        HttpReply reply = a.send(c.raw);
        EXPECT_EQ(reply.status, c.status) << c.what;
        Json body = test::parseJson(reply.body);
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << c.what << ": " << reply.body;
        // A 405 has to say which methods the path does take, and a 401 which kind of credentials
        // it wants.
        if (reply.status == 405) {
            EXPECT_FALSE(reply.header("allow").empty()) << c.what;
        }
        if (reply.status == 401) {
            EXPECT_EQ(reply.header("www-authenticate"), "Bearer") << c.what;
        }
        // Compared after each call and not once at the end, so a change is reported under the case
        // that caused it.
        EXPECT_EQ(everything(a), before) << c.what;
    }
    // Absolute values beside the comparison: the two hosts and the default endpoint are still
    // there, and the keep-up target was not set to the 9 or the -1 that were sent.
    EXPECT_EQ(a.live().tables().hostCatcher.rowCount(), 3);
    EXPECT_EQ(a.live().keepUpTarget(), 0);
}

TEST(WebApi, ATableReadSinceItsVersionSaysWhetherItChanged) {
    NodeHarness harness;
    WebTestNode a(harness, {}, {hostOf(1)});
    Json hosts = a.get("/api/v1/tables/hosts");
    std::string version = std::to_string(hosts["version"].get<uint64_t>());
    // Asking with the current version gives a short reply that has the unchanged mark and no rows.
    // Once the catcher is cleared the same version is out of date, so the same question gives the
    // full table again without the mark.
    Json same = a.get("/api/v1/tables/hosts?since=" + version);
    EXPECT_EQ(same["unchanged"], true);
    EXPECT_FALSE(same.contains("rows"));
    ASSERT_EQ(a.post("/api/v1/hosts/clear", "{}").status, 200);
    Json changed = a.get("/api/v1/tables/hosts?since=" + version);
    EXPECT_FALSE(changed.contains("unchanged"));
    EXPECT_TRUE(changed["rows"].empty());

    // The list is keyed by table name and gives a row count and a version for each. That version
    // is the one the table's own reading reports, so either can be passed as since.
    Json list = a.get("/api/v1/tables");
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(list["hosts"]["rows"], 0);
    EXPECT_EQ(list["hosts"]["version"], changed["version"]);
}

TEST(WebApi, TheEventStreamSendsEveryFeedFirstAndThenWhatChanged) {
    NodeHarness harness;
    WebTestNode a(harness);
    // The texts mark the end of the stream. The first appears once keepUp is 37, the second once a
    // table with the single column Host has no rows, which the catcher cannot show before it is
    // cleared.
    const std::string changed = "\"keepUp\":37";
    const std::string emptied = "\"columns\":[\"Host\"],\"rows\":[]";
    // Set by the reading thread and polled by the test's own thread, hence atomic.
    std::atomic<bool> started{false};
    uint16_t port = a.port();
    std::string raw = test::httpRequest("GET", "/api/v1/events", port,
                                        {{"Authorization", "Bearer " + a.token()}});
    // The stream is read on its own thread because this one must keep pumping the node that sends
    // it. The lambda refers to locals declared before the future; the future is destroyed before
    // them and waits for its thread, so the references stay valid.
    auto stream = std::async(std::launch::async, [&, raw] {
        return test::readUntil(port, raw, [&](const std::string& data) {
            // The monitor table marks the end of the first round of feeds. The commands wait for
            // it, so that their effects arrive as later events and are not already part of the
            // first copies.
            if (data.find("\"name\":\"monitor\"") != std::string::npos) started = true;
            return data.find(changed) != std::string::npos &&
                   data.find(emptied) != std::string::npos;
        });
    });
    ASSERT_TRUE(a.pumpUntil([&] { return started.load(); }, 1000000));
    // What the commands change shows in the stream without being asked for.
    // (The catcher is emptied first: a target above the links would dial its default endpoint.)
    ASSERT_EQ(a.post("/api/v1/hosts/clear", "{}").status, 200);
    ASSERT_EQ(a.post("/api/v1/config", "{\"keepUp\":37}").status, 200);
    // The zero wait only asks whether the reader is done, so the node keeps running in between.
    // The outcome is not checked here; the search for the changed text after it decides.
    a.pumpUntil(
        [&] { return stream.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        1000000);
    std::string events = stream.get();
    ASSERT_NE(events.find(changed), std::string::npos) << events;
    EXPECT_NE(events.find("text/event-stream"), std::string::npos);
    size_t tables = 0;
    // Stepping one past each match keeps the search from finding the same event again.
    for (size_t at = 0; (at = events.find("event: table\n", at)) != std::string::npos; ++at) {
        ++tables;
    }
    // Seven tables in the first round and the catcher once more after it was cleared make 8.
    EXPECT_EQ(tables, 8u);
    EXPECT_NE(events.find("event: status\n"), std::string::npos);
    // The first monitor table divides the stream: a config event found after it belongs to the
    // changes and not to the first round. The new target and the second copy of the catcher are
    // then looked for from that event on.
    size_t monitor = events.find("\"name\":\"monitor\"");
    size_t config = events.find("event: config\n", monitor);
    ASSERT_NE(config, std::string::npos);
    EXPECT_NE(events.find(changed, config), std::string::npos);
    EXPECT_NE(events.find("\"name\":\"hosts\"", config), std::string::npos);
    // The first copy of the catcher held the default endpoint; only it changed since.
    EXPECT_EQ(events.find("\"name\":\"connections\"", config), std::string::npos);
}

}  // namespace
}  // namespace skarvion
