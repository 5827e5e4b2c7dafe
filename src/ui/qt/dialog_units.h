#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include "ui/toolkit.h"

namespace skarvion::qt {

// Turns the dialog units of a template into pixels of the dialog's font and works out where a
// control sits once its dialog has been resized.
class DialogUnits {
public:
    // One unit across is a quarter of the average character width, one unit down an eighth of
    // the line height, so templates keep their proportions with any font.
    DialogUnits(int averageCharWidth, int lineHeight)
        : unitX_(averageCharWidth / 4.0), unitY_(lineHeight / 8.0) {}

    // The units of a font. Its average character width is that of its letters, as dialog
    // units have always been measured: the font's own table value is narrower for most fonts
    // and would cut the labels short.
    static DialogUnits ofFont(const QFont& font);

    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    QSize toPixels(int widthUnits, int heightUnits) const;

    // The control's rectangle in a dialog that has grown by `growth` pixels over the pixel
    // size of its template; a control never gets a negative size.
    QRect place(const ui::Place& place, QSize growth) const;

private:
    double unitX_;
    double unitY_;
};

}  // namespace skarvion::qt
