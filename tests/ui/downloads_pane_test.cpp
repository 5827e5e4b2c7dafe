/*
 * Tests the downloads pane against a running node: its layout, its stored settings, and the
 * buttons that abort, resume, clear and unqueue rows. The dialog's lists are bound to the node's
 * own two tables, so the tests act through the dialog and read the result from the tables.
 * Downloads start from the queue during harness ticks, up to the maximum in force, and a maximum
 * of 0 holds new ones in the queue. The fixture builds rows in each state, playing the remote side
 * with sockets of its own. New rows enter the downloads table at the top, so row numbers run
 * against the order of adding.
 */
#include "ui/panes/downloads_pane.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/message_id.h"
#include "core/settings_store.h"
#include "net/buffered_socket.h"
#include "net/listen_socket.h"
#include "node/node.h"
#include "support/loopback.h"
#include "support/node_harness.h"
#include "transfer/downloads.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;
using ui::ControlKind;

// The holder's identifier, 16 bytes in hex. It ends a location and is repeated in the GIV line,
// which is how the fixture names the same holder in both.
constexpr const char* kHolderHex = "0123456789ABCDEF0123456789ABCDEF";

// Reads one column from top to bottom, so that a single comparison covers both which rows are
// there and their order.
std::vector<std::string> column(const RowTable& table, int c) {
    std::vector<std::string> out;
    for (int r = 0; r < table.rowCount(); ++r) out.push_back(table.cell(r, c));
    return out;
}

// Matches a whole line: "maxdl=4" is not found in "maxdl=40".
bool fileHas(const TestNode& n, const std::string& line) {
    return n.profile.read("Skarvion.ini").find("\n" + line + "\n") != std::string::npos;
}

TEST(DownloadsPaneTemplate, EveryControlWithItsLabelAndNoneOverlap) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& pane = n.dialog(DownloadsPane::kResource);
    struct Expected {
        int id;
        ControlKind kind;
        const char* text;
    };
    const Expected controls[] = {
        {DownloadsPane::kDownloads, ControlKind::ListView, ""},
        {DownloadsPane::kAbort, ControlKind::Button, "Abort selected"},
        {DownloadsPane::kResume, ControlKind::Button, "Resume selected"},
        {DownloadsPane::kClearCompleted, ControlKind::Button, "Clear completed"},
        {DownloadsPane::kMaximum, ControlKind::NumberEdit, ""},
        {DownloadsPane::kAutoClear, ControlKind::CheckBox, "Auto clear completed downloads"},
        {DownloadsPane::kQueue, ControlKind::ListView, ""},
        {DownloadsPane::kRemoveFromQueue, ControlKind::Button, "Remove selected from queue"},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.id);
        // Stops the test here, because the kind and the text below can only be asked of a control
        // that exists.
        ASSERT_TRUE(pane.hasControl(c.id));
        EXPECT_EQ(pane.kind(c.id), c.kind);
        // A list has no caption and the number field shows a stored value, so for these two the
        // text in the table above is not compared.
        if (c.kind != ControlKind::ListView && c.kind != ControlKind::NumberEdit) {
            EXPECT_EQ(pane.text(c.id), c.text);
        }
    }
    const ui::DialogTemplate& t = pane.dialogTemplate();
    std::vector<std::string> labels;
    for (const ui::ControlSpec& spec : t.controls) {
        if (spec.kind == ControlKind::Label) labels.push_back(spec.text);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Downloads:", "Maximum simultaneous downloads:", "Download queue:"}));

    EXPECT_EQ(t.width, 272);
    // Each control must lie inside the dialog, and the inner loop starts at i + 1 so that each
    // pair is compared once and none with itself.
    for (size_t i = 0; i < t.controls.size(); ++i) {
        const ui::Place& a = t.controls[i].place;
        EXPECT_GE(a.x, 0);
        EXPECT_GE(a.y, 0);
        EXPECT_LE(a.x + a.width, t.width) << t.controls[i].text;
        EXPECT_LE(a.y + a.height, t.height) << t.controls[i].text;
        for (size_t j = i + 1; j < t.controls.size(); ++j) {
            const ui::Place& b = t.controls[j].place;
            // Two controls are apart if one ends where the other begins, or before, in either
            // direction. Touching is allowed: one at x 0 with width 10 and one at x 10 pass, since
            // 0 + 10 <= 10.
            bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                         b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << t.controls[i].id << " " << t.controls[i].text << " / "
                               << t.controls[j].id << " " << t.controls[j].text;
        }
    }

    // The lists show the node's two tables, with the columns the node gave them.
    EXPECT_EQ(pane.boundTable(DownloadsPane::kDownloads), &n.node->tables().downloads);
    EXPECT_EQ(pane.boundTable(DownloadsPane::kQueue), &n.node->tables().queue);
    EXPECT_EQ(pane.listView(DownloadsPane::kDownloads)->titles(),
              (std::vector<std::string>{"File", "Size", "Status", "Location"}));
    EXPECT_EQ(pane.listView(DownloadsPane::kQueue)->titles(),
              (std::vector<std::string>{"File", "Size", "Location"}));
}

