/*
 * Checks that a RowTable and the tree view bound to it stay in step in both directions. The
 * fixture builds a dialog with one list, binds the table to it and adds the columns; from then on
 * tests change the table and read the view's model, or act on the view and read the table or the
 * recorded notifications. Column widths are kept as shares of 100000 and turned into pixels by the
 * view. The table has to outlive its binding to the dialog.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>

#include "core/row_table.h"
#include "recording_handler.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_toolkit.h"

namespace skarvion::qt {
namespace {

using test::RecordingHandler;
using ui::ControlKind;
using ui::ControlSpec;
using ui::Notification;
using ui::Place;

constexpr int kList = 1025;

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list covers the whole dialog, 272 by 120 in dialog units.
        ui::DialogTemplate list{
            902, 272, 120, {ControlSpec{ControlKind::ListView, kList, "", Place{0, 0, 272, 120}}}};
        std::unique_ptr<ui::Dialog> made = toolkit.createDialog(list, handler, nullptr);
        // The unique_ptr is released first and its pointer handed straight to the other, so the
        // dialog has one owner throughout. The static cast relies on QtToolkit making QtDialog
        // objects.
        dialog.reset(static_cast<QtDialog*>(made.release()));
        view = qobject_cast<QTreeView*>(dialog->control(kList));
        ASSERT_NE(view, nullptr);
        // Bound while still empty, so the columns and rows added later reach the view as changes
        // and not as a first load.
        dialog->bindList(kList, table);
        // The shares add up to 100000, the full usable width; Location gets 0 and takes no room.
        table.addColumn("File", 50000);
        table.addColumn("Size", 20000);
        table.addColumn("Status", 30000);
        table.addColumn("Location", 0);
    }

    // Appends, and writes each row's number at that moment into Size. The number stays with the
    // row when it moves, so it tells where the row was added.
    void fill(std::initializer_list<const char*> files) {
        for (const char* file : files) {
            int row = table.insertRow(table.rowCount(), file);
            table.setCell(row, 1, std::to_string(row));
        }
    }

    // Reads the view's model and not the table, so a change that was not passed on shows up as a
    // wrong text.
    QString shown(int row, int column) const {
        return view->model()->index(row, column).data().toString();
    }

    // Selects rows through the view's selection model, as a click with Ctrl does.
    void userSelects(std::initializer_list<int> rows) {
        QItemSelection selection;
        for (int row : rows) {
            // The range spans all four columns, since isRowSelected counts a row only if every
            // column of it is selected.
            selection.select(view->model()->index(row, 0), view->model()->index(row, 3));
        }
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    std::vector<int> tableSelection() const {
        std::vector<int> rows;
        for (int row = 0; row < table.rowCount(); ++row) {
            if (table.isSelected(row)) rows.push_back(row);
        }
        return rows;
    }

    QRect rowRect(int row) const { return view->visualRect(view->model()->index(row, 0)); }

    // Declared before the dialog, which unbinds it when it goes.
    RowTable table;
    // Members are destroyed in reverse order, so the toolkit and the handler are still there while
    // the dialog goes.
    QtToolkit toolkit;
    RecordingHandler handler;
    std::unique_ptr<QtDialog> dialog;
    // Points to the dialog's control and is valid only as long as the dialog.
    QTreeView* view = nullptr;
};

TEST_F(ListViewTest, ShowsTheTableAsItChanges) {
    EXPECT_EQ(view->model()->columnCount(), 4);
    EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), "Status");
    fill({"a.mp3", "b.mp3", "c.mp3"});
    ASSERT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(shown(1, 0), "b.mp3");
    EXPECT_EQ(shown(1, 1), "1");

    table.insertRow(0, "first.mp3");
    EXPECT_EQ(shown(0, 0), "first.mp3");
    EXPECT_EQ(shown(1, 0), "a.mp3");

    table.setCell(2, 2, "Connecting");
    EXPECT_EQ(shown(2, 2), "Connecting");

    table.deleteRow(0);
    EXPECT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(shown(0, 0), "a.mp3");

    table.deleteAllRows();
    EXPECT_EQ(view->model()->rowCount(), 0);
}

TEST_F(ListViewTest, TheUsersSelectionReachesTheTableAndFollowsItsRows) {
    fill({"a", "b", "c", "d"});
    userSelects({1, 3});
    EXPECT_EQ(tableSelection(), (std::vector<int>{1, 3}));

    // Rows that move keep their selection, in the table and in the view alike.
    table.insertRow(0, "top");
    EXPECT_EQ(tableSelection(), (std::vector<int>{2, 4}));
    // Row 2 is "b", which was selected. Its flag goes with it, and "d" moves from row 4 to row 3.
    table.deleteRow(2);
    EXPECT_EQ(tableSelection(), (std::vector<int>{3}));
    EXPECT_TRUE(view->selectionModel()->isRowSelected(3, QModelIndex()));
    EXPECT_FALSE(view->selectionModel()->isRowSelected(2, QModelIndex()));

    // Sorting reorders the rows and their flags; the view shows the table's selection.
    table.sortDirection = -1;
    table.sortRows();
    ASSERT_EQ(table.cell(0, 0), "top");
    // The rows top, a, c, d become top, d, c, a in descending order, so the selected "d" is now
    // row 1.
    EXPECT_EQ(tableSelection(), (std::vector<int>{1}));
    EXPECT_TRUE(view->selectionModel()->isRowSelected(1, QModelIndex()));
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);

    // A click without Ctrl makes the clicked row the only one.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(2).center());
    EXPECT_EQ(tableSelection(), (std::vector<int>{2}));
}

TEST_F(ListViewTest, ColumnClickReachesTheHandlerAndLeavesTheRowsAlone) {
    fill({"b", "c", "a"});
    QHeaderView* header = view->header();
    // The middle of the second column's header, well away from the edges, where a press would
    // start a resize.
    int middle = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(middle, header->height() / 2));
    ASSERT_EQ(handler.commands.size(), 1u);
    EXPECT_EQ(handler.commands[0].control, kList);
    EXPECT_EQ(handler.commands[0].what, Notification::ColumnClicked);
    EXPECT_EQ(handler.commands[0].column, 1);
    // The click only reports the column; sorting is left to the handler, and the recording one
    // does not sort.
    EXPECT_EQ(shown(0, 0), "b");
    EXPECT_EQ(shown(2, 0), "a");
    EXPECT_EQ(table.cell(0, 0), "b");
}

TEST_F(ListViewTest, DoubleClickReachesTheHandler) {
    fill({"a", "b"});
    // A user's double click starts with a plain click on the same row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(1).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(1).center());
    EXPECT_EQ(handler.count(kList, Notification::DoubleClicked), 1);
}

TEST_F(ListViewTest, ColumnSharesRoundTripThroughPixelWidths) {
    RowTableView* bound = table.view();
    ASSERT_NE(bound, nullptr);
    int usable = bound->usableWidth();
    ASSERT_GT(usable, 100);
    EXPECT_EQ(usable, view->maximumViewportSize().width() - 7);
    // One pixel is the rounding the share may lose.
    int pixel = 100000 / usable + 1;
    // A share is rounded to whole pixels and back. With 333 usable pixels, 50000 becomes 166
    // pixels and comes back as about 49850, within the tolerance of 100000 / 333 + 1 = 301.
    EXPECT_NEAR(table.columnWidthShare(0), 50000, pixel);
    EXPECT_NEAR(table.columnWidthShare(1), 20000, pixel);
    EXPECT_NEAR(table.columnWidthShare(2), 30000, pixel);
    EXPECT_EQ(view->header()->sectionSize(3), 0);
    EXPECT_EQ(table.columnWidthShare(3), 0);

    // A width the user dragged is what the table stores, and the list growing does not
    // stretch the columns.
    view->header()->resizeSection(1, usable / 4);
    // A quarter of the usable width is a share of 25000, less what the division by four cuts off.
    EXPECT_NEAR(table.columnWidthShare(1), 25000, pixel);
    dialog->widget()->resize(dialog->widget()->size() + QSize(0, 80));
    EXPECT_EQ(view->header()->sectionSize(1), usable / 4);

    // A table bound afresh gets its widths from the shares.
    RowTable other;
    other.addColumn("Host", 40000);
    dialog->bindList(kList, other);
    // Binding another table releases the first one, so a list shows one table at a time.
    EXPECT_EQ(table.view(), nullptr);
    EXPECT_EQ(view->model()->columnCount(), 1);
    EXPECT_NEAR(other.columnWidthShare(0), 40000, pixel);
    // The local table is destroyed at the end of this test, before the dialog, so the list must be
    // bound to the fixture's table again.
    dialog->bindList(kList, table);
}

TEST_F(ListViewTest, ModelStaysConsistentUnderEveryChange) {
    int problems = 0;
    // A message handler is a plain function pointer, so the lambda cannot capture; it reaches the
    // local count through this static pointer, which is set anew on each run.
    static int* counter = nullptr;
    counter = &problems;
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString&) {
            if (type != QtDebugMsg && QByteArray(context.category).startsWith("qt.modeltest")) {
                ++*counter;
            }
        });
    {
        // The tester checks the model at each of its signals and, in this mode, logs a warning
        // instead of ending the program. The block destroys it before the old handler returns, so
        // its messages are all counted.
        QAbstractItemModelTester tester(view->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        fill({"c", "a", "b", "d"});
        table.insertRow(2, "middle");
        table.insertRow(0, "top");
        table.setCell(3, 2, "Done");
        userSelects({0, 2});
        // Removes the first row, which is selected, and then the last, so both ends are covered
        // while a selection exists.
        table.deleteRow(0);
        table.deleteRow(table.rowCount() - 1);
        table.sortRows();
        table.addColumn("Extra", 10000);
        table.deleteAllRows();
        // Inserting into a table that was just emptied is a case of its own for the model.
        fill({"x"});
    }
    // The handler is process-wide; left in place, it would swallow the messages of later tests.
    qInstallMessageHandler(previous);
    EXPECT_EQ(problems, 0);
}

}  // namespace
}  // namespace skarvion::qt
