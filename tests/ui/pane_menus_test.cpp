// The menus on the lists' rows, the keys of the window and what the panes draw in their own
// way, driven as a user does on the in-memory toolkit: each menu entry and key runs the same
// command of the node as the pane's button, or hands a file, a folder or a text to the
// desktop.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/row_table.h"
#include "node/node.h"
#include "support/node_harness.h"
#include "support/temp_dir.h"
#include "transfer/downloads.h"
#include "ui/panes/downloads_pane.h"
#include "ui/panes/main_window.h"
#include "ui/panes/monitor_pane.h"
#include "ui/panes/network_pane.h"
#include "ui/panes/search_pane.h"
#include "ui/panes/uploads_pane.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;
using ui::ColumnLook;
using ui::MemoryDialog;

constexpr const char* kHolder = "0123456789ABCDEF0123456789ABCDEF";

std::vector<std::string> menuTexts(const MemoryDialog& pane) {
    std::vector<std::string> texts;
    for (const ui::ShownMenuEntry& entry : pane.shownMenu()) {
        texts.push_back(entry.command == -1 ? "-" : entry.text);
    }
    return texts;
}

bool entryEnabled(const MemoryDialog& pane, const std::string& text) {
    for (const ui::ShownMenuEntry& entry : pane.shownMenu()) {
        if (entry.text == text) return entry.enabled;
    }
    ADD_FAILURE() << "no entry " << text;
    return false;
}

std::string location(int index) {
    return "127.0.0.1:6346:" + std::to_string(index) + ":" + kHolder;
}

class PaneMenus : public ::testing::Test {
protected:
    MemoryDialog& pane(int resource) { return n.dialog(resource); }
    Node& node() { return *n.node; }

    // A row of the downloads table as the manager leaves it: finished (no object), waiting
    // for a give connection, or running (an object the test never touches).
    void addDownload(const std::string& file, const std::string& status,
                     RowTable::UserPointer pointer = 0) {
        RowTable& table = node().tables().downloads;
        int row = table.insertRow(0, file, pointer);
        table.setCell(row, 1, "4928307");
        table.setCell(row, 2, status);
        table.setCell(row, 3, location(table.rowCount()));
    }
    void addResult(const std::string& file, int index) {
        RowTable& table = node().tables().results;
        int row = table.insertRow(table.rowCount(), file);
        table.setCell(row, 1, "1234");
        table.setCell(row, 2, "28");
        table.setCell(row, 3, location(index));
    }

    test::TempDir downloads;
    NodeHarness harness;
    TestNode& n = harness.add({{"downloadpath", downloads.path()}});
};

TEST_F(PaneMenus, EveryListHasItsPanesCommandsInItsMenu) {
    struct Expected {
        int resource;
        int list;
        std::vector<std::string> entries;
    };
    const Expected menus[] = {
        {NetworkPane::kResource, NetworkPane::kConnections, {"Remove"}},
        {NetworkPane::kResource,
         NetworkPane::kCatcher,
         {"Connect", "Remove", "-", "Get More", "Clear"}},
        {UploadsPane::kResource, UploadsPane::kUploads, {"Kill selected", "Clear completed"}},
        {DownloadsPane::kResource,
         DownloadsPane::kDownloads,
         {"Open", "Open folder", "-", "Abort selected", "Resume selected", "Clear completed", "-",
          "Copy location"}},
        {DownloadsPane::kResource,
         DownloadsPane::kQueue,
         {"Remove selected from queue", "-", "Copy location"}},
        {SearchPane::kResource,
         SearchPane::kResults,
         {"Download selected files", "Stream selected files", "-", "Copy location"}},
        {MonitorPane::kResource, MonitorPane::kSearches, {"Search for it"}},
    };
    for (const Expected& m : menus) {
        pane(m.resource).openListMenu(m.list, -1);
        EXPECT_EQ(menuTexts(pane(m.resource)), m.entries) << m.resource << "/" << m.list;
        pane(m.resource).chooseMenuEntry("");
    }
    // The Status columns draw progress, the Size columns units; the rest is text.
    EXPECT_EQ(pane(UploadsPane::kResource).columnLook(UploadsPane::kUploads, 2),
              ColumnLook::Progress);
    EXPECT_EQ(pane(DownloadsPane::kResource).columnLook(DownloadsPane::kDownloads, 2),
              ColumnLook::Progress);
    EXPECT_EQ(pane(DownloadsPane::kResource).columnLook(DownloadsPane::kDownloads, 1),
              ColumnLook::ByteSize);
    EXPECT_EQ(pane(DownloadsPane::kResource).columnLook(DownloadsPane::kQueue, 1),
              ColumnLook::ByteSize);
    EXPECT_EQ(pane(SearchPane::kResource).columnLook(SearchPane::kResults, 1),
              ColumnLook::ByteSize);
    EXPECT_EQ(pane(SearchPane::kResource).columnLook(SearchPane::kResults, 2), ColumnLook::Text);
    EXPECT_EQ(pane(UploadsPane::kResource).columnLook(UploadsPane::kUploads, 0), ColumnLook::Text);
}

