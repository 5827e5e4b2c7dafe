/*
 * Lets the style draw an empty push button and paints the text itself from the left. textRect
 * gives the room, drawnText shortens the text to it, and painting and tool tip both use that
 * result, so they agree.
 */
#include "ui/qt/left_aligned_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace skarvion::qt {

LeftAlignedButton::LeftAlignedButton(QWidget* parent) : QPushButton(parent) {}

void LeftAlignedButton::setShownText(const QString& text) {
    // Kept unescaped for drawing and measuring: "A&B" stays as it is here, while the button's own
    // text becomes "A&&B".
    text_ = text;
    // The accessible text; the '&' doubled so that it marks no shortcut.
    setText(QString(text).replace('&', "&&"));
    updateToolTip();
    update();
}

QRect LeftAlignedButton::textRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // Half a character of space on each side keeps the text off the button's edge.
    const int pad = fontMetrics().averageCharWidth() / 2;
    return contents.adjusted(pad, 0, -pad, 0);
}

QString LeftAlignedButton::drawnText() const {
    return fontMetrics().elidedText(text_, Qt::ElideMiddle, std::max(textRect().width(), 0));
}

void LeftAlignedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the button without its text, which is drawn here from the left.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.drawItemText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         palette(), isEnabled(), drawnText(), QPalette::ButtonText);
}

void LeftAlignedButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // A new width can cut the text or make it fit again, so the tip is decided anew.
    updateToolTip();
}

void LeftAlignedButton::updateToolTip() {
    // An empty tip removes the one left from a narrower width.
    setToolTip(drawnText() == text_ ? QString() : text_);
}

}  // namespace skarvion::qt
