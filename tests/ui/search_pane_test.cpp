/*
 * Drives the search pane of a running node as a user would, with a wire peer at the other end. A
 * typed text goes out as a SearchRequest, the peer's reply fills the results table, and the pane's
 * list shows the rows in sort order. From there the tests follow the selection into the download
 * queue or into a playlist for the desktop. A reply carries the id of its request, so a test must
 * receive the request before it can answer. Settings are read from the ini file after the node has
 * stopped, and some tests start a node on stored ones.
 */
#include "ui/panes/search_pane.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "node/node.h"
#include "overlay/payloads.h"
#include "overlay/wire_fixtures.h"
#include "search/search.h"
#include "support/loopback.h"
#include "support/node_harness.h"
#include "support/scoped_tmpdir.h"
#include "support/wire_peer.h"
#include "ui/panes/main_window.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

// One file the peer offers. The index comes back as the third part of the result's location and in
// the address a playlist names; the size fills the Size column.
struct Found {
    int32_t index;
    uint32_t size;
    std::string name;
};

// Picks one cell out of each row, from top to bottom. A row with too few cells makes at() throw,
// so the test fails instead of reading past the end.
std::vector<std::string> column(const std::vector<std::vector<std::string>>& rows, size_t c) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.at(c));
    return out;
}

// Looks for the whole line, with a line break before and after it, so that "srlv_sc=1" does not
// match "srlv_sc=12".
bool iniHas(const TestNode& n, const std::string& line) {
    return n.profile.read("Skarvion.ini").find("\n" + line + "\n") != std::string::npos;
}

// A node with its window, joined by one peer that stands for the network: it sees the
// SearchRequests the pane sends and answers them.
class SearchPaneTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer->handshake(harness)); }

    ui::MemoryDialog& pane() { return n.dialog(SearchPane::kResource); }
    RowTable& results() { return n.node->resultsTable(); }
    // What the user sees in the results list.
    const std::vector<std::vector<std::string>>& shown() {
        return pane().listView(SearchPane::kResults)->rows();
    }
    // The id is zero until the first search has been sent, and each new search replaces it, so
    // comparing ids shows whether one was started.
    const MessageId& currentSearch() { return n.node->searches().currentSearchId(); }

    // The next SearchRequest to reach the peer.
    std::optional<Message> nextRequest() { return peer->receive(harness, kSearchRequest); }

    // The peer answers the request with these hits from 127.0.0.1 at a port nobody serves;
    // returns when the rows are in.
    void answer(const Message& request, const std::vector<Found>& hits, int32_t speed = 28) {
        SearchReplyRecord record;
        record.address = test::ipv4(127, 0, 0, 1);
        record.port = servingPort;
        record.speed = speed;
        // The bytes run from 0xA0 to 0xAF and appear in hex at the end of each location, where
        // location() expects them.
        for (int i = 0; i < 16; ++i) record.clientId.bytes[static_cast<size_t>(i)] = 0xA0 + i;
        for (const Found& hit : hits) addHit(record.hits, hit.index, hit.name, {}, hit.size);
        Message reply = makeMessage(kSearchReply, encodeSearchReply(record));
        reply.id = request.id;
        // One hop is enough, as the peer is linked directly to the node.
        reply.ttl = 1;
        // The target is worked out before the reply is sent, on top of the rows already there:
        // with one row in the table and two hits it is 3. A hit that adds no row would keep the
        // wait from succeeding.
        const int expected = results().rowCount() + static_cast<int>(hits.size());
        peer->send(reply);
        // The peer is stepped inside the condition, so that node and peer advance in turn until
        // the rows are in.
        ASSERT_TRUE(harness.tickUntil([&] {
            peer->step();
            return results().rowCount() == expected;
        }));
    }

    // Searches for `text` as a user does and answers with three files.
    void searchAndAnswerThree() {
        pane().type(SearchPane::kSearchEdit, "tune");
        pane().pressEnter(SearchPane::kSearchEdit);
        auto request = nextRequest();
        ASSERT_TRUE(request);
        // The values tell the sort rules apart. As text the sizes would run 10, 100, 9, as numbers
        // they run 9, 10, 100; and if case counted, "C.mp3" would come before "a.mp3".
        answer(*request, {{7, 100, "a.mp3"}, {12, 9, "b.mp3"}, {9, 10, "C.mp3"}});
    }

    std::string location(int index) const {
        return "127.0.0.1:" + std::to_string(servingPort) + ":" + std::to_string(index) +
               ":A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";
    }

    // Declared before the harness, so the directory is there before the node starts and is removed
    // only after the node is gone. The streaming test reads the playlist from it.
    test::ScopedTmpDir tmp;
    NodeHarness harness;
    const uint16_t servingPort = test::freeLoopbackPort();
    TestNode& n = harness.add();
    // Held by pointer because a test that starts the node again needs a new peer for the new run.
    // It comes after n, whose port it connects to.
    std::unique_ptr<test::WirePeer> peer = std::make_unique<test::WirePeer>(n.port);
};

