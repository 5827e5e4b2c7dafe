// Searching and downloading as a user does it: nodes in one process on loopback, driven
// through their panes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/message_id.h"
#include "node/node.h"
#include "overlay/peer_network.h"
#include "search/search.h"
#include "share/share_index.h"
#include "support/node_harness.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir.h"
#include "ui/panes/main_window.h"
#include "ui/panes/network_pane.h"
#include "ui/panes/search_pane.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TempDir;
using test::TestNode;

// Repeatable filler from a linear congruential generator, so a block that is lost, doubled or
// misplaced shows up in the comparison. Each byte comes from bits 16 to 23 of the state, because
// the low bits of such a generator repeat after very few steps. With seed 1 the first state is
// 1103527590, which shifted right by 16 is 16838, and its low byte is 0xC6.
std::string bytesOf(size_t size, uint32_t seed) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        content[i] = static_cast<char>(seed >> 16);
    }
    return content;
}

// The same text serves as the address to dial, as the start of a result's location and as the host
// part of a playlist URL.
std::string loopback(const TestNode& n) {
    return "127.0.0.1:" + std::to_string(n.port);
}

// Dials `to` from `from`'s network pane, as a user types the address and presses "Add".
void addHost(TestNode& from, const TestNode& to) {
    ui::MemoryDialog& pane = from.dialog(NetworkPane::kResource);
    pane.type(NetworkPane::kHostEdit, loopback(to));
    pane.click(NetworkPane::kAdd);
}

// Copies one column from top to bottom, so a single comparison covers the texts, their order and
// the row count.
std::vector<std::string> column(const RowTable& table, int c) {
    std::vector<std::string> texts;
    for (int r = 0; r < table.rowCount(); ++r) texts.push_back(table.cell(r, c));
    return texts;
}

