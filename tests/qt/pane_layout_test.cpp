/*
 * Starts the real node window and measures how each pane lies and fits at several font sizes and
 * on a dark palette. A test sets the application's font or palette, shows the panes one by one and
 * turns the visible controls into one list of rectangles in window coordinates; the overlap and
 * text checks both read that list. One test also grabs the drawn window and judges its pixels, and
 * another enlarges the font while the window is open. Font and palette belong to the whole
 * application, so the fixture saves them before a test and puts them back after the window is
 * gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <string>
#include <vector>

#include "qt_node_window.h"
#include "ui/panes/main_window.h"
#include "ui/qt/dialog_widget.h"
#include "ui/qt/frame_box.h"
#include "ui/qt/left_aligned_button.h"

namespace skarvion::qt {
namespace {

using test::processEventsUntil;

// A control as it lies in the window, with the name a failure reports it by.
struct Shown {
    QWidget* widget;
    QRect rect;  // in the window's coordinates
    std::string name;
};

// A widget that is none of the three kinds keeps an empty text, so a list reads as QListWidget ""
// while a check box reads as QCheckBox "Tick". Button texts come as Qt stores them, with a literal
// '&' doubled.
std::string nameOf(QWidget* widget) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) text = frame->title();
    return (widget->metaObject()->className() + (" \"" + text + "\"")).toStdString();
}

// The dark palette of a desktop in dark mode: light text on dark ground.
QPalette darkPalette() {
    // The two colours are the button's and the window's, and Qt derives the remaining roles from
    // them. The calls below then replace the roles whose derived colours would not be certain to
    // suit; without a colour group, setColor sets a role for active, inactive and disabled widgets
    // alike.
    QPalette dark(QColor(53, 53, 53), QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

// Every pane of the real window, at the desktop's font and at larger ones, on a light and a
// dark palette: no control overlaps another, every text fits its control.
class PaneLayout : public ::testing::Test {
protected:
    // Both are read before a test changes them. useFont scales from this saved font and not from
    // the current one, so 1.5 followed by 2.0 gives twice the desktop's size, not three times.
    void SetUp() override {
        font = QApplication::font();
        palette = QApplication::palette();
    }
    void TearDown() override {
        // The window goes first, so that no open window has to follow the font and palette being
        // put back. After a test that has stopped the node itself this call does nothing.
        w.stop();
        QApplication::setFont(font);
        QApplication::setPalette(palette);
    }

    void useFont(double scale) {
        QFont larger = font;
        // Works for a font sized in points: pointSizeF gives -1 for one sized in pixels.
        larger.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(larger);
    }

    // The controls of the main window and of the pane shown, where they lie in the window.
    std::vector<Shown> shownControls(int paneIndex) {
        std::vector<Shown> shown;
        QWidget* window = w.window().widget();
        // Window and pane go into one list, so a control of the pane is also compared with the
        // controls of the window around it.
        for (QtDialog* dialog : {&w.window(), &w.pane(paneIndex)}) {
            // Direct children are the controls themselves. A deeper search would also find their
            // inner parts, such as a list's viewport, which overlap the control they belong to.
            for (QWidget* child :
                 dialog->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                // A pane is itself a child of the window and covers the place of its own controls,
                // so it is left out here and its controls come in through the second dialog.
                if (!child->isVisible() || qobject_cast<DialogWidget*>(child)) continue;
                // A control's own position counts from its pane. With the pane at (70, 64), a
                // control at (4, 10) in it lands at (74, 74), which can be compared with the
                // window's controls.
                QRect rect(child->mapTo(window, QPoint(0, 0)), child->size());
                shown.push_back({child, rect, nameOf(child)});
            }
        }
        return shown;
    }

    void expectNothingOverlaps(const std::vector<Shown>& shown, const std::string& where) {
        for (size_t i = 0; i < shown.size(); ++i) {
            // Starting after i takes each pair once and never compares a control with itself.
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const Shown& a = shown[i];
                const Shown& b = shown[j];
                auto* frameA = qobject_cast<FrameBox*>(a.widget);
                auto* frameB = qobject_cast<FrameBox*>(b.widget);
                // When both are frames, the one earlier in the list counts as the outer one, and
                // the later must lie inside it or apart from it.
                if (frameA || frameB) {
                    // A control is inside a frame, below its caption, or apart from it.
                    const Shown& frame = frameA ? a : b;
                    const Shown& other = frameA ? b : a;
                    if (!frame.rect.intersects(other.rect)) continue;
                    // Leaves out the border of one pixel and the caption's line. A frame of 200x60
                    // at (0, 0) with a font 16 high leaves 198x43 at (1, 16); a control that
                    // starts at y = 10 would run into the caption and fail.
                    QRect inside =
                        frame.rect.adjusted(1, frame.widget->fontMetrics().height(), -1, -1);
                    EXPECT_TRUE(inside.contains(other.rect))
                        << where << ": " << other.name << " crosses the frame " << frame.name;
                    continue;
                }
                // Rectangles that merely touch do not intersect: one covering x 0 to 39 and a
                // neighbour starting at 40 pass.
                EXPECT_FALSE(a.rect.intersects(b.rect))
                    << where << ": " << a.name << " overlaps " << b.name;
            }
        }
    }

    void expectTextsFit(const std::vector<Shown>& shown, const std::string& where) {
        for (const Shown& s : shown) {
            // The control's own font is measured, which need not be the application's.
            const QFontMetrics metrics = s.widget->fontMetrics();
            const std::string what = where + ": " + s.name;
            if (auto* label = qobject_cast<QLabel*>(s.widget)) {
                const QRect room = label->contentsRect();
                if (label->wordWrap()) {
                    // A wrapping label may use several lines, so its width is given and the height
                    // it then needs is checked.
                    EXPECT_LE(label->heightForWidth(room.width()), room.height()) << what;
                } else {
                    EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width()) << what;
                    EXPECT_LE(metrics.height(), room.height()) << what;
                    // Shown whole, not cut short.
                    EXPECT_FALSE(label->text().endsWith(QChar(0x2026))) << what;
                }
            } else if (auto* path = qobject_cast<LeftAlignedButton*>(s.widget)) {
                // The path starts at the left, and a short one shows whole.
                EXPECT_LT(path->textRect().left(), metrics.averageCharWidth() * 2) << what;
                // The two texts differ once the middle has been cut out to save room, so equality
                // means that the path is drawn whole.
                EXPECT_EQ(path->drawnText(), path->shownText()) << what;
                EXPECT_LE(metrics.horizontalAdvance(path->drawnText()), path->textRect().width())
                    << what;
            } else if (auto* button = qobject_cast<QPushButton*>(s.widget)) {
                QStyleOptionButton option;
                // Gives the style the button's size, state and font, from which it works out the
                // room that its border and padding leave for the text.
                option.initFrom(button);
                const QRect room =
                    button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                // A doubled '&' is drawn as one. Measuring "Save && quit" as stored would count a
                // character that never shows.
                const QString text = QString(button->text()).replace("&&", "&");
                EXPECT_LE(metrics.horizontalAdvance(text), room.width()) << what;
                EXPECT_LE(metrics.height(), room.height()) << what;
            } else if (auto* box = qobject_cast<QCheckBox*>(s.widget)) {
                QStyleOptionButton option;
                option.initFrom(box);
                const QRect room =
                    box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
                EXPECT_LE(metrics.horizontalAdvance(box->text()), room.width()) << what;
                // The tick box stands beside the text and takes nothing from its height, so the
                // whole control's height is the limit here.
                EXPECT_LE(metrics.height(), box->height()) << what;
            } else if (auto* frame = qobject_cast<FrameBox*>(s.widget)) {
                EXPECT_LE(frame->titleRoom(), frame->width()) << what;
            } else if (auto* list = qobject_cast<QListWidget*>(s.widget)) {
                for (int i = 0; i < list->count(); ++i) {
                    EXPECT_LE(metrics.horizontalAdvance(list->item(i)->text()),
                              list->visualItemRect(list->item(i)).width())
                        << what << " entry " << i;
                }
            } else if (auto* report = qobject_cast<QPlainTextEdit*>(s.widget)) {
                // The status report's lines, as the node shows them at start.
                for (QTextBlock line = report->document()->begin(); line.isValid();
                     line = line.next()) {
                    // The document keeps its margin free on both sides: a viewport 300 wide with a
                    // margin of 4 leaves 292 for a line.
                    EXPECT_LE(
                        metrics.horizontalAdvance(line.text()),
                        report->viewport()->width() - 2 * report->document()->documentMargin())
                        << what << " line \"" << line.text().toStdString() << '"';
                }
            }
        }
    }

    // Every pane at the window's smallest size and grown by a good deal.
    void checkEveryPane(const std::string& where) {
        QWidget* window = w.window().widget();
        // Read at each call, because the smallest size depends on the font in use. From 600x400
        // the second round would run at 900x600.
        const QSize smallest = window->minimumSize();
        for (QSize size : {smallest, smallest + QSize(300, 200)}) {
            window->resize(size);
            for (int pane = 0; pane < MainWindow::kPaneCount; ++pane) {
                w.nodeWindow->mainWindow().showPane(pane);
                // Lets the resize and the change of pane take effect before any rectangle is read.
                QCoreApplication::processEvents();
                std::string at = where + ", pane " + std::to_string(pane) + " at " +
                                 std::to_string(size.width()) + "x" + std::to_string(size.height());
                std::vector<Shown> shown = shownControls(pane);
                expectNothingOverlaps(shown, at);
                expectTextsFit(shown, at);
                // The pane lies wholly in the window.
                QRect paneRect(w.pane(pane).widget()->pos(), w.pane(pane).widget()->size());
                // The pane's position counts from its parent, which is the window, so it can be
                // held directly against the window's own rectangle starting at (0, 0).
                EXPECT_TRUE(window->rect().contains(paneRect)) << at;
            }
        }
    }

    test::QtNodeWindow w;
    QFont font;
    QPalette palette;
};

// The font is set before start, so the window is built with it. Each scale gets a new node and
// window, with the settings file written afresh.
TEST_F(PaneLayout, EveryPaneReadsWellAtTheDesktopsFontAndLarger) {
    for (double scale : {1.0, 1.5, 2.0}) {
        useFont(scale);
        w.start();
        checkEveryPane("font x" + std::to_string(scale));
        w.stop();
    }
}

TEST_F(PaneLayout, ADarkPaletteKeepsTheLayoutAndDrawsDark) {
    QApplication::setPalette(darkPalette());
    useFont(1.5);
    w.start();
    checkEveryPane("dark");
    // Nothing draws a light ground of its own: the window as a whole is dark, and its texts
    // are light.
    for (int pane = 0; pane < MainWindow::kPaneCount; ++pane) {
        w.nodeWindow->mainWindow().showPane(pane);
        QCoreApplication::processEvents();
        // Draws the window with its child widgets into an image, without needing it on a screen.
        QImage picture = w.window().widget()->grab().toImage();
        double sum = 0;
        int light = 0;
        // Every second pixel in both directions is enough for an average: 600x400 gives 300 * 200
        // = 60000 samples.
        for (int y = 0; y < picture.height(); y += 2) {
            for (int x = 0; x < picture.width(); x += 2) {
                int lightness = picture.pixelColor(x, y).lightness();
                sum += lightness;
                // Adds one for a light pixel. The palette's text has lightness 230 and counts; the
                // highlight, (218 + 42) / 2 = 130, does not.
                light += lightness > 180;
            }
        }
        const double pixels = double(picture.height() / 2) * (picture.width() / 2);
        // The palette's window colour has a lightness of about 46. If half of the picture were
        // white instead, the average would be near 150 and fail.
        EXPECT_LT(sum / pixels, 90) << "pane " << pane;
        EXPECT_GT(light, 50) << "pane " << pane;
    }
}

TEST_F(PaneLayout, AFontThatGrowsWhileTheWindowIsOpenIsFollowed) {
    w.start();
    const QSize before = w.window().widget()->minimumSize();
    useFont(2.0);
    // The new font reaches the open window through events, so the test waits for its effect. A
    // smallest width of 600 must pass 900 first; without this wait, the checks could still measure
    // the old layout.
    ASSERT_TRUE(processEventsUntil(
        [&] { return w.window().widget()->minimumSize().width() > before.width() * 3 / 2; }));
    checkEveryPane("grown to x2");
}

}  // namespace
}  // namespace skarvion::qt
