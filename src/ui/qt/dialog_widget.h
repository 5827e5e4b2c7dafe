#pragma once

#include <QWidget>
#include <functional>

namespace skarvion::qt {

// The window (or child pane) that a dialog draws its controls on. It only reports what
// happens to it; QtDialog decides what that means.
class DialogWidget : public QWidget {
    Q_OBJECT

public:
    explicit DialogWidget(QWidget* parent);

    // Called after every resize, and whenever the owner wants the controls placed again.
    std::function<void()> onLayout;
    // The user (or the session) asked to close the window; the close itself is refused.
    std::function<void()> onCloseRequest;
    // Enter that no control took for itself; true when it was used.
    std::function<bool()> onEnter;
    // The widget's font changed (the desktop's, or the application's).
    std::function<void()> onFontChange;

    // Drops every callback: the dialog behind them is gone and only the widget stays until
    // Qt can delete it safely.
    void detach();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
};

}  // namespace skarvion::qt