// The nodes form a chain, A to B to C, and A never dials C. A hit from C therefore shows that B
// passed the search on and brought the answer back.
TEST(SearchAndDownload, ASearchOnTheFirstOfThreeNodesFindsAndFetchesFilesFromTheOtherTwo) {
    TempDir bShares, cShares, aDownloads;
    // Large enough to take many ticks and fill the send ring over and over.
    const std::string one = bytesOf(300000, 1);
    const std::string two = bytesOf(70001, 2);
    bShares.write("tune one.mp3", one);
    bShares.write("notes.mp3", "not asked for");
    cShares.write("albums/tune-two.mp3", two);
    cShares.write("tune three.txt", "not a shared extension");

    NodeHarness harness;
    TestNode& c = harness.add({{"databasepath", cShares.path()}});
    TestNode& b = harness.add({{"databasepath", bShares.path()}});
    TestNode& a = harness.add({{"downloadpath", aDownloads.path()}});
    addHost(b, c);
    addHost(a, b);
    // Links and share scans must both be finished before the search goes out, since a node answers
    // from what it has indexed by then. B counts two files because notes.mp3 is shared as well; C
    // counts one because the .txt file is left out.
    ASSERT_TRUE(harness.tickUntil([&] {
        return a.node->network().linkCount() == 1 && b.node->network().linkCount() == 2 &&
               c.node->network().linkCount() == 1 && b.node->shares().fileCount() == 2 &&
               c.node->shares().fileCount() == 1;
    }));

    // A types the search and presses Enter; B answers, and C's answer comes back through B.
    ui::MemoryDialog& search = a.dialog(SearchPane::kResource);
    a.window->mainWindow().showPane(MainWindow::kSearchPane);
    search.type(SearchPane::kSearchEdit, "tune");
    search.pressEnter(SearchPane::kSearchEdit);
    RowTable& results = a.node->resultsTable();
    // Two rows, not three: notes.mp3 is shared but does not match "tune".
    ASSERT_TRUE(harness.tickUntil([&] { return results.rowCount() == 2; }));
    // Sorted by name; each row says where its file lives.
    EXPECT_EQ(column(results, Search::kFileColumn),
              (std::vector<std::string>{"tune one.mp3", "tune-two.mp3"}));
    EXPECT_EQ(column(results, Search::kSizeColumn), (std::vector<std::string>{"300000", "70001"}));
    EXPECT_EQ(column(results, Search::kSpeedColumn), (std::vector<std::string>{"28", "28"}));
    // The colon after the port belongs to the check: without it, port 4000 would also match a
    // location on port 40001.
    EXPECT_TRUE(results.cell(0, Search::kLocationColumn).starts_with(loopback(b) + ":"));
    EXPECT_TRUE(results.cell(1, Search::kLocationColumn).starts_with(loopback(c) + ":"));
    EXPECT_TRUE(
        results.cell(1, Search::kLocationColumn).ends_with(":" + idToHex(c.node->clientId())));

    // Both rows are chosen at once, so one click has to start two downloads from two different
    // nodes.
    search.selectRows(SearchPane::kResults, {0, 1});
    search.click(SearchPane::kDownloadSelected);
    EXPECT_EQ(a.window->mainWindow().shownPane(), MainWindow::kDownloadsPane);
    RowTable& downloads = a.node->downloadsTable();
    // Waits for both rows together, as either transfer may finish first.
    ASSERT_TRUE(harness.tickUntil([&] {
        return downloads.rowCount() == 2 && downloads.cell(0, 2) == "Complete" &&
               downloads.cell(1, 2) == "Complete";
    }));
    EXPECT_EQ(a.node->queueTable().rowCount(), 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of thousands of raw
    // bytes, as EXPECT_EQ would.
    EXPECT_TRUE(aDownloads.read("tune one.mp3") == one);
    EXPECT_TRUE(aDownloads.read("tune-two.mp3") == two);
    // One upload on each node shows that each file came from its own holder.
    EXPECT_EQ(b.node->uploadsTable().rowCount(), 1);
    EXPECT_EQ(c.node->uploadsTable().rowCount(), 1);
}

TEST(SearchAndDownload, WithoutAWindowStreamingWritesThePlaylistAndAnswersWhereItIs) {
    // The playlist path expected below lies in this directory. Being declared first, it is set up
    // before any node runs and is destroyed after the harness.
    test::ScopedTmpDir tmp;
    TempDir shares;
    shares.write("live set.mp3", "x");
    NodeHarness harness;
    TestNode& b = harness.add({{"databasepath", shares.path()}});
    TestNode& a = harness.prepare();
    // Has to be set between prepare() and start(), so that it is already in place when the node
    // starts.
    a.headless = true;
    harness.start(a);
    a.node->addHost(loopback(b));
    ASSERT_TRUE(harness.tickUntil(
        [&] { return a.node->network().linkCount() == 1 && b.node->shares().fileCount() == 1; }));
    // With no pane to type into, the test calls the node itself and checks the returned status, so
    // a search that was not sent fails here and not in the wait below.
    ASSERT_EQ(a.node->search("live"), SearchCommands::SearchStart::Sent);
    RowTable& results = a.node->resultsTable();
    ASSERT_TRUE(harness.tickUntil([&] { return results.rowCount() == 1; }));

    // Nothing chosen: an empty playlist, and where it is.
    const std::string path = tmp.dir().file("skarvion.m3u");
    // An empty selection is no failure: the file is still written, with zero lines.
    SearchCommands::Playlist none = a.node->streamSelectedResults();
    EXPECT_TRUE(none.written);
    EXPECT_EQ(none.lines, 0);
    EXPECT_EQ(none.path, path);

    // What a remote front end chose, as the window's selection would.
    results.setSelected(0, true);
    SearchCommands::Playlist playlist = a.node->streamSelectedResults();
    EXPECT_TRUE(playlist.written);
    EXPECT_EQ(playlist.lines, 1);
    EXPECT_EQ(playlist.path, path);
    // The space in the file name has to be escaped as %20, or the line would not be a valid URL.
    EXPECT_EQ(tmp.dir().read("skarvion.m3u"), "http://" + loopback(b) + "/get/0/live%20set.mp3\n");
}

}  // namespace
}  // namespace skarvion
