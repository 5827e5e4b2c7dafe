#include "ui/qt/cell_delegates.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QStandardItemModel>
#include <QTreeView>

namespace skarvion::qt {
namespace {

// The texts the uploads and downloads tables show in their Status columns.
const char* const kStatusTexts[] = {
    "42% (204.8k/s)", "666% (12.5k/s)", "Complete",      "Error",        "Requesting",
    "Connecting(2)",  "Can't Write",    "100% (3.1k/s)", "Not Skarvion",
};

TEST(TransferDelegate, AStatusTextGivesTheBarItNames) {
    QStyleOptionViewItem cell;
    cell.rect = QRect(0, 0, 200, 20);
    cell.state = QStyle::State_Enabled;
    struct Expected {
        const char* status;
        bool bar;
        int maximum;
        int progress;
        bool enabled;
    } const cases[] = {
        {"42% (204.8k/s)", true, 100, 42, true},
        // No length: a bar without a maximum, which the style draws as busy.
        {"666% (12.5k/s)", true, 0, 0, true},
        {"Complete", true, 100, 100, true},
        {"Requesting", true, 100, 0, false},
        {"Connecting(2)", true, 100, 0, false},
        {"Error", false, 0, 0, false},
        {"Can't Write", false, 0, 0, false},
        {"Not Skarvion", false, 0, 0, false},
    };
    for (const Expected& c : cases) {
        std::optional<QStyleOptionProgressBar> bar = TransferDelegate::barFor(c.status, cell);
        ASSERT_EQ(bar.has_value(), c.bar) << c.status;
        if (!bar) continue;
        EXPECT_EQ(bar->maximum, c.maximum) << c.status;
        EXPECT_EQ(bar->progress, c.progress) << c.status;
        EXPECT_EQ(bool(bar->state & QStyle::State_Enabled), c.enabled) << c.status;
        // The text on the bar is the row's, as it stands.
        EXPECT_EQ(bar->text, c.status);
        EXPECT_TRUE(bar->textVisible) << c.status;
    }
}

// A list of status texts drawn by the delegate, with a highlight colour nothing else uses, so
// that the bars' filled parts can be found in the picture.
class DrawnStatuses : public ::testing::Test {
protected:
    void draw(const QPalette& palette) {
        for (const char* status : kStatusTexts) model.appendRow(new QStandardItem(status));
        view.setModel(&model);
        view.setItemDelegateForColumn(0, new TransferDelegate(&view));
        view.setPalette(palette);
        view.setHeaderHidden(true);
        view.setRootIsDecorated(false);
        view.resize(320, 400);
        picture = view.viewport()->grab().toImage();
    }

    static bool highlighted(QColor c) {
        return c.green() > 120 && c.green() > c.red() + 60 && c.green() > c.blue() + 60;
    }
    static bool reddish(QColor c) {
        return c.red() > 120 && c.red() > c.green() + 50 && c.red() > c.blue() + 40;
    }

    // How far across its cell a row's filled bar reaches, 0 to 1.
    double filled(int row) const {
        QRect cell = view.visualRect(model.index(row, 0));
        int last = -1;
        for (int x = cell.left(); x <= cell.right(); ++x) {
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                if (highlighted(picture.pixelColor(x, y))) last = x;
            }
        }
        return last < 0 ? 0.0 : double(last - cell.left() + 1) / cell.width();
    }
    int reddishPixels(int row) const {
        QRect cell = view.visualRect(model.index(row, 0));
        int n = 0;
        for (int x = cell.left(); x <= cell.right(); ++x) {
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                n += reddish(picture.pixelColor(x, y));
        }
        return n;
    }
    static QPalette withHighlight(QPalette palette) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Highlight, QColor(0, 200, 0));
            palette.setColor(group, QPalette::HighlightedText, Qt::white);
        }
        return palette;
    }

    QStandardItemModel model;
    QTreeView view;
    QImage picture;
};

TEST_F(DrawnStatuses, BarsFillAsFarAsTheirShareAndFailuresShowInRed) {
    draw(withHighlight(QPalette(QColor(239, 239, 239))));
    EXPECT_NEAR(filled(0), 0.42, 0.06);
    EXPECT_GT(filled(1), 0.0);  // busy
    EXPECT_NEAR(filled(2), 1.0, 0.03);
    EXPECT_EQ(filled(3), 0.0);
    // Waiting: an empty bar (a style may draw a sliver of a chunk at its very start).
    EXPECT_LT(filled(4), 0.02);
    EXPECT_LT(filled(5), 0.02);
    EXPECT_NEAR(filled(7), 1.0, 0.03);
    EXPECT_EQ(filled(8), 0.0);
    EXPECT_GT(reddishPixels(3), 10);
    EXPECT_GT(reddishPixels(6), 10);
    for (int row : {0, 2, 4, 8}) EXPECT_EQ(reddishPixels(row), 0) << row;
}

TEST_F(DrawnStatuses, OnADarkPaletteTheFailureColourStillStandsOut) {
    QPalette dark(QColor(45, 45, 48));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    draw(withHighlight(dark));
    EXPECT_NEAR(filled(0), 0.42, 0.06);
    EXPECT_GT(reddishPixels(3), 10);
    QStyleOptionViewItem cell;
    cell.palette = dark;
    // Light enough on a dark base: the red is lighter than the base by far.
    EXPECT_GT(TransferDelegate::failureColour(cell).lightness(), 150);
}

TEST(ByteSizeDelegate, ShowsUnitsRightAlignedAndLeavesOtherTextsAlone) {
    QStandardItemModel model;
    model.appendRow(new QStandardItem("4928307"));
    model.appendRow(new QStandardItem("about 5 MB"));
    ByteSizeDelegate delegate;
    EXPECT_EQ(delegate.displayText(QString("4928307"), QLocale::c()), "4.7 MB");
    EXPECT_EQ(delegate.displayText(QString("about 5 MB"), QLocale::c()), "about 5 MB");
    // The model's text stays the number, which is what sorting reads.
    EXPECT_EQ(model.index(0, 0).data().toString(), "4928307");
}

}  // namespace
}  // namespace skarvion::qt
