/*
 * Checks the list of searches passing through a running node. A peer on the wire sends
 * SearchRequests, and the tests read from the pane's list which texts are shown, in which order
 * and how many. The settings handed to the fixture decide how the monitor starts, and what the
 * user changed is looked up in the ini file once the node has stopped. A double click leads on to
 * the search pane, and the same peer then receives the search it starts.
 */
#include "ui/panes/monitor_pane.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "node/node.h"
#include "overlay/payloads.h"
#include "overlay/wire_fixtures.h"
#include "search/search.h"
#include "support/node_harness.h"
#include "support/wire_peer.h"
#include "ui/panes/main_window.h"
#include "ui/panes/search_pane.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

// The line breaks on both sides make only a whole line match: "searchmon_num=2" is not found in
// "searchmon_num=20". The first line of the file has no break before it and would not be found.
bool iniHas(const TestNode& n, const std::string& line) {
    return n.profile.read("Skarvion.ini").find("\n" + line + "\n") != std::string::npos;
}

// A node with its window and one peer whose SearchRequests pass through it.
class MonitorPaneTest : public ::testing::Test {
protected:
    explicit MonitorPaneTest(std::map<std::string, std::string> settings = {{"searchmon", "1"},
                                                                            {"searchmon_num", "3"}})
        : n(harness.add(std::move(settings))), peer(n.port) {}

    // A failed handshake here is fatal, so the test body does not run without a connected peer.
    void SetUp() override { ASSERT_TRUE(peer.handshake(harness)); }

    ui::MemoryDialog& pane() { return n.dialog(MonitorPane::kResource); }
    RowTable& monitor() { return n.node->monitorTable(); }
    std::vector<std::string> shown() {
        std::vector<std::string> texts;
        for (const auto& row : pane().listView(MonitorPane::kSearches)->rows())
            texts.push_back(row.at(0));
        return texts;
    }

    // The peer searches for `text`; returns once the node has handled the request, which it
    // has when the answer to a Ping sent after it is back.
    void passSearch(const std::string& text) {
        SearchRequestRecord record;
        record.text = text;
        Message request = makeMessage(kSearchRequest, encodeSearchRequest(record));
        // Counting up before each message gives each an id of its own: the first search takes 1,
        // its Ping 2, the second search 3.
        request.id = test::idOf(++sent, 0x5A);
        request.ttl = 3;
        peer.send(request);
        peer.send(test::messageOf(kPing, test::idOf(++sent, 0x6B), 1, 0));
        ASSERT_TRUE(peer.receive(harness, kPingReply));
    }

    // The order of these members matters: the harness must exist before it can add the node, and
    // the peer needs the node's port.
    NodeHarness harness;
    TestNode& n;
    test::WirePeer peer;
    uint8_t sent = 0;
};

TEST_F(MonitorPaneTest, ShowsPassingSearchesNewestFirstUpToTheCount) {
    EXPECT_TRUE(pane().checked(MonitorPane::kEnabled));
    EXPECT_EQ(pane().text(MonitorPane::kCount), "3");

    for (const char* text : {"one", "two", "three", "four"}) passSearch(text);
    EXPECT_EQ(shown(), (std::vector<std::string>{"four", "three", "two"}));

    // A new count waits for the next search; a text that is no number changes nothing.
    pane().type(MonitorPane::kCount, "2");
    pane().type(MonitorPane::kCount, "many");
    EXPECT_EQ(shown().size(), 3u);
    // The new search goes in before the list is cut to two, so "three" and "two" both drop out at
    // once.
    passSearch("five");
    EXPECT_EQ(shown(), (std::vector<std::string>{"five", "four"}));

    // Switching off empties the list and shows nothing more; on again, it fills anew.
    pane().click(MonitorPane::kEnabled);
    EXPECT_TRUE(shown().empty());
    passSearch("six");
    EXPECT_TRUE(shown().empty());
    pane().click(MonitorPane::kEnabled);
    passSearch("seven");
    // "six" passed while the monitor was off and is not made up for later.
    EXPECT_EQ(shown(), (std::vector<std::string>{"seven"}));
    pane().click(MonitorPane::kEnabled);

    // The third click left the monitor off, so the stored 0 differs from the 1 the node started
    // with.
    n.stop();
    EXPECT_TRUE(iniHas(n, "searchmon=0"));
    EXPECT_TRUE(iniHas(n, "searchmon_num=2"));
}

TEST_F(MonitorPaneTest, ADoubleClickSearchesForTheSelectedTextFromTheSearchPane) {
    passSearch("first song");
    passSearch("second song");
    MainWindow& window = n.window->mainWindow();
    RowTable& results = n.node->resultsTable();
    // This row gives the search something to clear; the count of 0 below shows that it did.
    results.insertRow(0, "an old result");

    // Nothing selected: nothing happens.
    pane().doubleClick(MonitorPane::kSearches);
    EXPECT_TRUE(n.node->searches().currentSearchId().isZero());
    EXPECT_EQ(window.shownPane(), MainWindow::kNetworkPane);
    EXPECT_EQ(results.rowCount(), 1);

    // The newest search is on top, so row 1 holds the older "first song".
    pane().selectRows(MonitorPane::kSearches, {1});
    pane().doubleClick(MonitorPane::kSearches);
    ui::MemoryDialog& search = n.dialog(SearchPane::kResource);
    EXPECT_EQ(search.text(SearchPane::kSearchEdit), "first song");
    EXPECT_FALSE(search.enabled(SearchPane::kSearch));
    EXPECT_EQ(results.rowCount(), 0);
    EXPECT_EQ(window.shownPane(), MainWindow::kSearchPane);
    EXPECT_TRUE(search.visible());

    auto request = peer.receive(harness, kSearchRequest);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, n.node->searches().currentSearchId());
    EXPECT_EQ(request->hops, 0);
    EXPECT_EQ(decodeSearchRequest(*request->payload).text, "first song");
}

class MonitorPaneOff : public MonitorPaneTest {
protected:
    // The empty map takes the place of the default argument, so the node starts without any
    // monitor settings.
    MonitorPaneOff() : MonitorPaneTest({}) {}
};

TEST_F(MonitorPaneOff, OffByDefaultKeepingThirtyTwo) {
    EXPECT_FALSE(pane().checked(MonitorPane::kEnabled));
    EXPECT_EQ(pane().text(MonitorPane::kCount), "32");
    // passSearch returns only after the request was handled, so an empty list means "not shown"
    // and not "not yet".
    passSearch("unseen");
    EXPECT_TRUE(shown().empty());
    pane().click(MonitorPane::kEnabled);
    passSearch("seen");
    EXPECT_EQ(shown(), (std::vector<std::string>{"seen"}));
    n.stop();
    EXPECT_TRUE(iniHas(n, "searchmon=1"));
}

}  // namespace
}  // namespace skarvion