TEST_F(PaneMenus, AFinishedDownloadOpensItsFileAndFolderThroughTheDesktop) {
    MemoryDialog& p = pane(DownloadsPane::kResource);
    addDownload("failed.mp3", "Error");
    addDownload("waiting.mp3", "Requesting", Downloads::kWaitingForGive);
    addDownload("song & dance.mp3", "Complete");
    const RowTable& table = node().tables().downloads;
    ASSERT_EQ(table.cell(0, 0), "song & dance.mp3");

    p.openListMenu(DownloadsPane::kDownloads, 0);
    EXPECT_TRUE(entryEnabled(p, "Open"));
    EXPECT_TRUE(entryEnabled(p, "Open folder"));
    p.chooseMenuEntry("Open");
    p.openListMenu(DownloadsPane::kDownloads, 0);
    p.chooseMenuEntry("Open folder");
    EXPECT_EQ(n.toolkit.opened,
              (std::vector<std::string>{downloads.file("song & dance.mp3"), downloads.path()}));

    // A failed download has a partial file, but nothing to open; its folder is there.
    p.openListMenu(DownloadsPane::kDownloads, 2);
    EXPECT_FALSE(entryEnabled(p, "Open"));
    EXPECT_TRUE(entryEnabled(p, "Open folder"));
    // A row still waiting has neither.
    p.openListMenu(DownloadsPane::kDownloads, 1);
    EXPECT_FALSE(entryEnabled(p, "Open"));
    EXPECT_FALSE(entryEnabled(p, "Open folder"));
    p.chooseMenuEntry("Open");
    EXPECT_EQ(n.toolkit.opened.size(), 2u);

    // A double click on the finished file opens it too; on others it does nothing.
    p.selectRows(DownloadsPane::kDownloads, {0});
    p.doubleClick(DownloadsPane::kDownloads);
    p.selectRows(DownloadsPane::kDownloads, {2});
    p.doubleClick(DownloadsPane::kDownloads);
    EXPECT_EQ(n.toolkit.opened.size(), 3u);
    EXPECT_EQ(n.toolkit.opened.back(), downloads.file("song & dance.mp3"));
}

TEST_F(PaneMenus, ADownloadsMenuAndDeleteRunThePanesCommands) {
    MemoryDialog& p = pane(DownloadsPane::kResource);
    addDownload("done.mp3", "Complete");
    addDownload("waiting.mp3", "Requesting", Downloads::kWaitingForGive);
    RowTable& table = node().tables().downloads;

    // Delete on the list aborts, as "Abort selected" does: a waiting row shows "Error".
    p.focusControl(DownloadsPane::kDownloads);
    p.selectRows(DownloadsPane::kDownloads, {0});
    EXPECT_TRUE(n.toolkit.pressKeys("Delete"));
    EXPECT_EQ(table.cell(0, 2), "Error");
    EXPECT_EQ(table.userPointer(0), 0u);

    // "Copy location": where the selected files are fetched from, one address a line.
    p.selectRows(DownloadsPane::kDownloads, {0, 1});
    p.openListMenu(DownloadsPane::kDownloads, 1);
    p.chooseMenuEntry("Copy location");
    ASSERT_EQ(n.toolkit.copied.size(), 1u);
    EXPECT_EQ(n.toolkit.copied[0],
              "http://127.0.0.1:6346/get/2/waiting.mp3\nhttp://127.0.0.1:6346/get/1/done.mp3");

    // "Resume selected" from the menu sends both finished rows back to the queue.
    p.openListMenu(DownloadsPane::kDownloads, 1);
    p.chooseMenuEntry("Resume selected");
    EXPECT_EQ(table.rowCount(), 0);
    RowTable& queue = node().tables().queue;
    ASSERT_EQ(queue.rowCount(), 2);

    p.openListMenu(DownloadsPane::kQueue, 1);
    p.chooseMenuEntry("Copy location");
    EXPECT_EQ(n.toolkit.copied.back(), "http://127.0.0.1:6346/get/1/done.mp3");
    // Delete on the queue removes the selected entry.
    p.focusControl(DownloadsPane::kQueue);
    EXPECT_TRUE(n.toolkit.pressKeys("Delete"));
    ASSERT_EQ(queue.rowCount(), 1);
    EXPECT_EQ(queue.cell(0, 0), "waiting.mp3");
}