TEST(DownloadsPaneSettings, OpeningShowsTheStoredValuesAndStoresTheMaximumAgain) {
    struct Case {
        std::map<std::string, std::string> settings;
        const char* shown;
        int32_t maximum;
        bool autoClear;
    };
    const Case cases[] = {
        {{}, "4", 4, false},
        {{{"maxdl", "2"}, {"autocleardl", "1"}}, "2", 2, true},
        // A hand edit the field cannot show as a number stays as it was.
        {{{"maxdl", "-3"}}, "-3", -3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        NodeHarness harness;
        TestNode& n = harness.add(c.settings);
        ui::MemoryDialog& pane = n.dialog(DownloadsPane::kResource);
        EXPECT_EQ(pane.text(DownloadsPane::kMaximum), c.shown);
        EXPECT_EQ(pane.checked(DownloadsPane::kAutoClear), c.autoClear);
        EXPECT_EQ(n.node->maxDownloads(), c.maximum);
        EXPECT_EQ(n.node->autoClearDownloads(), c.autoClear);
        n.stop();
        // The first case starts without this key, so finding maxdl=4 shows that the default was
        // stored although nobody typed it.
        EXPECT_TRUE(fileHas(n, "maxdl=" + std::to_string(c.maximum)));
    }
}

TEST(DownloadsPaneSettings, AutoClearFollowsTheBoxAndIsStored) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& pane = n.dialog(DownloadsPane::kResource);
    pane.click(DownloadsPane::kAutoClear);
    EXPECT_TRUE(n.node->autoClearDownloads());
    EXPECT_EQ(n.node->settings().get(setting::kAutoClearDownloads), 1);
    pane.click(DownloadsPane::kAutoClear);
    EXPECT_FALSE(n.node->autoClearDownloads());
    EXPECT_EQ(n.node->settings().get(setting::kAutoClearDownloads), 0);
    // The third click leaves the box checked, so the file must hold 1 and not the 0 stored by the
    // second click.
    pane.click(DownloadsPane::kAutoClear);
    n.stop();
    EXPECT_TRUE(fileHas(n, "autocleardl=1"));
}

