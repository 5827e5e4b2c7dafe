/*
 * Builds dialogs from templates and checks both directions between the program and the Qt widgets.
 * A test either calls the dialog and looks at the widgets, or sends mouse and key events to the
 * widgets and looks at the commands the recording handler has collected. The fixture makes a new
 * dialog and handler for each test from one shared template, so command counts start at zero. The
 * last tests need no dialog: they draw a FrameBox and a LeftAlignedButton directly and check
 * pixels and texts.
 */
#include "ui/qt/qt_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "recording_handler.h"
#include "ui/qt/frame_box.h"
#include "ui/qt/left_aligned_button.h"
#include "ui/qt/qt_toolkit.h"

namespace skarvion::qt {
namespace {

using test::RecordingHandler;
using ui::Command;
using ui::ControlKind;
using ui::ControlSpec;
using ui::DialogTemplate;
using ui::Notification;
using ui::Place;

// The template, the dialog's calls and the recorded commands share these numbers. Zero stays
// unused here because a request to close the window is reported with control 0.
enum Ids {
    kLabel = 1,
    kGo = 10,
    kOther = 11,
    kTick = 12,
    kName = 13,
    kDigits = 14,
    kStatus = 15,
    kPanes = 16,
    kRows = 17,
    kSlot = 18,
    kOff = 19,
};

// One of every kind of control, some of them following resizes.
DialogTemplate testTemplate() {
    // The last four numbers of a Place are the shares of a resize that go to x, y, width and
    // height: 1, 0, 0, 0 moves kOther right by the full growth, and 0, 0, 1, 1 stretches kRows
    // both ways. Left out, they keep the control still. After the Place comes whether the control
    // starts enabled; the 5 on kName limits typing to five characters. kSlot has the same place as
    // kRows, so a test can read the slot's corner from the list view.
    return DialogTemplate{
        900,
        200,
        140,
        {
            ControlSpec{ControlKind::GroupBox, -1, "Frame & more", Place{0, 0, 200, 60}},
            ControlSpec{ControlKind::Label, kLabel, "Name:", Place{4, 4, 40, 8}},
            ControlSpec{ControlKind::DefaultButton, kGo, "Go", Place{150, 4, 40, 14}},
            ControlSpec{ControlKind::Button, kOther, "Save & quit",
                        Place{150, 20, 40, 14, 1, 0, 0, 0}},
            ControlSpec{ControlKind::CheckBox, kTick, "Tick", Place{4, 20, 60, 10}},
            ControlSpec{ControlKind::Edit, kName, "", Place{4, 34, 100, 12, 0, 0, 1, 0}, true, 5},
            ControlSpec{ControlKind::NumberEdit, kDigits, "", Place{4, 48, 40, 12}},
            ControlSpec{ControlKind::StatusEdit, kStatus, "", Place{110, 34, 80, 24}},
            ControlSpec{ControlKind::ListBox, kPanes, "", Place{4, 64, 60, 40}},
            ControlSpec{ControlKind::ListView, kRows, "", Place{70, 64, 126, 50, 0, 0, 1, 1}},
            ControlSpec{ControlKind::Placeholder, kSlot, "", Place{70, 64, 126, 70, 0, 0, 1, 1}},
            ControlSpec{ControlKind::Button, kOff, "Off", Place{4, 120, 40, 14, 0, 1, 0, 0}, false},
        }};
}

class QtDialogTest : public ::testing::Test {
protected:
    void SetUp() override { dialog = create(testTemplate(), handler); }

    std::unique_ptr<QtDialog> create(const DialogTemplate& dialogTemplate,
                                     RecordingHandler& recorder, ui::Dialog* parent = nullptr) {
        std::unique_ptr<ui::Dialog> made = toolkit.createDialog(dialogTemplate, recorder, parent);
        // The toolkit hands out the base type, while the tests need the widgets behind it. The
        // cast is unchecked and holds because the toolkit here is the Qt one; release passes the
        // ownership on, so there is one owner at a time.
        return std::unique_ptr<QtDialog>(static_cast<QtDialog*>(made.release()));
    }

    template <class W>
    W* widget(int id) {
        // Gives null both for an id without a widget and for a widget of another class, so one
        // test against null checks presence and kind together.
        return qobject_cast<W*>(dialog->control(id));
    }

