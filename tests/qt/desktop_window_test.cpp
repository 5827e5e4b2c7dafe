// The real window offscreen, driven with the mouse and the keys: the menus on the lists, the
// keys that pick panes and act on rows, and the window's place kept across runs.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

#include "core/row_table.h"
#include "qt_node_window.h"
#include "ui/panes/downloads_pane.h"
#include "ui/panes/main_window.h"
#include "ui/panes/search_pane.h"
#include "ui/qt/split_handle.h"

namespace skarvion::qt {
namespace {

using test::processEventsUntil;

// Each test starts the window with the settings it needs, and the helpers turn user actions into
// Qt events. Tests reach the node's tables through w.node and the widgets through w.pane and
// w.window, so they can compare what is shown with what is stored.
class DesktopWindow : public ::testing::Test {
protected:
    // Runs also when an ASSERT has ended the test early, so a window does not stay open into the
    // next test.
    void TearDown() override { w.stop(); }

    // Key shortcuts and focus need an active window. A failing ASSERT here leaves only this
    // helper; the calling test goes on.
    void activate() {
        QWidget* window = w.window().widget();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Null if the control is not a tree view.
    QTreeView* list(int pane, int id) { return qobject_cast<QTreeView*>(w.pane(pane).control(id)); }
    // A right click on a row, then a click on the menu's entry with this text.
    void chooseFromMenu(int pane, int id, int row, const QString& entry) {
        QTreeView* view = list(pane, id);
        ASSERT_NE(view, nullptr);
        QWidget* viewport = view->viewport();
        QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        // QTest sends only the press and the release, which select the row. The context menu event
        // that a desktop would add has to be sent separately below.
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        // sendEvent returns only when the event has been handled, so the menu must already be open
        // here, without a loop of its own that blocks the test.
        QMenu* menu = w.pane(pane).openMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() != entry) continue;
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                              menu->actionGeometry(action).center());
            return;
        }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }
    // Column 3 holds the location as address, port, index and 32 hex digits, joined by colons.
    // From index 5 and the name "second tune.ogg" the copied link becomes
    // /get/5/second%20tune.ogg, with the space escaped.
    void addResult(const std::string& file, int index) {
        RowTable& results = w.node->tables().results;
        int row = results.insertRow(results.rowCount(), file);
        results.setCell(row, 1, "2048");
        results.setCell(row, 2, "28");
        results.setCell(
            row, 3,
            "127.0.0.1:6346:" + std::to_string(index) + ":0123456789ABCDEF0123456789ABCDEF");
    }

    test::QtNodeWindow w;
};

TEST_F(DesktopWindow, ResultsAreCopiedAndQueuedFromTheirMenuAndWithEnter) {
    // Pane 3 is the search pane, so the results list is visible and can be clicked from the start.
    w.start({{"SelectedWnd", "3"}});
    activate();
    addResult("first.ogg", 4);
    addResult("second tune.ogg", 5);
    chooseFromMenu(MainWindow::kSearchPane, SearchPane::kResults, 1, "Copy location");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "http://127.0.0.1:6346/get/5/second%20tune.ogg");
    // The right click chose that row alone.
    EXPECT_FALSE(w.node->tables().results.isSelected(0));
    EXPECT_TRUE(w.node->tables().results.isSelected(1));

    chooseFromMenu(MainWindow::kSearchPane, SearchPane::kResults, 0, "Download selected files");
    const RowTable& queue = w.node->tables().queue;
    ASSERT_EQ(queue.rowCount(), 1);
    EXPECT_EQ(queue.cell(0, 0), "first.ogg");
    // Queuing from the menu also switches to the downloads pane, which is why the test has to go
    // back to the results below.
    EXPECT_EQ(w.nodeWindow->mainWindow().shownPane(), MainWindow::kDownloadsPane);

    // Back on the results, Enter downloads the selected one, as a double click does.
    QTest::keyClick(w.window().widget(), Qt::Key_4, Qt::ControlModifier);
    ASSERT_EQ(w.nodeWindow->mainWindow().shownPane(), MainWindow::kSearchPane);
    QTreeView* results = list(MainWindow::kSearchPane, SearchPane::kResults);
    results->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(results, Qt::Key_Return);
    // The same file is queued a second time: the queue takes duplicates, so both rows now read
    // "first.ogg".
    ASSERT_EQ(queue.rowCount(), 2);
    EXPECT_EQ(queue.cell(1, 0), "first.ogg");

    // Delete in the queue takes the selected entry out.
    QTreeView* queueView = list(MainWindow::kDownloadsPane, DownloadsPane::kQueue);
    // Ctrl+4 above left the search pane showing, so the downloads pane has to come back before its
    // queue can be clicked.
    QTest::keyClick(w.window().widget(), Qt::Key_3, Qt::ControlModifier);
    QTest::mouseClick(queueView->viewport(), Qt::LeftButton, Qt::NoModifier,
                      queueView->visualRect(queueView->model()->index(0, 0)).center());
    QTest::keyClick(queueView, Qt::Key_Delete);
    EXPECT_EQ(queue.rowCount(), 1);
}