// The maximum of downloads running at once, as typed: a node that does not listen dials the
// holder directly, and a holder that never answers keeps each download running.
TEST(DownloadsPaneSettings, TheMaximumFollowsTheFieldAndHoldsBackOnlyNewStarts) {
    NodeHarness harness;
    // Port 0 keeps the node from listening, so it cannot ask the holder for a give connection and
    // has to dial.
    TestNode& n = harness.add({{"port", "0"}});
    ui::MemoryDialog& pane = n.dialog(DownloadsPane::kResource);
    const uint16_t silentPort = test::freeLoopbackPort();
    ListenSocket silent(silentPort);
    // A location reads address, port, file index and identifier, with colons between them. All
    // four downloads name the same silent holder.
    const std::string location = "127.0.0.1:" + std::to_string(silentPort) + ":1:" + kHolderHex;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
        n.node->queueDownload(name, "100", location);
    }

    // Typed before the first tick, because the default maximum of 4 would let all four downloads
    // start.
    pane.type(DownloadsPane::kMaximum, "1");
    EXPECT_EQ(n.node->maxDownloads(), 1);
    EXPECT_EQ(n.node->settings().get(setting::kMaxDownloads), 1);
    harness.tickAll();
    EXPECT_EQ(n.node->downloads().activeCount(), 1);
    EXPECT_EQ(n.node->downloads().queuedCount(), 3);

    // What is no number changes nothing.
    for (const char* typed : {"", "x", "-2", "99999999999"}) {
        pane.type(DownloadsPane::kMaximum, typed);
        EXPECT_EQ(n.node->maxDownloads(), 1) << typed;
    }
    pane.type(DownloadsPane::kMaximum, "3");
    harness.tickAll();
    // One download was running and two more may start. They are taken from the front of the queue,
    // so only d.mp3 is left.
    EXPECT_EQ(n.node->downloads().activeCount(), 3);
    EXPECT_EQ(column(n.node->tables().queue, 0), (std::vector<std::string>{"d.mp3"}));

    // A lower limit stops nothing that runs.
    pane.type(DownloadsPane::kMaximum, "0");
    harness.tickAll();
    EXPECT_EQ(n.node->downloads().activeCount(), 3);
    EXPECT_EQ(n.node->downloads().queuedCount(), 1);

    // Past the largest limit is as many as there can be, never a negative limit.
    pane.type(DownloadsPane::kMaximum, "4294967295");
    // 4294967295 is the largest unsigned 32-bit number and would be -1 if it were read as signed.
    // It is held at 2147483647, the largest signed one.
    EXPECT_EQ(n.node->maxDownloads(), 2147483647);
    harness.tickAll();
    EXPECT_EQ(n.node->downloads().activeCount(), 4);
    n.stop();
    EXPECT_TRUE(fileHas(n, "maxdl=2147483647"));
}

// A listening node without links refuses the 127. holders of these rows, so each download
// asks for a give connection at once: rows wait, or end "Error" when no identifier lets a
// give request be made. A GIV line sent here then turns a waiting row into a running one.
class DownloadsPaneTest : public ::testing::Test {
protected:
    // How far add() takes a row. stateOf() gives the same three values back from the table.
    enum class State { Finished, Waiting, Running };

    // Leaving the identifier out ends the text after the file index. That is how a row is made to
    // fail, as no give request can be made for it.
    std::string location(int index, bool withId = true) const {
        std::string text = "127.0.0.1:" + std::to_string(holderPort) + ":" + std::to_string(index);
        if (withId) text += std::string(":") + kHolderHex;
        return text;
    }
    // Adds a downloads row in that state, at the top of the table.
    void add(const std::string& name, int index, State state) {
        // The state is decided by the location: without an identifier the row ends in "Error" in
        // the next tick, with one it stays at "Requesting".
        n.node->queueDownload(name, "1000", location(index, state != State::Finished));
        harness.tickAll();
        ASSERT_EQ(downloads.cell(0, 0), name);
        ASSERT_EQ(downloads.cell(0, 2), state == State::Finished ? "Error" : "Requesting");
        // The other two states are reached by now; only a running row needs a giver.
        if (state != State::Running) return;
        // The giver connects to the node's listening port, as a holder would when it was asked to
        // give.
        auto giver = std::make_unique<BufferedSocket>("127.0.0.1", n.port, nullptr);
        // The line names the index, identifier and file of the waiting row and ends with an empty
        // line; for index 3 it begins with "GIV 3:".
        giver->writeText("GIV " + std::to_string(index) + ":" + kHolderHex + "/" + name + "\n\n");
        // This pointer stays valid after the move, because the vector owns the object itself. The
        // vector also keeps the connection open until the fixture goes.
        BufferedSocket* socket = giver.get();
        givers.push_back(std::move(giver));
        // The giver belongs to no node, so it has to be pumped here between the harness ticks for
        // its line to go out.
        ASSERT_TRUE(harness.tickUntil([&] {
            socket->pump();
            return downloads.cell(0, 2) == "Connecting(2)";
        }));
        // The download asks the giver for its file.
        std::string request;
        // The request may come in pieces, so the bytes are gathered over several ticks until the
        // empty line that ends an HTTP header.
        ASSERT_TRUE(harness.tickUntil([&] {
            socket->pump();
            std::string bytes(static_cast<size_t>(socket->available()), '\0');
            socket->readBytes(bytes.data(), static_cast<int>(bytes.size()));
            request += bytes;
            return request.find("\r\n\r\n") != std::string::npos;
        }));
        // Searching backwards from position 0 can match only at the very start, so 0 means that
        // the request begins with this line.
        EXPECT_EQ(
            request.rfind("GET /get/" + std::to_string(index) + "/" + name + " HTTP/1.0\r\n", 0),
            0u)
            << request;
    }
    // Goes by the row's user pointer and not by its status text: 0 is finished, the marker is
    // waiting, and anything else is a running transfer. A row that has been told to stop therefore
    // still counts as running until its transfer ends.
    State stateOf(int row) const {
        RowTable::UserPointer pointer = downloads.userPointer(row);
        if (pointer == 0) return State::Finished;
        return pointer == Downloads::kWaitingForGive ? State::Waiting : State::Running;
    }

