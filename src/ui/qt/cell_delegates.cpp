/*
 * Draws status and size cells from their text alone, without writing to the model.
 * TransferDelegate::paint has ui::readTransferLook classify the status, then leaves plain text to
 * the base class, draws the bar that barFor builds, or draws a warning sign with coloured text.
 * ByteSizeDelegate asks ui::formatByteSize whether a cell holds a size, and the shown text, the
 * alignment and the tool tip all hang on that answer.
 */
#include "ui/qt/cell_delegates.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "ui/cell_looks.h"

namespace skarvion::qt {

namespace {

using State = ui::TransferLook::State;

ui::TransferLook lookOf(const QString& status) {
    return ui::readTransferLook(status.toStdString());
}

// An option may come without a widget; the application's style then stands in.
QStyle* styleOf(const QStyleOptionViewItem& cell) {
    return cell.widget ? cell.widget->style() : QApplication::style();
}

}  // namespace

std::optional<QStyleOptionProgressBar> TransferDelegate::barFor(const QString& status,
                                                                const QStyleOptionViewItem& cell) {
    const ui::TransferLook look = lookOf(status);
    if (look.state == State::Plain || look.state == State::Failed) return std::nullopt;
    QStyleOptionProgressBar bar;
    // Selection and focus stay off the bar, since paint has already drawn them with the cell's
    // background.
    bar.state = (cell.state & ~(QStyle::State_Selected | QStyle::State_HasFocus)) |
                QStyle::State_Horizontal;
    bar.direction = cell.direction;
    bar.fontMetrics = cell.fontMetrics;
    bar.palette = cell.palette;
    // A little room around the bar keeps neighbouring rows' bars apart.
    bar.rect = cell.rect.adjusted(1, 1, -1, -1);
    // On a range of 0 to 100 the percentage serves as the progress value unchanged: 42 fills 42
    // parts of 100.
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = look.percent;
    bar.text = status;
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    switch (look.state) {
        case State::Unknown:
            // No maximum: the style draws a bar that says "busy".
            bar.maximum = 0;
            bar.progress = 0;
            break;
        case State::Waiting:
            // Nothing through yet: an empty bar, greyed.
            bar.state &= ~QStyle::State_Enabled;
            // The flag and the palette's group are changed together, so the bar is grey whichever
            // of them a style goes by.
            bar.palette.setCurrentColorGroup(QPalette::Disabled);
            break;
        default:
            break;
    }
    return bar;
}

QColor TransferDelegate::failureColour(const QStyleOptionViewItem& cell) {
    // A selected cell has the highlight colour behind its text, where a fixed red could be
    // unreadable.
    if (cell.state & QStyle::State_Selected) return cell.palette.color(QPalette::HighlightedText);
    // A red that reads on the base of either a light or a dark palette.
    const bool dark = cell.palette.color(QPalette::Base).lightness() < 128;
    return dark ? QColor(0xff, 0x7b, 0x72) : QColor(0xb3, 0x1d, 0x28);
}

void TransferDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The text is kept before it is cleared below, because the bar and the failure text still need
    // it.
    const QString status = cell.text;
    const ui::TransferLook look = lookOf(status);
    if (look.state == State::Plain) {
        // Takes the untouched option, as the base class fills in a copy of its own.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyle* style = styleOf(cell);
    // The cell's background and selection as for any other cell, without its text.
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

    // Plain texts have returned above, so a status without a bar can only be a failed one from
    // here on.
    if (std::optional<QStyleOptionProgressBar> bar = barFor(status, cell)) {
        style->drawControl(QStyle::CE_ProgressBar, &*bar, painter, cell.widget);
        return;
    }
    // Failed: a warning sign, then the text.
    painter->save();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, cell.widget) + 1;
    QRect area = cell.rect.adjusted(margin, 0, -margin, 0);
    // The sign is as tall as the text but leaves two pixels of the row free: a row of 20 with a
    // font height of 16 gives 16. A row of two pixels or less gets no sign.
    const int side = std::min(area.height() - 2, cell.fontMetrics.height());
    if (side > 0) {
        QIcon sign = style->standardIcon(QStyle::SP_MessageBoxWarning, &cell, cell.widget);
        QRect place(area.left(), area.center().y() - side / 2, side, side);
        sign.paint(painter, place);
        // QRect::right() is the last pixel inside the sign, hence the extra 1: with left 4, side
        // 16 and margin 3 it is 19, and the text starts at 23.
        area.setLeft(place.right() + margin + 1);
    }
    painter->setPen(failureColour(cell));
    painter->setFont(cell.font);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      cell.fontMetrics.elidedText(status, Qt::ElideRight, area.width()));
    // The view paints other cells with the same painter, so the pen and font must not stay
    // changed.
    painter->restore();
}

QString ByteSizeDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    if (auto shown = ui::formatByteSize(value.toString().toStdString())) {
        return QString::fromStdString(*shown);
    }
    return QStyledItemDelegate::displayText(value, locale);
}

void ByteSizeDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    // The base class has to run first, since it sets the alignment from the model and would
    // overwrite the one chosen below.
    QStyledItemDelegate::initStyleOption(option, index);
    // Numbers line up on their ends.
    if (ui::formatByteSize(index.data().toString().toStdString())) {
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
}

bool ByteSizeDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const QString text = index.data().toString().trimmed();
        if (ui::formatByteSize(text.toStdString())) {
            bool ok = false;
            // The exact count is read from the model's text, not the shortened one on screen; if
            // it does not convert, the base class handles the event.
            const qulonglong bytes = text.toULongLong(&ok);
            if (ok) {
                QToolTip::showText(event->globalPos(),
                                   QStringLiteral("%1 bytes").arg(view->locale().toString(bytes)),
                                   view);
                // Reports the event as handled, so the base class shows no tip of its own over
                // this one.
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace skarvion::qt