TEST_F(SearchPaneTest, SearchIsEnabledOnlyWhenThereIsSomethingNewToSend) {
    ui::MemoryDialog& p = pane();
    EXPECT_EQ(p.text(SearchPane::kMinimumSpeed), "0");
    EXPECT_FALSE(p.enabled(SearchPane::kSearch)) << "disabled at the start";
    p.pressEnter(SearchPane::kSearchEdit);
    // Enter on the empty edit started no search, as the id is still zero.
    EXPECT_TRUE(currentSearch().isZero());

    p.type(SearchPane::kSearchEdit, "abc");
    EXPECT_TRUE(p.enabled(SearchPane::kSearch));
    p.type(SearchPane::kSearchEdit, "");
    EXPECT_FALSE(p.enabled(SearchPane::kSearch));

    // Enter in the edit searches.
    p.type(SearchPane::kSearchEdit, "tune");
    p.pressEnter(SearchPane::kSearchEdit);
    auto first = nextRequest();
    ASSERT_TRUE(first);
    // The id on the wire is the one the node keeps as its current search.
    EXPECT_EQ(first->id, currentSearch());
    EXPECT_EQ(first->ttl, 8);
    EXPECT_EQ(first->hops, 0);
    SearchRequestRecord asked = decodeSearchRequest(*first->payload);
    EXPECT_EQ(asked.text, "tune");
    EXPECT_EQ(asked.minSpeed, 0);
    EXPECT_FALSE(p.enabled(SearchPane::kSearch));
    // The same search is not sent again without a change.
    p.pressEnter(SearchPane::kSearchEdit);
    // A second search would have brought a new id.
    EXPECT_EQ(currentSearch(), first->id);

    // A speed that is not a number does nothing; a number is stored and enables "Search".
    p.type(SearchPane::kMinimumSpeed, "fast");
    EXPECT_FALSE(p.enabled(SearchPane::kSearch));
    p.type(SearchPane::kMinimumSpeed, "56");
    EXPECT_TRUE(p.enabled(SearchPane::kSearch));
    // The text is still "tune": the changed speed alone is enough for a new search with an id of
    // its own.
    p.click(SearchPane::kSearch);
    auto second = nextRequest();
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(decodeSearchRequest(*second->payload).minSpeed, 56);
    // A result has to be in the table, or the clearing below would prove nothing.
    answer(*second, {{1, 5, "tune.mp3"}});

    // One character clears the results and disables "Search" but sends nothing.
    p.type(SearchPane::kSearchEdit, "t");
    p.pressEnter(SearchPane::kSearchEdit);
    EXPECT_EQ(results().rowCount(), 0);
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(p.enabled(SearchPane::kSearch));
    // The id is still that of the second search, so the single character did not start a third.
    EXPECT_EQ(currentSearch(), second->id);

    // The edit takes 510 characters, the request carries 255 of them.
    p.type(SearchPane::kSearchEdit, std::string(600, 'k'));
    EXPECT_EQ(p.text(SearchPane::kSearchEdit).size(), 510u);
    p.pressEnter(SearchPane::kSearchEdit);
    auto third = nextRequest();
    ASSERT_TRUE(third);
    EXPECT_EQ(decodeSearchRequest(*third->payload).text, std::string(255, 'k'));

    n.stop();
    // 56 was the last number typed; "fast" left nothing behind in the settings.
    EXPECT_TRUE(iniHas(n, "srch_minspeed=56"));
}

