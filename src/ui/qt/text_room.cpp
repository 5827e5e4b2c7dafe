#include "ui/qt/text_room.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "ui/qt/frame_box.h"
#include "ui/qt/left_aligned_button.h"

namespace skarvion::qt {

namespace {

// Buttons and frames double '&' so that it marks no shortcut; it shows once.
QString shown(QString text) {
    return text.replace("&&", "&");
}

}  // namespace

QSize textRoom(const QWidget& control) {
    const QFontMetrics metrics = control.fontMetrics();
    if (auto* label = qobject_cast<const QLabel*>(&control)) {
        if (label->wordWrap() || label->text().isEmpty()) return QSize();
        const QMargins margins = label->contentsMargins();
        const int frame = 2 * label->margin();
        // One pixel more than the text: a label exactly as wide as its text may still lose
        // the last pixel column of it to rounding.
        return QSize(
            metrics.horizontalAdvance(label->text()) + margins.left() + margins.right() + frame + 1,
            metrics.height() + margins.top() + margins.bottom() + frame);
    }
    if (qobject_cast<const LeftAlignedButton*>(&control)) return QSize();
    if (auto* button = qobject_cast<const QPushButton*>(&control)) {
        if (button->text().isEmpty()) return QSize();
        QStyleOptionButton option;
        option.initFrom(button);
        option.features = button->autoDefault() ? QStyleOptionButton::AutoDefaultButton
                                                : QStyleOptionButton::None;
        // Without its text the style adds no least width of its own: what counts here is the
        // text with the style's margins, not how wide buttons like to be.
        const QSize text(metrics.horizontalAdvance(shown(button->text())) + 1, metrics.height());
        const QStyle* style = button->style();
        const int across =
            style->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width();
        // Down, the text needs only to clear the button's frame.
        int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        if (button->autoDefault()) {
            frame += style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, &option, button);
        }
        return QSize(across, metrics.height() + 2 * frame);
    }
    if (auto* box = qobject_cast<const QCheckBox*>(&control)) {
        if (box->text().isEmpty()) return QSize();
        // Across, the box, the gap and the text; down, the taller of box and text.
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box);
        return QSize(box->sizeHint().width(), std::max(metrics.height(), indicator));
    }
    if (auto* frame = qobject_cast<const FrameBox*>(&control)) {
        if (frame->title().isEmpty()) return QSize();
        return QSize(frame->titleRoom(), metrics.height());
    }
    return QSize();
}

}  // namespace skarvion::qt
