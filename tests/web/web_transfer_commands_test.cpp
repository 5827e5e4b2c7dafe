// The search, download and upload commands over loopback, between two real nodes that each
// have their web interface: each command changes what the tables then show.
#include <gtest/gtest.h>

#include <random>

#include "overlay/peer_network.h"
#include "search/search.h"
#include "share/share_index.h"
#include "support/temp_dir.h"
#include "web_test_node.h"

namespace skarvion {
namespace {

using test::HttpReply;
using test::NodeHarness;
using test::WebTestNode;
using web::Json;

// The fixed seed gives the same bytes on each run; the cast keeps the low 8 bits of each number.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// The body that the row commands take: keys 7 and 9 give {"rows":[7,9]}.
std::string rows(const std::vector<uint64_t>& keys) {
    return Json{{"rows", keys}}.dump();
}

// The one row of the table whose first cell is `name` (null when there is none or several).
Json rowOf(WebTestNode& n, const std::string& table, const std::string& name) {
    Json found;
    int count = 0;
    // A failed request gives null here; indexing turns it into an object with null rows, the loop
    // then has nothing to visit, and the result is null.
    Json all = n.get("/api/v1/tables/" + table);
    for (Json row : all["rows"]) {
        if (row["cells"][0] == name) {
            found = row;
            ++count;
        }
    }
    return count == 1 ? found : Json();
}

// Gives "" while the row is missing, so a wait can call it before the transfer is listed.
std::string statusOf(WebTestNode& n, const std::string& table, const std::string& name,
                     int column) {
    Json row = rowOf(n, table, name);
    return row.is_null() ? "" : row["cells"][column].get<std::string>();
}

// A holder that shares two files and a searcher linked to it, ready to search once constructed.
// The order of the members matters: the nodes refer to the harness and use the directories, and as
// they are declared last they are destroyed first.
struct TwoNodes {
    NodeHarness harness;
    test::TempDir shared;
    test::TempDir downloads;
    // The kill and abort test has to catch this file in mid-transfer, so it is 150 times the size
    // of the small one.
    std::string big = randomBytes(3'000'000, 1);
    std::string small = randomBytes(20'000, 2);
    std::unique_ptr<WebTestNode> holder;
    std::unique_ptr<WebTestNode> searcher;

    TwoNodes() {
        // The files are written before the holder starts, so they are there when it reads its
        // shares.
        shared.write("big song.mp3", big);
        shared.write("small song.mp3", small);
        holder = std::make_unique<WebTestNode>(
            harness, std::map<std::string, std::string>{
                         {"databasepath", shared.path()}, {"extlist", "mp3"}, {"searchmon", "1"}});
        searcher = std::make_unique<WebTestNode>(
            harness, std::map<std::string, std::string>{{"downloadpath", downloads.path()}});
        // This is the node's own port for its peers, not the port of its web interface.
        std::string host = "127.0.0.1:" + std::to_string(holder->node().port);
        searcher->post("/api/v1/hosts/add", Json{{"host", host}}.dump());
        // Both waits are needed before a test searches: without the link the search reaches
        // nobody, and with an unfinished index it could find fewer files. Pumping either node
        // ticks the whole harness, so the other one moves on too.
        searcher->pumpUntil([&] { return searcher->live().network().linkCount() == 1; });
        holder->pumpUntil([&] { return holder->live().shares().fileCount() == 2; });
    }
};

// Follows two files from search to playlist, queue, finished download and cleared tables. The
// steps build on each other: the keys read from the results feed the stream and download commands.
TEST(WebTransferCommands, SearchSortStreamQueueAndDownload) {
    TwoNodes nodes;
    WebTestNode& a = *nodes.searcher;
    WebTestNode& b = *nodes.holder;

    ASSERT_EQ(a.post("/api/v1/search", R"({"text":"song","minSpeed":0})").status, 200);
    ASSERT_TRUE(a.pumpUntil([&] { return a.live().tables().results.rowCount() == 2; }));
    // The holder's monitor saw the search go by.
    EXPECT_EQ(b.get("/api/v1/tables/monitor")["rows"][0]["cells"][0], "song");

    // Sorting by size twice: ascending, then descending.
    ASSERT_EQ(a.post("/api/v1/results/sort", R"({"column":1})").status, 200);
    ASSERT_EQ(a.post("/api/v1/results/sort", R"({"column":1})").status, 200);
    Json results = a.get("/api/v1/tables/results");
    // The second sort on the same column flips the direction to -1, which puts the file of
    // 3,000,000 bytes in row 0 and the one of 20,000 in row 1.
    EXPECT_EQ(results["sort"], Json({{"column", 1}, {"direction", -1}}));
    EXPECT_EQ(results["columns"], Json::array({"File", "Size", "Speed", "Location"}));
    ASSERT_EQ(results["rows"][0]["cells"][0], "big song.mp3");
    // Commands name rows by key, not by position, so these still point to the right files if the
    // order changes.
    uint64_t bigKey = results["rows"][0]["key"].get<uint64_t>();
    uint64_t smallKey = results["rows"][1]["key"].get<uint64_t>();

    // Streaming answers the playlist of the selected rows.
    HttpReply playlist = a.post("/api/v1/results/stream", rows({smallKey}));
    ASSERT_EQ(playlist.status, 200);
    EXPECT_EQ(playlist.header("content-type"), "audio/x-mpegurl");
    std::string location = results["rows"][1]["cells"][3].get<std::string>();
    std::string index = location.substr(location.find(':', location.find(':') + 1) + 1);
    index = index.substr(0, index.find(':'));
    // The address leads to the holder's peer port, and the space in the name has to be escaped as
    // %20.
    EXPECT_EQ(playlist.body, "http://127.0.0.1:" + std::to_string(b.node().port) + "/get/" + index +
                                 "/small%20song.mp3\n");

    // With no download allowed, both wait in the queue; one is taken out of it again.
    ASSERT_EQ(a.post("/api/v1/config", R"({"maxDownloads":0})").status, 200);
    ASSERT_EQ(a.post("/api/v1/results/download", rows({bigKey, smallKey})).status, 200);
    Json queue = a.get("/api/v1/tables/queue");
    ASSERT_EQ(queue["rows"].size(), 2u);
    EXPECT_EQ(queue["rows"][0]["cells"][0], "big song.mp3");
    // The key is read from the queue table, since that is the table this command works on.
    ASSERT_EQ(
        a.post("/api/v1/queue/remove", rows({queue["rows"][0]["key"].get<uint64_t>()})).status,
        200);
    ASSERT_EQ(a.get("/api/v1/tables/queue")["rows"].size(), 1u);
    // Nothing should happen, so there is no condition to wait for; 50 steps give a download that
    // wrongly starts time to show up.
    for (int i = 0; i < 50; ++i) a.pump();
    EXPECT_TRUE(a.get("/api/v1/tables/downloads")["rows"].empty());

    // Allowed again, it runs to the end; the holder lists the upload.
    ASSERT_EQ(a.post("/api/v1/config", R"({"maxDownloads":4})").status, 200);
    ASSERT_TRUE(
        a.pumpUntil([&] { return statusOf(a, "downloads", "small song.mp3", 2) == "Complete"; }));
    // The state says whether a transfer is over and the third cell says how: "Complete" here,
    // "Error" for one cut short, both with the state "finished".
    EXPECT_EQ(rowOf(a, "downloads", "small song.mp3")["state"], "finished");
    EXPECT_EQ(nodes.downloads.read("small song.mp3"), nodes.small);
    // The two sides keep their own records, so the upload's row may need more steps than the
    // download's. The null check covers a row that is not there.
    ASSERT_TRUE(b.pumpUntil([&] {
        Json row = rowOf(b, "uploads", "small song.mp3");
        return !row.is_null() && row["state"] == "finished";
    }));

    // Clear completed, on both sides.
    ASSERT_EQ(a.post("/api/v1/downloads/clear", "{}").status, 200);
    EXPECT_TRUE(a.get("/api/v1/tables/downloads")["rows"].empty());
    ASSERT_EQ(b.post("/api/v1/uploads/clear", "{}").status, 200);
    EXPECT_TRUE(b.get("/api/v1/tables/uploads")["rows"].empty());
}

// Cuts one transfer short twice, first from the holder's side and then from the searcher's, with a
// resume between, and checks that the partial file is still a true beginning of the original.
TEST(WebTransferCommands, KillAbortAndResumeRunningTransfers) {
    TwoNodes nodes;
    WebTestNode& a = *nodes.searcher;
    WebTestNode& b = *nodes.holder;
    ASSERT_EQ(a.post("/api/v1/search", R"({"text":"big"})").status, 200);
    ASSERT_TRUE(a.pumpUntil([&] { return a.live().tables().results.rowCount() == 1; }));
    uint64_t key = a.live().tables().results.rowKey(0);
    ASSERT_EQ(a.post("/api/v1/results/download", rows({key})).status, 200);

    // The holder kills the upload once the download has its headers; the download ends short
    // of its length.
    ASSERT_TRUE(a.pumpUntil([&] {
        Json row = rowOf(a, "downloads", "big song.mp3");
        // The state is already "running" while the third cell still reads "Connecting", so both
        // are checked.
        return !row.is_null() && row["state"] == "running" && row["cells"][2] != "Connecting";
    }));
    ASSERT_EQ(rowOf(b, "uploads", "big song.mp3")["state"], "running");
    // The upload has a row and a key in the holder's own table; the searcher's key for the
    // download would not do here.
    Json upload = rowOf(b, "uploads", "big song.mp3");
    ASSERT_EQ(b.post("/api/v1/uploads/kill", rows({upload["key"].get<uint64_t>()})).status, 200);
    // A missing row counts as not finished, because indexing null gives null, which does not equal
    // the string.
    ASSERT_TRUE(
        a.pumpUntil([&] { return rowOf(a, "downloads", "big song.mp3")["state"] == "finished"; }));
    EXPECT_EQ(statusOf(a, "downloads", "big song.mp3", 2), "Error");
    EXPECT_EQ(rowOf(b, "uploads", "big song.mp3")["state"], "finished");

    // Resume queues it again and it picks up where the partial file ends; then it is aborted.
    uint64_t finished = rowOf(a, "downloads", "big song.mp3")["key"].get<uint64_t>();
    ASSERT_EQ(a.post("/api/v1/downloads/resume", rows({finished})).status, 200);
    ASSERT_TRUE(a.pumpUntil([&] {
        Json row = rowOf(a, "downloads", "big song.mp3");
        return !row.is_null() && row["state"] == "running" && row["cells"][2] != "Connecting";
    }));
    // The resumed transfer has a new key. As rowOf() gives null for two rows of one name, the wait
    // above also shows that the old row is gone.
    uint64_t running = rowOf(a, "downloads", "big song.mp3")["key"].get<uint64_t>();
    EXPECT_NE(running, finished);
    ASSERT_EQ(a.post("/api/v1/downloads/abort", rows({running})).status, 200);
    ASSERT_TRUE(
        a.pumpUntil([&] { return rowOf(a, "downloads", "big song.mp3")["state"] == "finished"; }));
    EXPECT_EQ(statusOf(a, "downloads", "big song.mp3", 2), "Error");
    std::string partial = nodes.downloads.read("big song.mp3");
    // Between 0 and 3,000,000 bytes, both excluded: something arrived, and the abort came before
    // the end.
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), nodes.big.size());
    // The content is random, so a resume at the wrong offset would show up as repeated or skipped
    // bytes; with uniform content such a shift could go unseen.
    EXPECT_EQ(partial, nodes.big.substr(0, partial.size()));
}

// Covers the monitor's own search, settings that read back as written, and bad requests that must
// change nothing. The commands under test go to the holder; the searcher just supplies the search
// it sees.
TEST(WebTransferCommands, TheMonitorsSearchAndTheSettingsOfTheTransferPanes) {
    TwoNodes nodes;
    WebTestNode& a = *nodes.searcher;
    WebTestNode& b = *nodes.holder;
    ASSERT_EQ(a.post("/api/v1/search", R"({"text":"small"})").status, 200);
    ASSERT_TRUE(b.pumpUntil([&] { return b.live().tables().monitor.rowCount() == 1; }));

    // A double click on the monitor: the holder searches for the same text itself.
    EXPECT_TRUE(b.live().searches().currentSearchId().isZero());
    uint64_t seen = b.live().tables().monitor.rowKey(0);
    // The request carries the row's key and no text. The search id was zero before, so a nonzero
    // one shows that the holder began a search itself.
    ASSERT_EQ(b.post("/api/v1/monitor/search", rows({seen})).status, 200);
    EXPECT_FALSE(b.live().searches().currentSearchId().isZero());

    Json change = {{"autoClearDownloads", true}, {"autoClearUploads", true},
                   {"maxDownloads", 2},          {"searchMinimumSpeed", 30},
                   {"searchMonitor", false},     {"searchMonitorCount", 5}};
    ASSERT_EQ(b.post("/api/v1/config", change.dump()).status, 200);
    Json config = b.get("/api/v1/config");
    // Compares just the keys that were sent; other settings in the answer are not looked at.
    for (auto it = change.begin(); it != change.end(); ++it) {
        EXPECT_EQ(config[it.key()], it.value()) << it.key();
    }
    // Switching the monitor off empties it, as the pane's box does.
    EXPECT_TRUE(b.get("/api/v1/tables/monitor")["rows"].empty());

    // In order: a text of one letter, a negative speed, no text at all, column 4 where the four
    // columns are 0 to 3, a number where a boolean belongs, and a key that no download has.
    const std::pair<const char*, const char*> refused[] = {
        {"/api/v1/search", R"({"text":"a"})"},
        {"/api/v1/search", R"({"text":"ab","minSpeed":-1})"},
        {"/api/v1/search", R"({"words":"ab"})"},
        {"/api/v1/results/sort", R"({"column":4})"},
        {"/api/v1/config", R"({"searchMonitor":1})"},
        {"/api/v1/downloads/abort", R"({"rows":[424242]})"},
    };
    // Taken before the bad requests; the same version afterwards shows that neither the searches
    // nor the sort touched the results.
    uint64_t results = b.live().tables().results.version();
    for (const auto& [path, body] : refused) {
        HttpReply reply = b.post(path, body);
        EXPECT_GE(reply.status, 400) << path << body;
        EXPECT_LT(reply.status, 500) << path << body;
    }
    EXPECT_EQ(b.live().tables().results.version(), results);
    // Still the 30 set above, so the -1 of the refused search was not stored.
    EXPECT_EQ(b.get("/api/v1/config")["searchMinimumSpeed"], 30);
}

}  // namespace
}  // namespace skarvion