TEST_F(PaneMenus, ResultsAreDownloadedAndTheirLocationsCopiedFromTheMenuAndTheKeys) {
    MemoryDialog& search = pane(SearchPane::kResource);
    addResult("a.mp3", 7);
    addResult("b c.mp3", 12);
    addResult("d.mp3", 9);
    n.dialog(MainWindow::kResource).chooseListEntry(MainWindow::kPaneList, 0);

    search.selectRows(SearchPane::kResults, {0, 1});
    search.openListMenu(SearchPane::kResults, 1);
    search.chooseMenuEntry("Copy location");
    ASSERT_EQ(n.toolkit.copied.size(), 1u);
    EXPECT_EQ(n.toolkit.copied[0],
              "http://127.0.0.1:6346/get/7/a.mp3\nhttp://127.0.0.1:6346/get/12/b%20c.mp3");

    // "Download selected files" queues them and shows the downloads, as the button does.
    search.openListMenu(SearchPane::kResults, 1);
    search.chooseMenuEntry("Download selected files");
    const RowTable& queue = node().tables().queue;
    ASSERT_EQ(queue.rowCount(), 2);
    EXPECT_EQ(queue.cell(1, 0), "b c.mp3");
    EXPECT_EQ(n.window->mainWindow().shownPane(), MainWindow::kDownloadsPane);

    // Enter on the results does the same; elsewhere in the pane it searches.
    search.focusControl(SearchPane::kResults);
    search.selectRows(SearchPane::kResults, {2});
    EXPECT_TRUE(n.toolkit.pressKeys("Return"));
    ASSERT_EQ(queue.rowCount(), 3);
    EXPECT_EQ(queue.cell(2, 0), "d.mp3");

    // Ctrl+F, from any pane: the search pane, its edit field ready for typing.
    n.dialog(MainWindow::kResource).focusControl(MainWindow::kPaneList);
    EXPECT_TRUE(n.toolkit.pressKeys("Ctrl+F"));
    EXPECT_EQ(n.window->mainWindow().shownPane(), MainWindow::kSearchPane);
    EXPECT_EQ(search.focusedControl(), SearchPane::kSearchEdit);
}

TEST_F(PaneMenus, TheMonitorsMenuSearchesForTheTextAsADoubleClickDoes) {
    RowTable& monitor = node().tables().monitor;
    monitor.insertRow(0, "free jazz");
    MemoryDialog& p = pane(MonitorPane::kResource);
    p.openListMenu(MonitorPane::kSearches, 0);
    p.chooseMenuEntry("Search for it");
    EXPECT_EQ(pane(SearchPane::kResource).text(SearchPane::kSearchEdit), "free jazz");
    EXPECT_EQ(n.window->mainWindow().shownPane(), MainWindow::kSearchPane);
}