    // Members are destroyed in reverse order: the dialog goes first, while the handler it reports
    // to and the toolkit still exist.
    QtToolkit toolkit;
    RecordingHandler handler;
    std::unique_ptr<QtDialog> dialog;
};

TEST_F(QtDialogTest, RendersEveryKindAndShowsTextsAsGiven) {
    EXPECT_TRUE(handler.initialised);
    EXPECT_TRUE(dialog->visible());
    // These stop the test at a missing control, because the lines further down use the pointers
    // without checking them.
    ASSERT_NE(widget<QLabel>(kLabel), nullptr);
    ASSERT_NE(widget<QPushButton>(kGo), nullptr);
    ASSERT_NE(widget<QCheckBox>(kTick), nullptr);
    ASSERT_NE(widget<QLineEdit>(kName), nullptr);
    ASSERT_NE(widget<QLineEdit>(kDigits), nullptr);
    ASSERT_NE(widget<QPlainTextEdit>(kStatus), nullptr);
    ASSERT_NE(widget<QListWidget>(kPanes), nullptr);
    ASSERT_NE(widget<QTreeView>(kRows), nullptr);
    // A placeholder only reserves a place for a child pane and gets no widget.
    EXPECT_EQ(dialog->control(kSlot), nullptr);
    EXPECT_TRUE(widget<QPlainTextEdit>(kStatus)->isReadOnly());

    // '&' is a character of the node's texts, not a keyboard shortcut mark.
    EXPECT_EQ(dialog->text(kOther), "Save & quit");
    // Qt reads a single '&' in a button's text as a shortcut mark, so the widget holds it doubled
    // while the dialog gives the text back as it was set.
    EXPECT_EQ(widget<QPushButton>(kOther)->text(), "Save && quit");
    dialog->setText(kLabel, "Files:");
    EXPECT_EQ(widget<QLabel>(kLabel)->text(), "Files:");
    EXPECT_EQ(dialog->text(kLabel), "Files:");
    EXPECT_TRUE(widget<QLabel>(kLabel)->toolTip().isEmpty());
    // A text longer than the label's place loses its end on the screen, never in the program,
    // and shows whole as the tool tip.
    dialog->setText(kLabel, "Files scanned: 123456789");
    EXPECT_EQ(dialog->text(kLabel), "Files scanned: 123456789");
    EXPECT_TRUE(widget<QLabel>(kLabel)->text().endsWith(QChar(0x2026)));
    // Measures the shortened text with the label's own font: ending in an ellipsis would not help
    // if the rest were still too wide.
    EXPECT_LE(
        widget<QLabel>(kLabel)->fontMetrics().horizontalAdvance(widget<QLabel>(kLabel)->text()),
        widget<QLabel>(kLabel)->width());
    EXPECT_EQ(widget<QLabel>(kLabel)->toolTip(), "Files scanned: 123456789");

    dialog->setTitle("Skarvion test");
    EXPECT_EQ(dialog->title(), "Skarvion test");
    EXPECT_EQ(dialog->widget()->windowTitle(), "Skarvion test");

    EXPECT_FALSE(dialog->enabled(kOff));
    EXPECT_FALSE(dialog->control(kOff)->isEnabled());
    dialog->setEnabled(kOff, true);
    EXPECT_TRUE(dialog->enabled(kOff));
    EXPECT_TRUE(dialog->control(kOff)->isEnabled());
    // Setting a label, the title or the enabled state is the program's doing and sends no command.
    EXPECT_TRUE(handler.commands.empty());
}

TEST_F(QtDialogTest, StatusFieldShowsCrLfAsLineBreaks) {
    dialog->setText(kStatus, "Links: 0\r\nPing: 0ms/0ms/0ms\r\n");
    // The widget keeps lines and joins them with a bare line feed. The dialog has to turn these
    // back into CR LF, so that the program reads exactly what it wrote.
    EXPECT_EQ(widget<QPlainTextEdit>(kStatus)->toPlainText(), "Links: 0\nPing: 0ms/0ms/0ms\n");
    EXPECT_EQ(dialog->text(kStatus), "Links: 0\r\nPing: 0ms/0ms/0ms\r\n");
}

TEST_F(QtDialogTest, FillingAnEditFieldNotifiesAtOnceButTickingABoxDoesNot) {
    // Tells three outcomes apart: -1 if no command came, 0 if it came before the new text could be
    // read, 1 if the handler already saw "abc". No events are processed between setText and the
    // check, so the command must come from within the call.
    int seenDuringCall = -1;
    handler.onCommand = [&](ui::Dialog& d, const Command& c) {
        if (c.control == kName && c.what == Notification::Changed) {
            seenDuringCall = d.text(kName) == "abc" ? 1 : 0;
        }
    };
    dialog->setText(kName, "abc");
    EXPECT_EQ(seenDuringCall, 1);
    EXPECT_EQ(handler.count(kName, Notification::Changed), 1);
    // The same text again still counts as filling the field.
    dialog->setText(kName, "abc");
    // QLineEdit emits no textChanged when the text stays equal, so that signal alone would leave
    // the count at 1.
    EXPECT_EQ(handler.count(kName, Notification::Changed), 2);
    dialog->setNumber(kDigits, 6346);
    EXPECT_EQ(handler.count(kDigits, Notification::Changed), 1);
    EXPECT_EQ(dialog->number(kDigits), std::optional<uint32_t>(6346));

    dialog->setChecked(kTick, true);
    EXPECT_TRUE(dialog->checked(kTick));
    dialog->setChecked(kTick, false);
    EXPECT_FALSE(dialog->checked(kTick));
    // Two for kName and one for kDigits; ticking and clearing the box added none.
    EXPECT_EQ(handler.commands.size(), 3u);
}

TEST_F(QtDialogTest, UserActionsNotify) {
    // On its box: the blank part of the control to the right of the text takes no clicks.
    QCheckBox* tick = widget<QCheckBox>(kTick);
    QTest::mouseClick(tick, Qt::LeftButton, Qt::NoModifier, QPoint(6, tick->height() / 2));
    EXPECT_TRUE(dialog->checked(kTick));
    EXPECT_EQ(handler.count(kTick, Notification::Clicked), 1);

    QTest::mouseClick(widget<QPushButton>(kOther), Qt::LeftButton);
    EXPECT_EQ(handler.count(kOther, Notification::Clicked), 1);

    // Typing notifies per keystroke; the length limit holds for typing.
    QTest::keyClicks(widget<QLineEdit>(kName), "abcdefgh");
    EXPECT_EQ(dialog->text(kName), "abcde");
    // Eight keys are sent but the limit is five, so 'f', 'g' and 'h' change nothing and are not
    // reported.
    EXPECT_EQ(handler.count(kName, Notification::Changed), 5);

    QTest::keyClicks(widget<QLineEdit>(kDigits), "6a3-4 6");
    // The 'a', the '-' and the space are refused, which leaves 6, 3, 4 and 6.
    EXPECT_EQ(dialog->text(kDigits), "6346");
}

TEST_F(QtDialogTest, EnterInAnEditFieldReportsItThenPressesTheDefaultButton) {
    QLineEdit* name = widget<QLineEdit>(kName);
    QTest::keyClick(name, Qt::Key_Return);
    // Must stop here on another count, since the next lines index the commands. The order matters
    // too: the handler hears of the field before the button acts.
    ASSERT_EQ(handler.commands.size(), 2u);
    EXPECT_EQ(handler.commands[0].control, kName);
    EXPECT_EQ(handler.commands[0].what, Notification::EnterPressed);
    EXPECT_EQ(handler.commands[1].control, kGo);
    EXPECT_EQ(handler.commands[1].what, Notification::Clicked);

    // A disabled default button is not pressed.
    dialog->setEnabled(kGo, false);
    handler.commands.clear();
    // The keypad's Enter has a key code of its own, different from Return, and must be treated the
    // same way.
    QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(handler.commands.size(), 1u);
    EXPECT_EQ(handler.commands[0].what, Notification::EnterPressed);

    // A button with the focus is the one Enter presses.
    dialog->setEnabled(kGo, true);
    handler.commands.clear();
    QTest::keyClick(widget<QPushButton>(kOther), Qt::Key_Return);
    // Exactly one command: the default button kGo is enabled again, yet it must not be pressed as
    // well.
    ASSERT_EQ(handler.commands.size(), 1u);
    EXPECT_EQ(handler.commands[0].control, kOther);
    EXPECT_EQ(handler.commands[0].what, Notification::Clicked);
}

TEST_F(QtDialogTest, ListBoxReportsOnlyTheUsersChoice) {
    for (const char* entry : {"SkarvionNet", "Uploads", "Downloads"}) {
        dialog->addListEntry(kPanes, entry);
    }
    // Filling the list selects nothing by itself; -1 stands for no selection.
    EXPECT_EQ(dialog->selectedListEntry(kPanes), -1);
    dialog->selectListEntry(kPanes, 1);
    EXPECT_EQ(dialog->selectedListEntry(kPanes), 1);
    EXPECT_TRUE(handler.commands.empty());

    QListWidget* list = widget<QListWidget>(kPanes);
    QRect entry = list->visualItemRect(list->item(2));
    // The entry's rectangle is in the viewport's coordinates, so the click goes to the viewport
    // and not to the list around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
    EXPECT_EQ(dialog->selectedListEntry(kPanes), 2);
    EXPECT_EQ(handler.count(kPanes, Notification::SelectionChanged), 1);
}

TEST_F(QtDialogTest, ControlsFollowAResizeByTheirFactors) {
    QWidget* window = dialog->widget();
    // The places are taken from the laid-out window rather than written as pixels, so the test
    // does not depend on the font.
    QRect still = dialog->control(kLabel)->geometry();
    QRect mover = dialog->control(kOther)->geometry();
    QRect list = dialog->control(kRows)->geometry();
    QRect bottom = dialog->control(kOff)->geometry();
    QSize start = window->size();
    // The dialog opens at its smallest size, so growing is the direction to test.
    EXPECT_EQ(window->minimumSize(), start);

    window->resize(start + QSize(100, 50));
    EXPECT_EQ(dialog->control(kLabel)->geometry(), still);
    EXPECT_EQ(dialog->control(kOther)->geometry(), mover.translated(100, 0));
    EXPECT_EQ(dialog->control(kRows)->geometry(), list.adjusted(0, 0, 100, 50));
    // Of the growth of 100 by 50, kOff takes just the height as a move down, by its factors 0, 1,
    // 0, 0.
    EXPECT_EQ(dialog->control(kOff)->geometry(), bottom.translated(0, 50));
}

TEST_F(QtDialogTest, ChildPanesSitAtThePlaceholderAndGrowWithIt) {
    DialogTemplate paneTemplate{
        901,
        126,
        80,
        {ControlSpec{ControlKind::ListView, 1, "", Place{0, 10, 126, 70, 0, 0, 1, 1}},
         ControlSpec{ControlKind::Button, 2, "Remove", Place{0, 0, 40, 10}}}};
    // Declared before the pane, so it outlives the pane that reports to it.
    RecordingHandler paneHandler;
    std::unique_ptr<QtDialog> pane = create(paneTemplate, paneHandler, dialog.get());
    EXPECT_TRUE(paneHandler.initialised);
    // A dialog with a parent starts hidden, unlike the main one, and waits until placeChild puts
    // it in its place.
    EXPECT_FALSE(pane->visible());
    EXPECT_EQ(pane->widget()->parentWidget(), dialog->widget());

    QSize paneSize = pane->widget()->size();
    QRect paneList = pane->control(1)->geometry();
    dialog->placeChild(*pane, kSlot);
    EXPECT_TRUE(pane->visible());
    // The placeholder's place is that of the list view kRows in the template.
    QPoint corner = dialog->control(kRows)->geometry().topLeft();
    // Placing moves the pane to the slot's corner but keeps the pane's own size; it is not
    // stretched to the placeholder.
    EXPECT_EQ(pane->widget()->geometry(), QRect(corner, paneSize));

    dialog->widget()->resize(dialog->widget()->size() + QSize(60, 40));
    EXPECT_EQ(pane->widget()->geometry(), QRect(corner, paneSize + QSize(60, 40)));
    // The growth passes through two levels: the dialog's 60 by 40 goes to the slot and so to the
    // pane, and the pane's own factors pass it on to its list. The button has no factors and stays
    // in the corner.
    EXPECT_EQ(pane->control(1)->geometry(), paneList.adjusted(0, 0, 60, 40));
    EXPECT_EQ(pane->control(2)->geometry().topLeft(), QPoint(0, 0));

    pane->setVisible(false);
    EXPECT_FALSE(pane->visible());
    pane->destroy();
    EXPECT_TRUE(paneHandler.destroyed);
}

TEST_F(QtDialogTest, ClosingTheWindowAsksTheHandlerAndKeepsTheWindow) {
    dialog->widget()->close();
    // The close arrives as a command and the window stays up, which leaves it to the program
    // whether and when to go.
    EXPECT_EQ(handler.count(0, Notification::CloseRequested), 1);
    EXPECT_TRUE(dialog->widget()->isVisible());
}

TEST_F(QtDialogTest, DestroyingTheDialogFromItsOwnButtonIsSafe) {
    handler.onCommand = [&](ui::Dialog&, const Command& c) {
        // Destroys the dialog while its button is still handling the mouse release. The widget
        // must therefore outlive this call, or Qt would return into a deleted object.
        if (c.control == kOther) dialog.reset();
    };
    QTest::mouseClick(widget<QPushButton>(kOther), Qt::LeftButton);
    EXPECT_EQ(dialog, nullptr);
    // The widgets go with the next round of deferred deletes; nothing may call back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Still the one click: neither the end of the dialog nor the deletion of its widgets has sent
    // another command.
    EXPECT_EQ(handler.commands.size(), 1u);
}

}  // namespace
}  // namespace skarvion::qt