    uint16_t holderPort = test::freeLoopbackPort();  // never dialled
    // The order of these members matters. They are initialised as declared, so the node needs the
    // harness, and the pane and the tables need the node. The givers come last and so are
    // destroyed first, while the node still exists.
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& pane = n.dialog(DownloadsPane::kResource);
    RowTable& downloads = n.node->tables().downloads;
    RowTable& queue = n.node->tables().queue;
    std::vector<std::unique_ptr<BufferedSocket>> givers;
};

TEST_F(DownloadsPaneTest, TheListsShowWhatTheTablesHold) {
    add("a.mp3", 1, State::Waiting);
    // With a maximum of 0 the next download stays queued, which gives each of the two lists one
    // row to show.
    n.node->setMaxDownloads(0);
    n.node->queueDownload("q.mp3", "77", location(9));
    const auto& rows = pane.listView(DownloadsPane::kDownloads)->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"a.mp3", "1000", "Requesting", location(1)}));
    EXPECT_EQ(pane.listView(DownloadsPane::kQueue)->rows(),
              (std::vector<std::vector<std::string>>{{"q.mp3", "77", location(9)}}));
}

TEST_F(DownloadsPaneTest, AbortSelectedEndsRunningAndWaitingRowsAndLeavesTheRest) {
    add("done.mp3", 1, State::Finished);
    add("wait.mp3", 2, State::Waiting);
    add("run.mp3", 3, State::Running);
    add("other.mp3", 4, State::Waiting);
    // Rows, top down: other (waiting), run, wait, done. "other" is not selected.
    pane.selectRows(DownloadsPane::kDownloads, {1, 2, 3});
    pane.click(DownloadsPane::kAbort);
    // No tick has run since the click, so the waiting rows must have ended within it.
    EXPECT_EQ(stateOf(0), State::Waiting);
    EXPECT_EQ(downloads.cell(0, 2), "Requesting");
    EXPECT_EQ(stateOf(2), State::Finished);
    EXPECT_EQ(downloads.cell(2, 2), "Error");
    EXPECT_EQ(downloads.cell(3, 2), "Error");
    // The running download closes its connection and ends in the step, short of its file.
    EXPECT_EQ(stateOf(1), State::Running);
    ASSERT_TRUE(harness.tickUntil([&] { return stateOf(1) == State::Finished; }));
    EXPECT_EQ(downloads.cell(1, 2), "Error");
    // The row "other" is still waiting for its give, and waiting rows are not counted as active.
    EXPECT_EQ(n.node->downloads().activeCount(), 0);

    // With auto clear, an aborted waiting row goes.
    pane.click(DownloadsPane::kAutoClear);
    pane.selectRows(DownloadsPane::kDownloads, {0});
    pane.click(DownloadsPane::kAbort);
    // Only the row aborted just now is gone. The three that had ended earlier stay, so switching
    // auto clear on does not sweep up old rows.
    EXPECT_EQ(column(downloads, 0), (std::vector<std::string>{"run.mp3", "wait.mp3", "done.mp3"}));
}