TEST_F(SearchPaneTest, ColumnClicksSortTheResultsAndTheOrderIsKeptForTheNextRun) {
    searchAndAnswerThree();
    // File ascending at first, without regard to case.
    EXPECT_EQ(column(shown(), 0), (std::vector<std::string>{"a.mp3", "b.mp3", "C.mp3"}));
    // The cells of a row are file, size, speed and location, with 28 being the speed that answer()
    // sends by default.
    EXPECT_EQ(shown()[0], (std::vector<std::string>{"a.mp3", "100", "28", location(7)}));

    struct Click {
        int column;
        std::vector<std::string> names;
    };
    // The clicks act in turn on the same table, and the direction depends on the click before: a
    // column clicked twice running turns to descending, a change of column starts ascending again.
    // Adding or moving an entry therefore changes what the later ones must expect. The last two
    // leave the order at size, descending, which is what the settings are checked for below.
    const Click clicks[] = {
        {Search::kSizeColumn, {"b.mp3", "C.mp3", "a.mp3"}},      // 9, 10, 100: as numbers
        {Search::kSizeColumn, {"a.mp3", "C.mp3", "b.mp3"}},      // the same again: descending
        {Search::kFileColumn, {"a.mp3", "b.mp3", "C.mp3"}},      // another column: ascending
        {Search::kLocationColumn, {"b.mp3", "a.mp3", "C.mp3"}},  // :12: :7: :9: as text
        {Search::kSizeColumn, {"b.mp3", "C.mp3", "a.mp3"}},
        {Search::kSizeColumn, {"a.mp3", "C.mp3", "b.mp3"}},
    };
    for (const Click& click : clicks) {
        pane().clickColumn(SearchPane::kResults, click.column);
        EXPECT_EQ(column(shown(), 0), click.names) << "column " << click.column;
    }

    n.stop();
    // The first setting holds the column, 1 being the size, and the second the direction, -1 being
    // descending.
    EXPECT_TRUE(iniHas(n, "srlv_sc=1"));
    EXPECT_TRUE(iniHas(n, "srlv_sm=-1"));

    // The next run sorts by size, descending, and new results go where that order puts them.
    harness.start(n);
    // The old peer was connected to the run that has ended, so a new one joins at the port of the
    // new run.
    peer = std::make_unique<test::WirePeer>(n.port);
    ASSERT_TRUE(peer->handshake(harness));
    searchAndAnswerThree();
    // No column was clicked in this run: the order 100, 10, 9 comes from the stored settings
    // alone.
    EXPECT_EQ(column(shown(), 1), (std::vector<std::string>{"100", "10", "9"}));
}

