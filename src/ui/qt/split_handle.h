#pragma once

#include <QWidget>
#include <functional>

namespace skarvion::qt {

// The bar between two parts of a dialog that the user drags sideways. It only reports how far
// the mouse has gone since the press; the dialog moves the controls.
class SplitHandle final : public QWidget {
    Q_OBJECT

public:
    explicit SplitHandle(QWidget* parent);

    // At the press, and after every move of the pressed mouse with the pixels it has moved
    // since the press.
    std::function<void()> onPress;
    std::function<void(int)> onDrag;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int pressX_ = 0;
    bool dragging_ = false;
};

}  // namespace skarvion::qt
