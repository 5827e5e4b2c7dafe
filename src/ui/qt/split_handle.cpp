/*
 * Turns left-button mouse events on a narrow bar into press and drag callbacks.
 */
#include "ui/qt/split_handle.h"

#include <QMouseEvent>

namespace skarvion::qt {

SplitHandle::SplitHandle(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SplitHCursor);
}

void SplitHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Screen coordinates: the handle itself moves while it is dragged.
    pressX_ = static_cast<int>(event->globalPosition().x());
    dragging_ = true;
    if (onPress) onPress();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event) {
    // The distance counts from the press, not from the last move: pressed at 400, moves to 410 and
    // 425 report 10 and 25.
    if (dragging_ && onDrag) onDrag(static_cast<int>(event->globalPosition().x()) - pressX_);
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

}  // namespace skarvion::qt
