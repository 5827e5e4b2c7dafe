/*
 * Runs the shared toolkit contract against the Qt toolkit. Each contract case comes in as a test
 * parameter and gets a driver of its own, which finds the Qt widget behind a control's id, acts on
 * it through events or direct calls, and reads lists and menus back as plain texts and numbers.
 * Actions fail the test when their control is missing or of the wrong class, while the list and
 * menu readers then return an empty result for the case to judge.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTreeView>

#include "support/toolkit_contract.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/split_handle.h"

namespace skarvion::qt {
namespace {

// The cast is unchecked, so the dialog must come from a Qt toolkit, such as the one this driver
// hands out.
QtDialog& qtDialog(ui::Dialog& dialog) {
    return static_cast<QtDialog&>(dialog);
}

template <class W>
W* widget(ui::Dialog& dialog, int id) {
    // Null means that the id has no widget or one of another class; the actions below assert on it
    // before use.
    return qobject_cast<W*>(qtDialog(dialog).control(id));
}

// The Qt toolkit on the offscreen platform, acted on with synthetic mouse and key events as a
// user's hands would send them.
class QtDriver final : public test::ToolkitDriver {
public:
    ui::Toolkit& toolkit() override { return toolkit_; }

    void type(ui::Dialog& dialog, int id, std::string_view text) override {
        QLineEdit* edit = widget<QLineEdit>(dialog, id);
        ASSERT_NE(edit, nullptr);
        // Select everything, then type over it (or delete it, for no text at all).
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.empty()) {
            // Typing no characters would send no keys and leave the old text standing, so the
            // selection is deleted instead.
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            // A string_view need not end in a zero byte, so its length is passed along.
            QTest::keyClicks(edit, QString::fromUtf8(text.data(), qsizetype(text.size())));
        }
    }
    void click(ui::Dialog& dialog, int id) override {
        auto* button = widget<QAbstractButton>(dialog, id);
        ASSERT_NE(button, nullptr);
        // A check box takes clicks on its box, not on the blank beside its text.
        QPoint where = qobject_cast<QCheckBox*>(button) ? QPoint(6, button->height() / 2)
                                                        : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, where);
    }
    void pressEnter(ui::Dialog& dialog, int id) override {
        QLineEdit* edit = widget<QLineEdit>(dialog, id);
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Goes through the widget's close event, so the dialog can still refuse and ask its handler.
    void closeWindow(ui::Dialog& dialog) override { qtDialog(dialog).widget()->close(); }
    void chooseListEntry(ui::Dialog& dialog, int id, int position) override {
        auto* list = widget<QListWidget>(dialog, id);
        ASSERT_NE(list, nullptr);
        // The item is null for a position outside the list, which would otherwise be used on the
        // next line.
        ASSERT_NE(list->item(position), nullptr);
        QRect entry = list->visualItemRect(list->item(position));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
    }
    void selectRows(ui::Dialog& dialog, int id, const std::vector<int>& rows) override {
        // Through the view's selection model, as clicks with Ctrl held change it.
        QTreeView* view = widget<QTreeView>(dialog, id);
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        QItemSelection selection;
        for (int row : rows) {
            // Takes the row from its first to its last column, because shownList counts a row as
            // selected only when all of its cells are.
            selection.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
        }
        // Replaces the old selection in one step: rows 0 and 2 leave exactly these two selected,
        // and an empty list of rows clears the selection.
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    void doubleClickRow(ui::Dialog& dialog, int id, int row) override {
        QTreeView* view = widget<QTreeView>(dialog, id);
        ASSERT_NE(view, nullptr);
        // Any cell of the row would do; the first column is used, in the viewport's coordinates,
        // where the clicks are sent.
        QPoint where = view->visualRect(view->model()->index(row, 0)).center();
        // A user's double click starts with a plain click on the same row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, where);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, where);
    }
    void clickColumn(ui::Dialog& dialog, int id, int column) override {
        QTreeView* view = widget<QTreeView>(dialog, id);
        ASSERT_NE(view, nullptr);
        QHeaderView* header = view->header();
        // The position already allows for sideways scrolling. A column that starts at 100 and is
        // 60 wide is clicked at 130, well away from its edges, where a press would begin a resize.
        int middle = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(middle, header->height() / 2));
    }
    void dragColumn(ui::Dialog& dialog, int id, int column, int pixels) override {
        // What the header does at the end of the user's drag.
        QTreeView* view = widget<QTreeView>(dialog, id);
        ASSERT_NE(view, nullptr);
        // The number is the column's new width, not the distance dragged.
        view->header()->resizeSection(column, pixels);
    }

    void openListMenu(ui::Dialog& dialog, int id, int row) override {
        QTreeView* view = widget<QTreeView>(dialog, id);
        ASSERT_NE(view, nullptr);
        // A click anywhere closes a menu still open, as it does for the user.
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QWidget* viewport = view->viewport();
        // Used for a negative row: near the bottom left corner, which is blank as long as the rows
        // do not fill the view.
        QPoint where(4, viewport->height() - 4);
        if (row >= 0) where = view->visualRect(view->model()->index(row, 0)).center();
        // The press comes before the menu event, so the view can change its selection to the
        // clicked row before the menu is asked for.
        QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, where);
        QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, where);
        // Carries the point twice, in the viewport's coordinates to find the row and in the
        // screen's to place the menu.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, where, viewport->mapToGlobal(where));
        QApplication::sendEvent(viewport, &menu);
    }
    void chooseMenuEntry(ui::Dialog& dialog, std::string_view text) override {
        QMenu* menu = qtDialog(dialog).openMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            // Compares the text as the user reads it, so a case asks for "Save & quit" although
            // the action stores the '&' doubled. The first match is taken.
            if (action->isSeparator() || entryText(*action) != text) continue;
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                              menu->actionGeometry(action).center());
            // The click may close the menu and run its command, so no further action is looked at.
            return;
        }
        ADD_FAILURE() << "no menu entry " << text;
    }
    void clickInto(ui::Dialog& dialog, int id) override {
        // Comes before setFocus, since a control in an inactive window would not become the
        // application's focus widget.
        activate(dialog);
        QWidget* control = qtDialog(dialog).control(id);
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::MouseFocusReason);
    }
    void pressKeys(ui::Dialog& dialog, std::string_view keys) override {
        activate(dialog);
        QKeySequence sequence(QString::fromUtf8(keys.data(), qsizetype(keys.size())),
                              QKeySequence::PortableText);
        // One key with its modifiers, such as "Ctrl+A". A chord like "Ctrl+K, Ctrl+C" counts as
        // two and is refused, because just the first would be sent.
        ASSERT_EQ(sequence.count(), 1);
        QWidget* target = QApplication::focusWidget();
        // With no control focused the keys go to the top-level window, where its shortcuts can
        // still take them.
        if (!target) target = qtDialog(dialog).widget()->window();
        QTest::keyClick(target, sequence[0].key(), sequence[0].keyboardModifiers());
    }
    void dragSplitter(ui::Dialog& dialog, int pixels) override {
        auto* handle = qtDialog(dialog).widget()->findChild<SplitHandle*>();
        ASSERT_NE(handle, nullptr);
        // The centre as a fractional point, since the mouse events take their positions that way.
        const QPointF at = QRectF(handle->rect()).center();
        const QPointF to = at + QPointF(pixels, 0);
        // The two button arguments differ in meaning: the first names the button that caused the
        // event, the second those held down. So the press has the left button in both, and the
        // move below has no cause but the left button held.
        QMouseEvent press(QEvent::MouseButtonPress, at, handle->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // The handle moves under the mouse as it is dragged: where the mouse goes is said
        // on the screen.
        QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(at) + QPointF(pixels, 0),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        // The left button caused this event and is no longer among those held.
        QMouseEvent release(QEvent::MouseButtonRelease, to,
                            handle->mapToGlobal(at) + QPointF(pixels, 0), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }

    std::vector<std::string> listEntries(ui::Dialog& dialog, int id) override {
        std::vector<std::string> entries;
        auto* list = widget<QListWidget>(dialog, id);
        // The test for null is part of the loop's condition, so a missing list gives no entries
        // instead of a failure.
        for (int i = 0; list && i < list->count(); ++i) {
            entries.push_back(list->item(i)->text().toStdString());
        }
        return entries;
    }
    test::ShownList shownList(ui::Dialog& dialog, int id) override {
        test::ShownList shown;
        QTreeView* view = widget<QTreeView>(dialog, id);
        // Without a view or a model there is nothing to read, and the empty result stands for
        // that.
        if (!view || !view->model()) return shown;
        QAbstractItemModel* model = view->model();
        for (int c = 0; c < model->columnCount(); ++c) {
            shown.titles.push_back(model->headerData(c, Qt::Horizontal).toString().toStdString());
        }
        for (int r = 0; r < model->rowCount(); ++r) {
            std::vector<std::string> cells;
            for (int c = 0; c < model->columnCount(); ++c) {
                cells.push_back(model->index(r, c).data().toString().toStdString());
            }
            shown.rows.push_back(std::move(cells));
            // True only when the whole row is selected, not for a single cell. Rows are visited
            // from the top, so the selected numbers come out in rising order.
            if (view->selectionModel()->isRowSelected(r, QModelIndex())) {
                shown.selected.push_back(r);
            }
        }
        return shown;
    }

    std::vector<test::ShownEntry> shownMenu(ui::Dialog& dialog) override {
        std::vector<test::ShownEntry> shown;
        QMenu* menu = qtDialog(dialog).openMenu();
        if (!menu) return shown;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                // A separator has no text to report; the last flag marks it, and its enabled flag
                // is fixed at true so that cases can compare it.
                shown.push_back({"", true, true});
            } else {
                shown.push_back({entryText(*action), action->isEnabled(), false});
            }
        }
        return shown;
    }
    int focusedControl(ui::Dialog& dialog) override {
        // The focus belongs to the application and not to one dialog, so the dialog is asked which
        // of its ids the focused widget has.
        return qtDialog(dialog).controlOf(QApplication::focusWidget());
    }

private:
    // An entry's text as the user reads it: '&&' shows as one '&'.
    static std::string entryText(const QAction& action) {
        return QString(action.text()).replace("&&", "&").toStdString();
    }
    // Keys and focus reach an active window only.
    static void activate(ui::Dialog& dialog) {
        // A pane is a child widget and cannot be active itself; window() gives the top-level
        // window that holds it.
        QWidget* window = qtDialog(dialog).widget()->window();
        // Activating takes a wait for the window system, which is skipped when the window is
        // active already.
        if (QApplication::activeWindow() == window) return;
        window->activateWindow();
        // A failed assertion leaves just this function: the caller goes on, with the failure
        // recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    QtToolkit toolkit_;
};

class QtToolkitContract : public ::testing::TestWithParam<test::ToolkitContractCase> {};

TEST_P(QtToolkitContract, Holds) {
    // Made anew for each case, so no toolkit state passes from one case to the next.
    QtDriver driver;
    GetParam().run(driver);
}

// Turns each contract case into a test with its own name, so a failure names the rule that was
// broken and one case can be run by itself.
INSTANTIATE_TEST_SUITE_P(Cases, QtToolkitContract,
                         ::testing::ValuesIn(test::toolkitContractCases()),
                         test::toolkitContractCaseName);

}  // namespace
}  // namespace skarvion::qt
