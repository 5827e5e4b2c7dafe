/*
 * Drives the node's real main window through its widgets and checks panes, status text and the
 * settings stored on closing. Each test calls start, optionally with stored settings, acts on the
 * window and ends with closeByHand, after which it can read Skarvion.ini from the profile. A
 * pane's index and its place in the pane list differ for the last two entries: list position 4
 * shows pane 5 and position 5 shows pane 4. The settings hold the pane index, not the list
 * position.
 */
#include "ui/panes/main_window.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <map>

#include "qt_node_window.h"

namespace skarvion::qt {
namespace {

using test::processEventsUntil;

// The id of the connections list in the network pane.
constexpr int kConnections = 1025;

// The node with its real window on the Qt toolkit (qt_node_window.h), and what these tests
// read of the window.
class QtWindowTest : public ::testing::Test, protected test::QtNodeWindow {
protected:
    QListWidget& paneList() const {
        return *qobject_cast<QListWidget*>(window().control(MainWindow::kPaneList));
    }
    // Gives -1 if no pane is visible. Going through all panes also catches two shown together,
    // which adds a failure without ending the test.
    int visiblePane() const {
        int shown = -1;
        for (int i = 0; i < MainWindow::kPaneCount; ++i) {
            if (!pane(i).visible()) continue;
            EXPECT_EQ(shown, -1) << "two panes shown at once";
            shown = i;
        }
        return shown;
    }
    // Where the placeholder 1001 sits in the window, in the window's font.
    QPoint placeholderCorner() const {
        // The template gives places in dialog units, so they are converted with the window's own
        // units before they can be compared with a widget's position in pixels.
        for (const ui::ControlSpec& spec : MainWindow::dialogTemplate().controls) {
            if (spec.id != MainWindow::kPlaceholder) continue;
            const DialogUnits& units = window().units();
            return QPoint(units.toPixelsX(spec.place.x), units.toPixelsY(spec.place.y));
        }
        // Without a placeholder in the template the corner lies outside the window, so a
        // comparison with a pane's position fails.
        return QPoint(-1, -1);
    }

};

TEST_F(QtWindowTest, BuildsItsWindowWithSixPanes) {
    start();
    ASSERT_EQ(toolkit.topLevelDialogs().size(), 1u);
    EXPECT_TRUE(window().widget()->isVisible());
    // The day may be padded with a space, as the compiler's __DATE__ writes days below ten, hence
    // [ 0-9] before the second digit.
    QRegularExpression title(
        "^Skarvion v0\\.45 [A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d{2}:\\d{2}:\\d{2}$");
    EXPECT_TRUE(title.match(window().widget()->windowTitle()).hasMatch()) << window().title();
    std::vector<std::string> entries;
    for (int i = 0; i < paneList().count(); ++i) {
        entries.push_back(paneList().item(i)->text().toStdString());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"SkarvionNet", "Uploads", "Downloads", "Search",
                                                 "   Monitor", "Config"}));
    for (int i = 0; i < MainWindow::kPaneCount; ++i) {
        // As direct children of the window, the panes have positions in the window's coordinates,
        // which the comparison with placeholderCorner needs.
        EXPECT_EQ(pane(i).widget()->parentWidget(), window().widget()) << i;
    }
    EXPECT_EQ(visiblePane(), 0);
    auto* status = qobject_cast<QPlainTextEdit*>(window().control(MainWindow::kStatus));
    EXPECT_FALSE(status->toPlainText().isEmpty());
    closeByHand();
}

