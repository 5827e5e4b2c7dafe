#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include "ui/toolkit.h"

namespace skarvion::qt {

// Turns the dialog units of a template into pixels of the dialog's font and works out where a
// control sits once its dialog has been resized or its splitter dragged.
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

    // The same units stretched by these factors (1 or more): a font whose texts are wider
    // than the template's font had them is drawn on a wider grid, everything in proportion.
    DialogUnits stretched(QSizeF factors) const;

    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    QSize toPixels(int widthUnits, int heightUnits) const;

    // The control's rectangle in a dialog that has grown by `growth` pixels over the pixel
    // size of its template and whose splitter stands `split` pixels right of its template
    // place; a control never gets a negative size. Edges are rounded where they lie, so that
    // controls that meet in the template meet, and never overlap, in pixels.
    QRect place(const ui::Place& place, QSize growth, int split = 0) const;

private:
    DialogUnits(double unitX, double unitY, bool) : unitX_(unitX), unitY_(unitY) {}

    double unitX_;
    double unitY_;
};

}  // namespace skarvion::qt