TEST(SearchPaneRestored, TheStoredSortStateOrdersNewResults) {
    struct Case {
        // Both values are text because they go into the settings as they stand, which also lets a
        // case store values outside the valid range.
        const char* column;
        const char* direction;
        std::vector<std::string> names;
    };
    // Indices 7, 12 and 9 sort as text by location; sizes 100, 9 and 10 as numbers.
    const Case cases[] = {
        {"3", "1", {"b.mp3", "a.mp3", "C.mp3"}},
        {"0", "-1", {"C.mp3", "b.mp3", "a.mp3"}},
        {"1", "1", {"b.mp3", "C.mp3", "a.mp3"}},
        {"9", "5", {"a.mp3", "b.mp3", "C.mp3"}},  // nonsense: the names, ascending
    };
    // The sort state has to be in the settings when the node starts, so each case gets a harness
    // and a node of its own.
    for (const Case& c : cases) {
        NodeHarness harness;
        TestNode& n = harness.add({{"srlv_sc", c.column}, {"srlv_sm", c.direction}});
        test::WirePeer peer(n.port);
        ASSERT_TRUE(peer.handshake(harness));
        ui::MemoryDialog& pane = n.dialog(SearchPane::kResource);
        pane.type(SearchPane::kSearchEdit, "tune");
        pane.click(SearchPane::kSearch);
        auto request = peer.receive(harness, kSearchRequest);
        ASSERT_TRUE(request);
        SearchReplyRecord record;
        record.address = test::ipv4(127, 0, 0, 1);
        // The three hits share address and port, so their locations first differ at the index, and
        // in text order 12 comes before 7 and 7 before 9.
        record.port = 1;
        const Found hits[] = {{7, 100, "a.mp3"}, {12, 9, "b.mp3"}, {9, 10, "C.mp3"}};
        for (const Found& hit : hits) addHit(record.hits, hit.index, hit.name, {}, hit.size);
        Message reply = makeMessage(kSearchReply, encodeSearchReply(record));
        reply.id = request->id;
        reply.ttl = 1;
        peer.send(reply);
        ASSERT_TRUE(harness.tickUntil([&] {
            peer.step();
            return n.node->resultsTable().rowCount() == 3;
        }));
        EXPECT_EQ(column(pane.listView(SearchPane::kResults)->rows(), 0), c.names)
            << "srlv_sc=" << c.column << " srlv_sm=" << c.direction;
    }
}

TEST_F(SearchPaneTest, DownloadingQueuesTheSelectionInTableOrderAndShowsTheDownloads) {
    searchAndAnswerThree();
    pane().clickColumn(SearchPane::kResults, Search::kSizeColumn);  // b, C, a
    MainWindow& window = n.window->mainWindow();
    // Starting from the search pane makes the later switch to the downloads visible.
    window.showPane(MainWindow::kSearchPane);
    RowTable& queue = n.node->queueTable();

    // Nothing selected: nothing queued, and the pane stays.
    pane().click(SearchPane::kDownloadSelected);
    EXPECT_EQ(queue.rowCount(), 0);
    EXPECT_EQ(window.shownPane(), MainWindow::kSearchPane);

    // The rows are selected out of order on purpose: the queue must follow the table, so row 0,
    // "b.mp3" with index 12, comes first although row 2 was named first.
    pane().selectRows(SearchPane::kResults, {2, 0, 1});
    pane().click(SearchPane::kDownloadSelected);
    ASSERT_EQ(queue.rowCount(), 3);
    const char* names[] = {"b.mp3", "C.mp3", "a.mp3"};
    const char* sizes[] = {"9", "10", "100"};
    const int indices[] = {12, 9, 7};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(queue.cell(r, 0), names[r]);
        EXPECT_EQ(queue.cell(r, 1), sizes[r]);
        // A queue row keeps file, size and location; the speed of the result is not among these,
        // so the location moves from column 3 to column 2.
        EXPECT_EQ(queue.cell(r, 2), location(indices[r]));
    }
    EXPECT_EQ(window.shownPane(), MainWindow::kDownloadsPane);
    EXPECT_TRUE(n.dialog(105).visible());
    EXPECT_FALSE(pane().visible());
    EXPECT_EQ(results().rowCount(), 3) << "the results stay";

    // A double click queues the selection too, the same result again if so chosen.
    n.dialog(MainWindow::kResource).chooseListEntry(MainWindow::kPaneList, 3);
    pane().selectRows(SearchPane::kResults, {2});
    pane().doubleClick(SearchPane::kResults);
    // "a.mp3" is in the queue already, so a fourth row shows that duplicates are not merged.
    ASSERT_EQ(queue.rowCount(), 4);
    EXPECT_EQ(queue.cell(3, 0), "a.mp3");
    EXPECT_EQ(window.shownPane(), MainWindow::kDownloadsPane);

    n.stop();
    // The stored number is the pane's position in the list counted from 0, and the downloads come
    // third.
    EXPECT_TRUE(iniHas(n, "SelectedWnd=2"));
}

