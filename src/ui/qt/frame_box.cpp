#include "ui/qt/frame_box.h"

#include <QPainter>
#include <QPen>
#include <QStyle>

namespace skarvion::qt {

FrameBox::FrameBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

int FrameBox::indent() const {
    return fontMetrics().averageCharWidth();
}

int FrameBox::titleRoom() const {
    QString shown = title();
    shown.replace("&&", "&");
    // The corner before the caption, and a gap of half a character on either side of it.
    return 2 * indent() + fontMetrics().horizontalAdvance(shown) + fontMetrics().averageCharWidth();
}

void FrameBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();

    // The frame is drawn here: styles that draw a group box's frame put it under the caption's
    // line, which leaves the caption outside the frame and crowds the controls within.
    const QRect frame = rect().adjusted(0, line / 2, -1, -1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(frame).translated(0.5, 0.5), 2, 2);
    painter.restore();

    QString shown = title();
    shown.replace("&&", "&");
    if (shown.isEmpty()) return;
    const int gap = metrics.averageCharWidth() / 2;
    const int room = width() - 2 * indent();
    const QString text = metrics.elidedText(shown, Qt::ElideRight, std::max(room - 2 * gap, 0));
    QRect caption(indent(), 0, metrics.horizontalAdvance(text) + 2 * gap, line);
    // The gap in the frame's line is the colour of what lies around the box.
    painter.fillRect(caption, palette().brush(backgroundRole()));
    style()->drawItemText(&painter, caption.adjusted(gap, 0, -gap, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, palette(),
                          isEnabled(), text, QPalette::WindowText);
}

}  // namespace skarvion::qt
