/*
 * Hands resize, close, Enter and font change events to callbacks set by the owner; each is tested
 * before use, as it may be unset or dropped by detach.
 */
#include "ui/qt/dialog_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace skarvion::qt {

DialogWidget::DialogWidget(QWidget* parent) : QWidget(parent) {}

// A close is still refused afterwards, because closeEvent ignores the event with or without a
// handler.
void DialogWidget::detach() {
    onLayout = nullptr;
    onCloseRequest = nullptr;
    onEnter = nullptr;
    onFontChange = nullptr;
}

void DialogWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (onLayout) onLayout();
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The window stays until its handler has shut things down in order and destroyed it.
    event->ignore();
    if (onCloseRequest) onCloseRequest();
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that one is masked out; Enter with Shift or Ctrl
    // goes to QWidget.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && onEnter &&
        onEnter()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialogWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && onFontChange) onFontChange();
}

}  // namespace skarvion::qt
