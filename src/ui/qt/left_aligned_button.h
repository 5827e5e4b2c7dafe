#pragma once

#include <QPushButton>

namespace skarvion::qt {

// A push button whose text starts at its left edge, as a path on a button reads best. A text
// wider than the button loses its middle ("/home/me/…/Downloads") and shows whole as the
// button's tool tip. The style draws the button itself, so it looks like every other.
class LeftAlignedButton final : public QPushButton {
    Q_OBJECT

public:
    explicit LeftAlignedButton(QWidget* parent);

    // The text exactly as it is shown, '&' included.
    void setShownText(const QString& text);
    const QString& shownText() const { return text_; }
    // The text as it is drawn now: the whole text, or its elided form.
    QString drawnText() const;
    // Where the text is drawn.
    QRect textRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();

    QString text_;
};

}  // namespace skarvion::qt
