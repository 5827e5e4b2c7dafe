#pragma once

#include <QSize>

class QWidget;

namespace skarvion::qt {

// The room in pixels a control needs to show its whole text on one line, in its own font and
// style: a label's text, a button's or check box's text with the style's margins and marks,
// a frame's caption. An empty size for a control without a text of its own to fit (fields,
// lists), for a label that wraps its text (QLabel::heightForWidth says what that needs), and
// for a button that shortens a long text itself.
QSize textRoom(const QWidget& control);

}  // namespace skarvion::qt