TEST_F(DesktopWindow, CtrlFFindsTheSearchFieldFromAnyPane) {
    // Starts on a pane other than the search pane, so the shortcut has to switch panes as well as
    // move the focus.
    w.start({{"SelectedWnd", "4"}});
    activate();
    auto* edit =
        qobject_cast<QLineEdit*>(w.pane(MainWindow::kSearchPane).control(SearchPane::kSearchEdit));
    ASSERT_NE(edit, nullptr);
    edit->setText("earlier");
    QTest::keyClick(w.window().widget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(w.nodeWindow->mainWindow().shownPane(), MainWindow::kSearchPane);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // Its text is selected: what the user types next replaces it.
    EXPECT_EQ(edit->selectedText(), "earlier");
    QTest::keyClicks(edit, "new");
    EXPECT_EQ(edit->text(), "new");
}

// Moves, resizes and drags, closes the window, checks the lines written to the profile, then
// starts again on the same profile and expects the same geometry.
TEST_F(DesktopWindow, TheWindowOpensWhereItWasAsLargeAsItWas) {
    w.start();
    QWidget* window = w.window().widget();
    // Taken before the drag, since the width in pixels is not a fixed number and the test can only
    // check the difference of 30.
    const int listWidth = w.window().control(MainWindow::kPaneList)->width();
    window->move(60, 40);
    // Measured from the minimum size, so the window cannot refuse the new size as too small.
    window->resize(window->minimumSize() + QSize(120, 70));
    // The user drags the bar between the pane list and the panes 30 pixels to the right.
    auto* handle = window->findChild<SplitHandle*>();
    ASSERT_NE(handle, nullptr);
    // Press, move and release carry a local and a screen position, both shifted by the same 30
    // pixels, so the drag has the same length whichever of the two the handle reads.
    QPointF at = QRectF(handle->rect()).center();
    QPointF screen = handle->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, screen, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    // A move is caused by no button, so the button is NoButton while the set of held buttons still
    // has the left one.
    QMouseEvent move(QEvent::MouseMove, at + QPointF(30, 0), screen + QPointF(30, 0), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, at + QPointF(30, 0), screen + QPointF(30, 0),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    EXPECT_EQ(w.window().control(MainWindow::kPaneList)->width(), listWidth + 30);
    // The panes moved over with it.
    const QPoint paneCorner = w.pane(0).widget()->pos();
    // Size and place are read before closing, as they are what the profile and the restarted
    // window are compared with.
    const QSize size = window->size();
    const QPoint place = window->pos();
    w.closeByHand();

    const QString ini = QString::fromStdString(w.profile.read("Skarvion.ini"));
    for (const QString& line :
         {QString("wnd_x=%1").arg(place.x()), QString("wnd_y=%1").arg(place.y()),
          QString("wnd_width=%1").arg(size.width()), QString("wnd_height=%1").arg(size.height()),
          QString("panelist_width=%1").arg(listWidth + 30)}) {
        // The line breaks on both sides make this a match of the whole line: "wnd_x=60" is not
        // found in "wnd_x=600".
        EXPECT_TRUE(ini.contains("\n" + line + "\n")) << line.toStdString();
    }

    w.restart();
    EXPECT_EQ(w.window().widget()->size(), size);
    EXPECT_EQ(w.window().widget()->pos(), place);
    EXPECT_EQ(w.window().control(MainWindow::kPaneList)->width(), listWidth + 30);
    EXPECT_EQ(w.pane(0).widget()->pos(), paneCorner);
}

TEST_F(DesktopWindow, APlaceOnNoScreenLeavesTheWindowWhereTheDesktopPutsIt) {
    w.start(
        {{"wnd_x", "-20000"}, {"wnd_y", "-20000"}, {"wnd_width", "900"}, {"wnd_height", "700"}});
    // The stored size is used even though the stored place is not. expandedTo takes the larger
    // value in each direction: with a minimum of 950 by 600 the window would be 950 by 700.
    EXPECT_EQ(w.window().widget()->size(),
              QSize(900, 700).expandedTo(w.window().widget()->minimumSize()));
    EXPECT_NE(w.window().widget()->pos(), QPoint(-20000, -20000));
}

}  // namespace
}  // namespace skarvion::qt
