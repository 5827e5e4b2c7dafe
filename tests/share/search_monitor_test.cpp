/*
 * Checks the table of recent search texts that SearchMonitor keeps, and the settings that govern
 * it. The first three tests drive a monitor directly over a local RowTable and RuntimeSettings.
 * The last builds one over a running node's own table and settings and sends searches over the
 * wire, so the rows there come from the node's handler and not from record. Each negative check
 * there must wait until the node has dealt with the search, or an empty table would prove nothing.
 */
#include "share/search_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/node.h"
#include "core/row_table.h"
#include "core/runtime_settings.h"
#include "overlay/payloads.h"
#include "support/node_harness.h"
#include "support/wire_peer.h"

namespace skarvion {
namespace {

// Reads column 0 from the top row down, so the result lists the newest text first.
std::vector<std::string> texts(const RowTable& table) {
    std::vector<std::string> out;
    for (int row = 0; row < table.rowCount(); ++row) out.push_back(table.cell(row, 0));
    return out;
}

TEST(SearchMonitor, NewestOnTopTrimmedToTheCount) {
    struct Case {
        const char* name;
        bool enabled;
        int32_t keep;
        std::vector<std::string> arriving;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"keeps the last three", true, 3, {"a1", "b2", "c3", "d4"}, {"d4", "c3", "b2"}},
        {"fewer than the count", true, 32, {"a1", "b2"}, {"b2", "a1"}},
        {"off", false, 32, {"a1", "b2"}, {}},
        {"a count of 0", true, 0, {"a1"}, {}},
        {"a negative count", true, -1, {"a1"}, {}},
        {"empty texts are not shown", true, 3, {"", "a1", ""}, {"a1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowTable table;
        RuntimeSettings runtime;
        runtime.searchMonitor = c.enabled;
        runtime.searchMonitorCount = c.keep;
        // The table and settings are new for each case, so no rows carry over from the one before.
        SearchMonitor monitor(table, runtime);
        for (const std::string& text : c.arriving) monitor.record(text);
        EXPECT_EQ(texts(table), c.shown);
    }
}

TEST(SearchMonitor, ANewCountTrimsWithTheNextTextAndSwitchingOffClears) {
    RowTable table;
    RuntimeSettings runtime;
    SearchMonitor monitor(table, runtime);
    EXPECT_FALSE(monitor.enabled());
    EXPECT_EQ(monitor.count(), 32);
    monitor.setEnabled(true);
    EXPECT_TRUE(runtime.searchMonitor) << "the SearchRequest handler reads the same value";
    // With the default count of 32, text8 to text39 remain and the first eight have been pushed
    // out.
    for (int i = 0; i < 40; ++i) monitor.record("text" + std::to_string(i));
    ASSERT_EQ(table.rowCount(), 32);

    monitor.setCount(5);
    EXPECT_EQ(runtime.searchMonitorCount, 5);
    EXPECT_EQ(table.rowCount(), 32) << "not trimmed at once";
    monitor.record("newest");
    EXPECT_EQ(texts(table),
              (std::vector<std::string>{"newest", "text39", "text38", "text37", "text36"}));

    monitor.setCount(0);
    monitor.record("ignored");
    EXPECT_EQ(table.rowCount(), 5) << "a count of 0 stops new rows and keeps the old ones";

    monitor.setEnabled(false);
    EXPECT_FALSE(runtime.searchMonitor);
    EXPECT_EQ(table.rowCount(), 0);
    // The count goes back above 0 so that being switched off is the only thing left to keep the
    // next text out.
    monitor.setCount(5);
    monitor.record("while off");
    EXPECT_EQ(table.rowCount(), 0);
}

TEST(SearchMonitor, TheDoubleClickTakesTheFirstSelectedText) {
    RowTable table;
    RuntimeSettings runtime;
    SearchMonitor monitor(table, runtime);
    table.insertRow(0, "first");
    table.insertRow(1, std::string(600, 'm'));
    table.insertRow(2, "third");
    EXPECT_FALSE(monitor.selectedText());
    table.setSelected(2, true);
    EXPECT_EQ(monitor.selectedText(), "third");
    // Row 1 is selected after row 2 yet wins: the first selected row from the top counts, not the
    // order of selection. Its 600 characters come back cut to 511.
    table.setSelected(1, true);
    EXPECT_EQ(monitor.selectedText(), std::string(511, 'm'));
}

// The node's SearchRequest handler and the monitor's commands share the values and the table.
TEST(SearchMonitor, CommandsGovernWhatTheHandlerShows) {
    test::NodeHarness harness;
    test::TestNode& n = harness.add();
    SearchMonitor monitor(n.node->tables().monitor, n.node->runtime());
    test::WirePeer peer(n.port);
    ASSERT_TRUE(peer.handshake(harness));
    // Every message takes the next value as its id, searches and pings alike, so no two share one.
    uint8_t next = 0x50;
    auto searchFor = [&](const std::string& text) {
        SearchRequestRecord record;
        record.text = text;
        Message m = makeMessage(kSearchRequest, encodeSearchRequest(record));
        m.id.bytes.fill(next++);
        m.ttl = 1;
        peer.send(m);
    };
    auto settle = [&] {
        // A Ping sent after the searches is answered after they were handled.
        Message ping = makeMessage(kPing);
        ping.id.bytes.fill(next++);
        ping.ttl = 1;
        peer.send(ping);
        // A failed ASSERT inside a lambda leaves only the lambda; the test body would still go on
        // to its own checks.
        ASSERT_TRUE(peer.receive(harness, kPingReply));
    };

    searchFor("unseen");
    // Without this wait the row count could be 0 merely because the search had not arrived yet.
    settle();
    EXPECT_EQ(n.node->tables().monitor.rowCount(), 0);

    monitor.setEnabled(true);
    monitor.setCount(2);
    for (const char* text : {"a1", "b2", "c3"}) searchFor(text);
    settle();
    EXPECT_EQ(texts(n.node->tables().monitor), (std::vector<std::string>{"c3", "b2"}));

    monitor.setEnabled(false);
    EXPECT_EQ(n.node->tables().monitor.rowCount(), 0);
    searchFor("d4");
    settle();
    EXPECT_EQ(n.node->tables().monitor.rowCount(), 0);
}

}  // namespace
}  // namespace skarvion
