// The download queue: starting up to the maximum, the order of the rows, one writer per local
// file, the end of downloads, and the downloads pane's commands.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transfer/downloads_fixture.h"

namespace skarvion {
namespace {

using test::DownloadsFixture;
using Strings = std::vector<std::string>;

// Puts entries into the queue, ticks, and compares the queue and downloads tables with what should
// have moved between them. A queue row holds name, size and location; when a step starts it, it
// becomes the top row of the downloads table, with its status in column 2 and its location in
// column 3. Starts and the ends of running transfers happen in the step, so a test must tick
// before it can see them. The holder plays the remote side, and tests that answer or hang up first
// wait for its request to arrive. PaneRows prepares rows in mixed states for the pane commands.
constexpr RowTable::UserPointer kWaiting = Downloads::kWaitingForGive;

// No tick runs here, so both entries stay queued and the address is not dialled.
TEST(DownloadQueue, QueueDownloadAppendsARow) {
    DownloadsFixture f;
    f.downloads.queueDownload("a.mp3", "1000", "1.2.3.4:6346:1:X");
    f.downloads.queueDownload("b.mp3", "2000", "1.2.3.4:6346:2:X");
    EXPECT_EQ(f.downloads.queuedCount(), 2);
    EXPECT_EQ(f.column(f.queueTable, 0), (Strings{"a.mp3", "b.mp3"}));
    EXPECT_EQ(f.column(f.queueTable, 1), (Strings{"1000", "2000"}));
    EXPECT_EQ(f.column(f.queueTable, 2), (Strings{"1.2.3.4:6346:1:X", "1.2.3.4:6346:2:X"}));
}

// Four of six start in one tick, each new row on top; the other two start in the tick after
// places were freed.
TEST(DownloadQueue, StartsUpToTheMaximumAndFillsFreedPlacesNextTick) {
    // No maximum is set, so the manager's default of four applies.
    DownloadsFixture f;
    for (int i = 1; i <= 6; ++i) {
        f.downloads.queueDownload("f" + std::to_string(i), std::to_string(i * 100),
                                  f.holder.location(i));
    }
    f.tick();
    EXPECT_EQ(f.downloads.activeCount(), 4);
    EXPECT_EQ(f.column(f.queueTable, 0), (Strings{"f5", "f6"}));
    // Every start inserts at row 0, so the order is the reverse of the queue's and f1 ends up in
    // row 3.
    EXPECT_EQ(f.column(f.downloadsTable, 0), (Strings{"f4", "f3", "f2", "f1"}));
    EXPECT_EQ(f.column(f.downloadsTable, 1), (Strings{"400", "300", "200", "100"}));
    EXPECT_EQ(f.column(f.downloadsTable, 2),
              (Strings{"Connecting", "Connecting", "Connecting", "Connecting"}));
    EXPECT_EQ(f.downloadsTable.cell(3, 3), f.holder.location(1));
    EXPECT_EQ(f.stats.totalDownloads, 4);

    // Every request reaches the holder; it then hangs up on all four.
    ASSERT_TRUE(f.tickUntil([&] {
        for (int i = 1; i <= 4; ++i) {
            if (f.holder.connectionAsking("/get/" + std::to_string(i) + "/f" + std::to_string(i)) <
                0) {
                return false;
            }
        }
        return true;
    }));
    // Destroying the holder's ends closes the connections; the emptied slots stay, and the
    // holder's pump skips them.
    for (auto& connection : f.holder.connections) connection.reset();
    // The four hang-ups need not be noticed in the same tick, so the wait ends as soon as at least
    // one place is free.
    ASSERT_TRUE(f.tickUntil([&] { return f.downloads.activeCount() < 4; }));
    EXPECT_EQ(f.downloads.queuedCount(), 2) << "places are filled in the next tick";
    const int freed = 4 - f.downloads.activeCount();
    f.tick();
    // With one place freed, one entry is still queued; with two or more, none is, because there
    // were only two to start.
    EXPECT_EQ(f.downloads.queuedCount(), 2 - std::min(freed, 2));
    ASSERT_TRUE(f.tickUntil([&] { return f.downloads.queuedCount() == 0; }));
    EXPECT_EQ(f.stats.totalDownloads, 6);
    // Hung up on before any answer: nothing of the file came.
    EXPECT_EQ(f.downloadsTable.cell(f.rowNamed("f1"), 2), "Error");
}

TEST(DownloadQueue, MaximumZeroStartsNothing) {
    DownloadsFixture f;
    f.downloads.setMaxDownloads(0);
    f.downloads.queueDownload("a.mp3", "1", f.holder.location(1));
    f.tick();
    f.tick();
    EXPECT_EQ(f.downloads.queuedCount(), 1);
    EXPECT_EQ(f.downloadsTable.rowCount(), 0);
    // A lower maximum holds back new starts only.
    f.downloads.setMaxDownloads(1);
    // Fills the single place, so that the maximum can then be lowered to 0 beneath a running
    // download.
    f.tick();
    f.downloads.queueDownload("b.mp3", "1", f.holder.location(2));
    f.downloads.setMaxDownloads(0);
    f.tick();
    EXPECT_EQ(f.downloads.activeCount(), 1);
    EXPECT_EQ(f.downloads.queuedCount(), 1);
}

TEST(DownloadQueue, EntryWithoutAFileIndexIsDroppedSilently) {
    DownloadsFixture f;
    // This location stops after the port and the next has index -3. Neither gets a row or counts
    // as a download, and the same tick goes on to start the good entry.
    f.downloads.queueDownload("bad.mp3", "1", "1.2.3.4:6346");
    f.downloads.queueDownload("neg.mp3", "1", "1.2.3.4:6346:-3:X");
    f.downloads.queueDownload("good.mp3", "1", f.holder.location(9));
    f.tick();
    EXPECT_EQ(f.downloads.queuedCount(), 0);
    EXPECT_EQ(f.column(f.downloadsTable, 0), (Strings{"good.mp3"}));
    EXPECT_EQ(f.stats.totalDownloads, 1);
}

TEST(DownloadQueue, EndsWithAutoClearOfCompleteRowsOnly) {
    for (bool autoClear : {false, true}) {
        SCOPED_TRACE(autoClear ? "auto clear" : "no auto clear");
        DownloadsFixture f;
        f.downloads.setAutoClear(autoClear);
        f.downloads.queueDownload("whole.bin", "3", f.holder.location(1));
        f.downloads.queueDownload("short.bin", "9", f.holder.location(2));
        // Taken after queueing, so the difference counts the starts and ends alone.
        const int statusBefore = f.events.statusShown;
        ASSERT_TRUE(f.tickUntil([&] {
            return f.holder.connectionAsking("/get/1/whole.bin") >= 0 &&
                   f.holder.connectionAsking("/get/2/short.bin") >= 0;
        }));
        // Connections are looked up by path because the order in which they were accepted is not
        // fixed. Both references are used up before the next tick, which could grow the vector.
        auto& whole = f.holder.connections[f.holder.connectionAsking("/get/1/whole.bin")];
        auto& cut = f.holder.connections[f.holder.connectionAsking("/get/2/short.bin")];
        whole->writeText("HTTP 200 OK\r\nContent-length:3\r\n\r\nabc");
        whole->closeWhenSent();
        // Nine bytes are announced and three sent before the close, so this download ends
        // incomplete.
        cut->writeText("HTTP 200 OK\r\nContent-length:9\r\n\r\nabc");
        cut->closeWhenSent();
        ASSERT_TRUE(f.tickUntil([&] { return f.downloads.activeCount() == 0; }));
        EXPECT_EQ(f.directory.read("whole.bin"), "abc");
        // The row is missing exactly when auto clear is on; the failed row below stays in both
        // runs.
        EXPECT_EQ(f.rowNamed("whole.bin") < 0, autoClear);
        if (!autoClear) {
            EXPECT_EQ(f.downloadsTable.cell(f.rowNamed("whole.bin"), 2), "Complete");
        }
        EXPECT_EQ(f.downloadsTable.cell(f.rowNamed("short.bin"), 2), "Error");
        EXPECT_EQ(f.downloadsTable.userPointer(f.rowNamed("short.bin")), 0u);
        // Two starts and two ends each rebuilt the report.
        EXPECT_EQ(f.events.statusShown - statusBefore, 4);
    }
}

// One local file, one writer: the second download of the same name waits in the queue while
// the first runs, and the queue goes on with the entries after it.
TEST(DownloadQueue, SameLocalFileWaitsForTheDownloadWritingIt) {
    DownloadsFixture f;
    f.downloads.queueDownload("same.bin", "1", f.holder.location(1));
    // The directory part does not set the two apart: both would write the same local file. The
    // request further down still asks for the full path.
    f.downloads.queueDownload("dir/same.bin", "1", f.holder.location(2));
    f.downloads.queueDownload("other.bin", "1", f.holder.location(3));
    f.tick();
    EXPECT_EQ(f.column(f.downloadsTable, 0), (Strings{"other.bin", "same.bin"}));
    EXPECT_EQ(f.column(f.queueTable, 0), (Strings{"dir/same.bin"}));

    ASSERT_TRUE(f.tickUntil([&] { return f.holder.connectionAsking("/get/1/same.bin") >= 0; }));
    // Several more ticks show that the entry is held for as long as the first download runs, not
    // just passed over once.
    for (int i = 0; i < 5; ++i) f.tick();
    EXPECT_EQ(f.downloads.queuedCount(), 1);

    // Hanging up ends the first download, which releases the local file for the queued one.
    f.holder.connections[f.holder.connectionAsking("/get/1/same.bin")].reset();
    ASSERT_TRUE(f.tickUntil([&] { return f.downloads.queuedCount() == 0; }));
    ASSERT_TRUE(f.tickUntil([&] { return f.holder.connectionAsking("/get/2/dir/same.bin") >= 0; }));
}

TEST(DownloadQueue, RowWaitingForAGiveConnectionHoldsItsFile) {
    DownloadsFixture f;
    // A waiting row has no transfer behind it and does not count as active, yet it must reserve
    // its file, since a give connection may still arrive to write it.
    int waiting = f.downloadsTable.insertRow(0, "same.bin", kWaiting);
    f.downloadsTable.setCell(waiting, 2, "Requesting");
    f.downloads.queueDownload("same.bin", "1", f.holder.location(1));
    f.tick();
    EXPECT_EQ(f.downloads.queuedCount(), 1);
    f.downloadsTable.setSelected(0, true);
    // Aborting ends the waiting row at once, so the next tick finds the name free and starts the
    // entry.
    f.downloads.abortSelected();
    f.tick();
    EXPECT_EQ(f.downloads.queuedCount(), 0);
    EXPECT_EQ(f.downloads.activeCount(), 1);
}

// Rows in the three states: running (a transfer), waiting for a give connection, finished.
struct PaneRows : DownloadsFixture {
    // The running download must start first, because its tick puts it in the table before the
    // others go on top. From the top the rows end up as done3, done2, waiting, done1, running.
    PaneRows() {
        downloads.queueDownload("running.bin", "10", holder.location(1));
        tick();
        insertFinished("done1.bin", "Complete");
        insertWaiting("waiting.bin");
        insertFinished("done2.bin", "Error");
        insertFinished("done3.bin", "Can't Write");
    }
    // No user pointer is passed, which makes the row a finished one. The size "7" and the location
    // are there for the resume test to find again in the queue.
    void insertFinished(const std::string& name, const std::string& status) {
        int row = downloadsTable.insertRow(0, name);
        downloadsTable.setCell(row, 1, "7");
        downloadsTable.setCell(row, 2, status);
        downloadsTable.setCell(row, 3, "9.9.9.9:1:2:" + std::string(test::Holder::kClientHex));
    }
    void insertWaiting(const std::string& name) {
        int row = downloadsTable.insertRow(0, name, kWaiting);
        downloadsTable.setCell(row, 2, "Requesting");
        downloadsTable.setCell(row, 3, "9.9.9.9:1:3:" + std::string(test::Holder::kClientHex));
    }
    // Selects rows of every state, so that each command has to pass over those it does not apply
    // to.
    void selectAll() {
        for (int row = 0; row < downloadsTable.rowCount(); ++row) {
            downloadsTable.setSelected(row, true);
        }
    }
};

TEST(DownloadPane, AbortSelected) {
    for (bool autoClear : {false, true}) {
        SCOPED_TRACE(autoClear ? "auto clear" : "no auto clear");
        PaneRows f;
        f.downloads.setAutoClear(autoClear);
        // Waits until the request has reached the holder, so that the abort meets a transfer in
        // progress.
        ASSERT_TRUE(
            f.tickUntil([&] { return f.holder.connectionAsking("/get/1/running.bin") >= 0; }));
        f.selectAll();
        f.downloads.abortSelected();
        if (autoClear) {
            // Auto clear removes an aborted waiting row at once, whereas the aborted running
            // download keeps its row as "Error" in both runs.
            EXPECT_LT(f.rowNamed("waiting.bin"), 0);
        } else {
            EXPECT_EQ(f.downloadsTable.cell(f.rowNamed("waiting.bin"), 2), "Error");
            EXPECT_EQ(f.downloadsTable.userPointer(f.rowNamed("waiting.bin")), 0u);
        }
        EXPECT_EQ(f.downloadsTable.cell(f.rowNamed("done1.bin"), 2), "Complete");
        EXPECT_EQ(f.downloadsTable.cell(f.rowNamed("done3.bin"), 2), "Can't Write");
        // The running one ends in the step, with its own final status.
        EXPECT_EQ(f.downloads.activeCount(), 1);
        ASSERT_TRUE(f.tickUntil([&] { return f.downloads.activeCount() == 0; }));
        EXPECT_EQ(f.downloadsTable.cell(f.rowNamed("running.bin"), 2), "Error");
        EXPECT_TRUE(f.network.sent.empty());
    }
}

TEST(DownloadPane, ResumeSelectedQueuesFinishedRowsInTableOrder) {
    PaneRows f;
    f.downloads.setMaxDownloads(0);
    // An entry already in the queue shows that resumed rows are added behind it.
    f.downloads.queueDownload("queued.bin", "1", "1.2.3.4:5:6");
    f.selectAll();
    f.downloads.resumeSelected();
    // The finished rows are queued from the top of the table down; the waiting and running rows
    // are selected too but stay where they are.
    EXPECT_EQ(f.column(f.queueTable, 0),
              (Strings{"queued.bin", "done3.bin", "done2.bin", "done1.bin"}));
    EXPECT_EQ(f.column(f.queueTable, 1), (Strings{"1", "7", "7", "7"}));
    // The location moves from column 3 of the downloads table to column 2 of the queue.
    EXPECT_EQ(f.queueTable.cell(1, 2), "9.9.9.9:1:2:" + std::string(test::Holder::kClientHex));
    EXPECT_EQ(f.column(f.downloadsTable, 0), (Strings{"waiting.bin", "running.bin"}));
    EXPECT_EQ(f.downloads.queuedCount(), 4);
}

TEST(DownloadPane, ClearCompletedRemovesEveryFinishedRowOnly) {
    PaneRows f;
    // Nothing is selected: the command goes by the state of the rows and takes "Complete", "Error"
    // and "Can't Write" alike.
    f.downloads.clearCompleted();
    EXPECT_EQ(f.column(f.downloadsTable, 0), (Strings{"waiting.bin", "running.bin"}));
}

TEST(DownloadPane, RemoveSelectedFromQueue) {
    DownloadsFixture f;
    for (const char* name : {"a", "b", "c", "d"}) f.downloads.queueDownload(name, "1", "x:1:2");
    // Removing a row shifts those below it: once "a" is gone, "c" is in row 1. The neighbours "c"
    // and "d" would show up a removal that skips the row after a removed one.
    f.queueTable.setSelected(0, true);
    f.queueTable.setSelected(2, true);
    f.queueTable.setSelected(3, true);
    f.downloads.removeSelectedFromQueue();
    EXPECT_EQ(f.column(f.queueTable, 0), (Strings{"b"}));
    EXPECT_EQ(f.downloads.queuedCount(), 1);
}

}  // namespace
}  // namespace skarvion