TEST_F(QtWindowTest, TheStoredPaneIsShownWithFourAndFiveExchanged) {
    struct Case {
        const char* stored;
        int listPosition;
        int pane;
    };
    // Numbers outside the six panes, here 9 and -1, fall back to pane 0, and closing then stores 0
    // in their place.
    const Case cases[] = {{"3", 3, 3}, {"4", 5, 4}, {"5", 4, 5}, {"9", 0, 0}, {"-1", 0, 0}};
    for (const Case& c : cases) {
        // The window is started afresh for each case, and closeByHand at the end of the loop makes
        // way for the next start.
        start({{"SelectedWnd", c.stored}});
        EXPECT_EQ(paneList().currentRow(), c.listPosition) << c.stored;
        EXPECT_EQ(visiblePane(), c.pane) << c.stored;
        EXPECT_EQ(pane(c.pane).widget()->pos(), placeholderCorner()) << c.stored;
        closeByHand();
        EXPECT_NE(profile.read("Skarvion.ini").find("SelectedWnd=" + std::to_string(c.pane)),
                  std::string::npos)
            << c.stored;
    }
}

TEST_F(QtWindowTest, PickingEachEntryShowsItsPaneAndStoresIt) {
    start();
    // The pane for list positions 1 to 5, found at position - 1. Position 0 is left out, as its
    // pane already shows after the start.
    const int expected[] = {1, 2, 3, 5, 4};
    for (int position = 1; position < 6; ++position) {
        QRect entry = paneList().visualItemRect(paneList().item(position));
        QTest::mouseClick(paneList().viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
        int index = expected[position - 1];
        EXPECT_EQ(nodeWindow->mainWindow().shownPane(), index) << position;
        EXPECT_EQ(visiblePane(), index) << position;
    }
    closeByHand();
    // The last entry picked was position 5, so pane 4 is stored.
    EXPECT_NE(profile.read("Skarvion.ini").find("SelectedWnd=4"), std::string::npos);
}

TEST_F(QtWindowTest, PingResetsTheFiguresAndTheReportShowsThreeZeroTimes) {
    start();
    NetStats& stats = node->stats();
    // Set to values that differ from the reset ones, so the checks after the click prove that the
    // ping cleared them.
    stats.pingedHosts = 2;
    stats.pingedFiles = 9;
    stats.pingTimeSum = 100;
    stats.pingTimeMin = 40;
    stats.pingTimeMax = 60;
    QTest::mouseClick(window().control(MainWindow::kPing), Qt::LeftButton);
    EXPECT_EQ(stats.pingedHosts, 0);
    EXPECT_EQ(stats.pingedFiles, 0);
    // The minimum restarts at a high value and the maximum at 0, so that the first time measured
    // can replace both.
    EXPECT_EQ(stats.pingTimeMin, 10000);
    EXPECT_EQ(stats.pingTimeMax, 0);
    auto* status = qobject_cast<QPlainTextEdit*>(window().control(MainWindow::kStatus));
    // Empty parts are dropped, so a line break at the end of the text does not hide the report,
    // which is the last line.
    QStringList lines = status->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().count("0ms"), 3) << lines.last().toStdString();
    EXPECT_FALSE(status->toPlainText().contains('\r'));
    closeByHand();
}

TEST_F(QtWindowTest, ClosingTheWindowStoresTheWidthsTheUserDragged) {
    start();
    auto* list = qobject_cast<QTreeView*>(pane(MainWindow::kNetworkPane).control(kConnections));
    ASSERT_NE(list, nullptr);
    // The same 7 pixels that list_view_test.cpp finds between the viewport and the usable width,
    // so a quarter of this is a share of 25000.
    int usable = list->maximumViewportSize().width() - 7;
    list->header()->resizeSection(0, usable / 4);
    closeByHand();
    QString ini = QString::fromStdString(profile.read("Skarvion.ini"));
    // The stored widths count columns from 1, so w1 is section 0, the one resized above.
    QRegularExpressionMatch share = QRegularExpression("nlvw_w1=(\\d+)").match(ini);
    ASSERT_TRUE(share.hasMatch()) << ini.toStdString();
    // The tolerance is one pixel expressed as a share, plus one for the division.
    EXPECT_NEAR(share.captured(1).toInt(), 25000, 100000 / usable + 1);
}

}  // namespace
}  // namespace skarvion::qt
