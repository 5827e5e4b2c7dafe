#pragma once

#include <QGroupBox>

namespace skarvion::qt {

// A group box drawn as templates mean it: the caption stands on the frame's top line, which
// runs through the middle of the template's first line of text, so that the controls placed
// inside (from that line's end down) sit within the frame. Frame and caption are drawn in the
// colours of the window's palette, light or dark.
class FrameBox final : public QGroupBox {
    Q_OBJECT

public:
    FrameBox(const QString& title, QWidget* parent);

    // The width the caption takes, with its gap and the frame's corner before it.
    int titleRoom() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int indent() const;
};

}  // namespace skarvion::qt