namespace skarvion::qt {
namespace {

TEST(FrameBoxTest, TheCaptionStandsOnTheFramesTopLine) {
    QWidget ground;
    // Declared after its parent, so it is destroyed first and the parent does not try to delete an
    // object on the stack.
    FrameBox box("Save new files to:", &ground);
    box.resize(300, 80);
    QImage picture = box.grab().toImage();
    // The middle of the empty frame shows the plain ground, against which the other pixels are
    // compared.
    const QColor background = picture.pixelColor(box.width() / 2, box.height() / 2);
    const int line = box.fontMetrics().height();
    // Right of the caption, the frame's top line runs through the middle of the first line of
    // text, where the caption stands.
    int top = -1;
    // Goes down a column 20 pixels from the right edge, away from the caption, to the first pixel
    // that differs. If there is none, top stays -1.
    for (int y = 0; y < picture.height() && top < 0; ++y) {
        if (picture.pixelColor(box.width() - 20, y) != background) top = y;
    }
    // With a font 16 high the line is expected at y = 8, give or take 2 pixels for rounding and
    // the style.
    EXPECT_NEAR(top, line / 2, 2);
    // Over the caption the line has a gap: the caption's text is there instead.
    int captionInk = 0;
    for (int x = 0; x < box.titleRoom(); ++x) {
        for (int y = 0; y < line; ++y) captionInk += picture.pixelColor(x, y) != background;
    }
    EXPECT_GT(captionInk, 20);
}

TEST(LeftAlignedButtonTest, APathStartsAtTheLeftAndALongOneLosesItsMiddle) {
    LeftAlignedButton button(nullptr);
    button.resize(200, 28);
    button.setShownText("/root/Tom & Jerry");
    EXPECT_EQ(button.text(), "/root/Tom && Jerry");
    EXPECT_EQ(button.drawnText(), "/root/Tom & Jerry");
    // The tool tip is needed only when something is cut, so a path that fits has none.
    EXPECT_TRUE(button.toolTip().isEmpty());
    // Less than two characters from the edge; a centred short text in a button 200 wide would
    // start much further right.
    EXPECT_LT(button.textRect().left(), button.fontMetrics().averageCharWidth() * 2);
    const QString path = "/home/somebody/a/rather/deep/directory/for/the/downloads/Downloads";
    button.setShownText(path);
    // Both ends must survive, as they tell where the path begins and which directory it names; the
    // ellipsis stands between them.
    EXPECT_TRUE(button.drawnText().startsWith("/home"));
    EXPECT_TRUE(button.drawnText().endsWith("Downloads"));
    EXPECT_TRUE(button.drawnText().contains(QChar(0x2026)));
    EXPECT_LE(button.fontMetrics().horizontalAdvance(button.drawnText()),
              button.textRect().width());
    EXPECT_EQ(button.toolTip(), path);
}

}  // namespace
}  // namespace skarvion::qt