TEST_F(DownloadsPaneTest, ResumeSelectedQueuesFinishedRowsInTableOrder) {
    add("one.mp3", 1, State::Finished);
    add("two.mp3", 2, State::Finished);
    add("run.mp3", 3, State::Running);
    add("wait.mp3", 4, State::Waiting);
    add("three.mp3", 5, State::Finished);
    // Keeps resumed downloads in the queue, where their order can be read; otherwise a tick could
    // start them again.
    n.node->setMaxDownloads(0);
    n.node->queueDownload("queued.mp3", "5", location(6));
    // Top down: three, wait, run, two, one.
    pane.selectRows(DownloadsPane::kDownloads, {0, 1, 2, 3, 4});
    pane.click(DownloadsPane::kResume);
    // The waiting and the running row were selected as well, but only finished rows move to the
    // queue.
    EXPECT_EQ(column(downloads, 0), (std::vector<std::string>{"wait.mp3", "run.mp3"}));
    // Resumed rows line up behind what was already queued, in the order of the table: rows 0, 3
    // and 4 are three, two and one.
    EXPECT_EQ(column(queue, 0),
              (std::vector<std::string>{"queued.mp3", "three.mp3", "two.mp3", "one.mp3"}));
    EXPECT_EQ(column(queue, 1), (std::vector<std::string>{"5", "1000", "1000", "1000"}));
    EXPECT_EQ(column(queue, 2), (std::vector<std::string>{location(6), location(5, false),
                                                          location(2, false), location(1, false)}));
    EXPECT_EQ(n.node->downloads().queuedCount(), 4);
}

TEST_F(DownloadsPaneTest, ClearCompletedRemovesEveryFinishedRowSelectedOrNot) {
    add("error.mp3", 1, State::Finished);
    add("wait.mp3", 2, State::Waiting);
    add("run.mp3", 3, State::Running);
    add("aborted.mp3", 4, State::Waiting);
    // The row added last is row 0, so this aborts aborted.mp3 and leaves a second finished row
    // besides error.mp3.
    pane.selectRows(DownloadsPane::kDownloads, {0});
    pane.click(DownloadsPane::kAbort);
    ASSERT_EQ(downloads.cell(0, 2), "Error");
    // With nothing selected, the button has to find the finished rows by itself.
    pane.selectRows(DownloadsPane::kDownloads, {});
    pane.click(DownloadsPane::kClearCompleted);
    EXPECT_EQ(column(downloads, 0), (std::vector<std::string>{"run.mp3", "wait.mp3"}));
    // A second click finds nothing finished and must leave the running and the waiting row alone.
    pane.click(DownloadsPane::kClearCompleted);
    EXPECT_EQ(downloads.rowCount(), 2);
}

TEST_F(DownloadsPaneTest, RemoveSelectedFromQueueDeletesExactlyTheSelection) {
    n.node->setMaxDownloads(0);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) {
        n.node->queueDownload(name, "1", location(1));
    }
    // The numbers are positions before the click. Deleting by them from the top down would go
    // wrong: once a.mp3 is gone, position 2 is d.mp3 and position 3 is e.mp3, so c.mp3 would
    // survive.
    pane.selectRows(DownloadsPane::kQueue, {0, 2, 3});
    pane.click(DownloadsPane::kRemoveFromQueue);
    EXPECT_EQ(column(queue, 0), (std::vector<std::string>{"b.mp3", "e.mp3"}));
    EXPECT_EQ(n.node->downloads().queuedCount(), 2);
    pane.selectRows(DownloadsPane::kQueue, {});
    pane.click(DownloadsPane::kRemoveFromQueue);
    EXPECT_EQ(n.node->downloads().queuedCount(), 2);
    // What is left starts as before.
    pane.type(DownloadsPane::kMaximum, "4");
    harness.tickAll();
    // The front of the queue starts first and each new row goes on top, so b.mp3 ends up below
    // e.mp3.
    EXPECT_EQ(column(downloads, 0), (std::vector<std::string>{"e.mp3", "b.mp3"}));
    EXPECT_EQ(n.node->downloads().queuedCount(), 0);
}

}  // namespace
}  // namespace skarvion