TEST_F(SearchPaneTest, StreamingHandsThePlaylistToTheDesktopOnlyWhenALineWasWritten) {
    pane().type(SearchPane::kSearchEdit, "song");
    pane().pressEnter(SearchPane::kSearchEdit);
    auto request = nextRequest();
    ASSERT_TRUE(request);
    // Sorted by name, "song.mp3" is row 0 and the name with the line break row 1; the steps below
    // rely on that.
    answer(*request, {{12, 4000, "song.mp3"}, {3, 10, "two\nlines.mp3"}});
    ASSERT_EQ(shown()[1][0], "two\nlines.mp3");
    const std::string playlist = tmp.dir().file("skarvion.m3u");

    // Nothing selected: an empty playlist, not opened.
    pane().click(SearchPane::kStreamSelected);
    EXPECT_EQ(tmp.dir().read("skarvion.m3u"), "");
    // access() returns 0 only if the file exists, so the playlist is written even when nothing is
    // selected.
    EXPECT_EQ(::access(playlist.c_str(), F_OK), 0);
    EXPECT_TRUE(n.toolkit.opened.empty());

    // A name that would add a line of its own, and a location that names no port: nothing
    // to play.
    results().setCell(0, Search::kLocationColumn, "127.0.0.1");
    pane().selectRows(SearchPane::kResults, {0, 1});
    pane().click(SearchPane::kStreamSelected);
    EXPECT_EQ(tmp.dir().read("skarvion.m3u"), "");
    EXPECT_TRUE(n.toolkit.opened.empty());

    results().setCell(0, Search::kLocationColumn, location(12));
    // Both rows are still selected, but only row 0 yields a line now that its location is whole
    // again. That one line is enough for the playlist to be opened.
    pane().click(SearchPane::kStreamSelected);
    EXPECT_EQ(tmp.dir().read("skarvion.m3u"),
              "http://127.0.0.1:" + std::to_string(servingPort) + "/get/12/song.mp3\n");
    // The list holds the path once: the two earlier clicks, which wrote no line, opened nothing.
    EXPECT_EQ(n.toolkit.opened, (std::vector<std::string>{playlist}));
}

TEST(SearchPaneTemplate, ControlsLieInsideThePaneWithoutOverlapping) {
    NodeHarness harness;
    TestNode& n = harness.add();
    for (int resource : {104, 107}) {
        const ui::DialogTemplate& t = n.dialog(resource).dialogTemplate();
        EXPECT_EQ(t.width, 272);
        for (size_t i = 0; i < t.controls.size(); ++i) {
            const ui::Place& a = t.controls[i].place;
            // A control may touch the right or lower edge but not pass it: at a width of 272, one
            // at x 200 may be at most 72 wide.
            EXPECT_LE(a.x + a.width, t.width) << resource << ": " << t.controls[i].text;
            EXPECT_LE(a.y + a.height, t.height) << resource << ": " << t.controls[i].text;
            // Starting at i + 1 compares each pair once and no control with itself.
            for (size_t j = i + 1; j < t.controls.size(); ++j) {
                const ui::Place& b = t.controls[j].place;
                // Two controls are apart if one ends at or before the start of the other, across
                // or down. Touching edges are allowed: one from x 10 with width 50 ends at 60,
                // where the next may begin.
                bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x ||
                             a.y + a.height <= b.y || b.y + b.height <= a.y;
                EXPECT_TRUE(apart)
                    << resource << ": " << t.controls[i].id << " and " << t.controls[j].id;
            }
        }
    }
}

}  // namespace
}  // namespace skarvion