TEST_F(PaneMenus, TheHostCatchersMenuAndDeleteDialAndRemoveHosts) {
    MemoryDialog& p = pane(NetworkPane::kResource);
    RowTable& catcher = node().tables().hostCatcher;
    catcher.deleteAllRows();
    for (const char* host : {"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3"}) {
        catcher.insertRow(catcher.rowCount(), host);
    }
    // "Connect" dials the host: it leaves the catcher for the connections.
    p.openListMenu(NetworkPane::kCatcher, 0);
    p.chooseMenuEntry("Connect");
    ASSERT_EQ(catcher.rowCount(), 2);
    EXPECT_EQ(catcher.cell(0, 0), "127.0.0.1:2");
    EXPECT_EQ(node().tables().connections.rowCount(), 1);

    p.focusControl(NetworkPane::kCatcher);
    p.selectRows(NetworkPane::kCatcher, {1});
    EXPECT_TRUE(n.toolkit.pressKeys("Delete"));
    ASSERT_EQ(catcher.rowCount(), 1);
    EXPECT_EQ(catcher.cell(0, 0), "127.0.0.1:2");

    // Delete on the connections closes the selected one.
    p.focusControl(NetworkPane::kConnections);
    p.selectRows(NetworkPane::kConnections, {0});
    EXPECT_TRUE(n.toolkit.pressKeys("Delete"));
    EXPECT_EQ(node().tables().connections.rowCount(), 0);

    p.openListMenu(NetworkPane::kCatcher, -1);
    p.chooseMenuEntry("Clear");
    EXPECT_EQ(catcher.rowCount(), 0);
}

TEST_F(PaneMenus, CtrlAndADigitPickThePanesInTheListsOrder) {
    // The list shows "   Monitor" fifth and "Config" sixth.
    const int expected[] = {MainWindow::kNetworkPane,   MainWindow::kUploadsPane,
                            MainWindow::kDownloadsPane, MainWindow::kSearchPane,
                            MainWindow::kMonitorPane,   MainWindow::kConfigPane};
    for (int digit = 6; digit >= 1; --digit) {
        EXPECT_TRUE(n.toolkit.pressKeys("Ctrl+" + std::to_string(digit)));
        EXPECT_EQ(n.window->mainWindow().shownPane(), expected[digit - 1]) << digit;
        EXPECT_EQ(n.dialog(MainWindow::kResource).selectedListEntry(MainWindow::kPaneList),
                  digit - 1);
    }
    n.stop();
    EXPECT_NE(n.profile.read("Skarvion.ini").find("SelectedWnd=0"), std::string::npos);
}

TEST(WindowPlacement, TheWindowsPlaceAndThePaneListsWidthAreKeptInTheSettings) {
    NodeHarness harness;
    TestNode& n = harness.add();
    MemoryDialog& window = n.dialog(MainWindow::kResource);
    const ui::WindowPlacement first = window.placement();
    const int listWidth = window.controlWidth(MainWindow::kPaneList);
    // The user moves and widens the window, then drags the pane list wider.
    const ui::WindowPlacement moved{120, 80, first.width + 200, first.height + 60};
    window.moveWindow(moved);
    window.dragSplitter(40);
    EXPECT_EQ(window.controlWidth(MainWindow::kPaneList), listWidth + 40);
    n.stop();

    const std::string ini = n.profile.read("Skarvion.ini");
    for (const std::string& line : std::vector<std::string>{
             "wnd_x=120", "wnd_y=80", "wnd_width=" + std::to_string(moved.width),
             "wnd_height=" + std::to_string(moved.height),
             "panelist_width=" + std::to_string(listWidth + 40)}) {
        EXPECT_NE(ini.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << ini;
    }

    // The next run opens the window where it was, as large as it was.
    harness.start(n);
    MemoryDialog& again = n.dialog(MainWindow::kResource);
    EXPECT_EQ(again.placement(), moved);
    EXPECT_EQ(again.controlWidth(MainWindow::kPaneList), listWidth + 40);
}

TEST(WindowPlacement, AFirstRunOpensAtTheTemplatesSizeAndEveryOldKeyStaysAsItWas) {
    NodeHarness harness;
    TestNode& n = harness.add({{"nlvw_w1", "41000"}, {"maxdl", "3"}, {"SelectedWnd", "2"}});
    MemoryDialog& window = n.dialog(MainWindow::kResource);
    const ui::DialogTemplate& t = MainWindow::dialogTemplate();
    EXPECT_EQ(window.placement(), (ui::WindowPlacement{0, 0, t.width * MemoryDialog::kPixelsPerUnit,
                                                       t.height * MemoryDialog::kPixelsPerUnit}));
    n.stop();
    const std::string ini = n.profile.read("Skarvion.ini");
    for (const char* line : {"nlvw_w1=41000", "maxdl=3", "SelectedWnd=2"}) {
        EXPECT_NE(ini.find(std::string("\n") + line + "\n"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace skarvion
