/*
 * Tests the main window: its pane list, title, timer, status text, remembered pane and the steps
 * of closing. The window holds six panes and shows one at a time. The list has its own order,
 * which differs from the pane numbers in the last two places, and the ini file stores the pane
 * number. Closing happens in two steps, a request and then a posted task that tears everything
 * down.
 */
#include "ui/panes/main_window.h"

#include <gtest/gtest.h>

#include <cctype>

#include "node/node.h"
#include "support/node_harness.h"

namespace skarvion {
namespace {

using test::NodeHarness;
using test::TestNode;

// Indexed by pane number, not by place in the list; the resource numbers do not rise steadily.
constexpr int kPaneResources[] = {102, 103, 105, 104, 106, 107};

// Gives the number of the visible pane, or -1 if there is none. It also fails the test when a
// second one is visible, so each caller checks that rule too.
int visiblePane(const TestNode& n) {
    int shown = -1;
    for (int i = 0; i < MainWindow::kPaneCount; ++i) {
        if (n.dialog(kPaneResources[i]).visible()) {
            EXPECT_EQ(shown, -1) << "two panes shown at once";
            shown = i;
        }
    }
    return shown;
}

TEST(MainWindow, BuildsItsListItsSixPanesAndItsTitle) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& window = n.dialog(MainWindow::kResource);
    EXPECT_EQ(window.listEntries(MainWindow::kPaneList),
              (std::vector<std::string>{"SkarvionNet", "Uploads", "Downloads", "Search",
                                        "   Monitor", "Config"}));
    for (int resource : kPaneResources) EXPECT_FALSE(n.dialog(resource).isTopLevel());
    // "Skarvion v0.45 " then the build date and time, as in "Dec 22 2026 02:41:54".
    const std::string title = window.title();
    // A pattern: 0 allows a digit, A a capital and a small a a small letter, while other
    // characters must match themselves.
    const std::string shape = "Skarvion v0.45 Aaa 00 0000 00:00:00";
    // The loop reads the title at each position of the pattern, so the lengths have to agree
    // before it runs.
    ASSERT_EQ(title.size(), shape.size()) << title;
    for (size_t i = 0; i < shape.size(); ++i) {
        char c = title[i];
        // Position 19 is the first digit of the day, after 15 characters of name and version and 4
        // for the month with its blank. A day below ten has a blank there instead of a zero.
        bool fits = shape[i] == '0'
                        ? (std::isdigit(static_cast<unsigned char>(c)) || (i == 19 && c == ' '))
                    : shape[i] == 'A' ? std::isupper(static_cast<unsigned char>(c)) != 0
                    : shape[i] == 'a' ? std::islower(static_cast<unsigned char>(c)) != 0
                                      : c == shape[i];
        EXPECT_TRUE(fits) << title << " at " << i;
    }
    EXPECT_TRUE(n.loop.timerRunning());
    EXPECT_EQ(n.loop.timerInterval(), 20);
    EXPECT_EQ(window.text(MainWindow::kStatus), n.node->statusText());
}

TEST(MainWindow, TheStoredPaneIsShownWithFourAndFiveExchanged) {
    struct Case {
        const char* stored;
        int listPosition;
        int pane;
    };
    // The stored 4 selects list row 5 and the stored 5 selects row 4. Numbers outside 0 to 5, such
    // as 9 and -1, fall back to the first pane.
    const Case cases[] = {{"0", 0, 0}, {"3", 3, 3}, {"4", 5, 4},
                          {"5", 4, 5}, {"9", 0, 0}, {"-1", 0, 0}};
    for (const auto& c : cases) {
        NodeHarness harness;
        TestNode& n = harness.add({{"SelectedWnd", c.stored}});
        ui::MemoryDialog& window = n.dialog(MainWindow::kResource);
        EXPECT_EQ(window.selectedListEntry(MainWindow::kPaneList), c.listPosition) << c.stored;
        EXPECT_EQ(visiblePane(n), c.pane) << c.stored;
        EXPECT_EQ(n.dialog(kPaneResources[c.pane]).placedAt(), MainWindow::kPlaceholder);
        // The file is then searched for the pane that was shown, so a stored 9 or -1 must have
        // been replaced by 0.
        n.stop();
        // Stored on every run, even when the user never picks a pane.
        EXPECT_NE(n.profile.read("Skarvion.ini").find("SelectedWnd=" + std::to_string(c.pane)),
                  std::string::npos)
            << c.stored;
    }
}

TEST(MainWindow, PickingAnEntryShowsItsPaneAndStoresIt) {
    NodeHarness harness;
    TestNode& n = harness.add();
    ui::MemoryDialog& window = n.dialog(MainWindow::kResource);
    // The index is the position in the list, the value the pane that has to appear.
    const int expected[] = {0, 1, 2, 3, 5, 4};
    for (int position = 0; position < 6; ++position) {
        window.chooseListEntry(MainWindow::kPaneList, position);
        EXPECT_EQ(visiblePane(n), expected[position]);
        EXPECT_EQ(n.window->mainWindow().shownPane(), expected[position]);
    }
    n.stop();
    // The last pick was position 5, which is pane 4, so this tells the pane number from the list
    // position.
    EXPECT_NE(n.profile.read("Skarvion.ini").find("SelectedWnd=4"), std::string::npos);
}

TEST(MainWindow, PingResetsTheFiguresAndTheReportShowsThreeZeroTimes) {
    NodeHarness harness;
    TestNode& n = harness.add();
    NetStats& stats = n.node->stats();
    stats.pingedHosts = 2;
    stats.pingedFiles = 9;
    stats.pingTimeSum = 100;
    stats.pingTimeMin = 40;
    stats.pingTimeMax = 60;
    n.dialog(MainWindow::kResource).click(MainWindow::kPing);
    EXPECT_EQ(stats.pingedHosts, 0);
    // The minimum goes back to a high value, so that a later, shorter time can replace it.
    EXPECT_EQ(stats.pingTimeMin, 10000);
    std::string status = n.dialog(MainWindow::kResource).text(MainWindow::kStatus);
    // With no host counted, the minimum is reported as 0ms too, not as the 10000 it is reset to.
    EXPECT_TRUE(status.ends_with("\r\n 0ms 0ms 0ms")) << status;
}

TEST(MainWindow, ClosingDestroysThePanesStoresWidthsAndEndsTheLoop) {
    NodeHarness harness;
    TestNode& n = harness.add();
    n.dialog(102).dragColumn(1025, 0, 150);
    n.dialog(MainWindow::kResource).requestClose();
    EXPECT_FALSE(n.node->isClosed()) << "closing waits for the handler to return";
    // The teardown is a posted task; run directly, it would destroy the window while its own close
    // handler was still on the stack.
    n.loop.runPosted();
    EXPECT_TRUE(n.node->isClosed());
    EXPECT_TRUE(n.loop.quitRequested());
    EXPECT_FALSE(n.loop.timerRunning());
    // The toolkit is asked directly because it answers with a null pointer for a pane that is
    // gone.
    EXPECT_EQ(n.toolkit.dialog(102), nullptr);
    // The node is released before the file is read, so what is checked is what remains after it.
    n.node.reset();
    std::string ini = n.profile.read("Skarvion.ini");
    EXPECT_NE(ini.find("nlvw_w1=25000"), std::string::npos) << ini;  // 150 of 600 pixels
    // The column nobody dragged is stored as well. Widths are parts of 100000: a quarter gives
    // 25000 above, and 20000 is a fifth.
    EXPECT_NE(ini.find("nlvw_w2=20000"), std::string::npos) << ini;
}

}  // namespace
}  // namespace skarvion
