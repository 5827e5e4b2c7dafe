/*
 * Measures a font to find how many pixels one dialog unit takes across and down, then uses these
 * two factors to convert template sizes and to place controls after a resize or a splitter move.
 */
#include "ui/qt/dialog_units.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace skarvion::qt {

namespace {

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

DialogUnits DialogUnits::ofFont(const QFont& font) {
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Adding 26, half of 52, rounds the average to the nearest pixel: 390 pixels of letters give
    // 416 / 52 = 8.
    return DialogUnits((letters + 26) / 52, metrics.height());
}

DialogUnits DialogUnits::stretched(QSizeF factors) const {
    // Factors below 1 count as 1. The extra argument picks the constructor that takes finished
    // factors without dividing by 4 and 8.
    return DialogUnits(unitX_ * std::max(factors.width(), 1.0),
                       unitY_ * std::max(factors.height(), 1.0), true);
}

int DialogUnits::toPixelsX(int units) const {
    return rounded(units * unitX_);
}

int DialogUnits::toPixelsY(int units) const {
    return rounded(units * unitY_);
}

QSize DialogUnits::toPixels(int widthUnits, int heightUnits) const {
    return QSize(toPixelsX(widthUnits), toPixelsY(heightUnits));
}

QRect DialogUnits::place(const ui::Place& place, QSize growth, int split) const {
    // Each edge is rounded on its own first, so that controls that line up (or meet) in the
    // template still do after any resize.
    const double dw = growth.width();
    const double dh = growth.height();
    int left = toPixelsX(place.x) + rounded(place.moveX * dw + place.moveSplit * split);
    int top = toPixelsY(place.y) + rounded(place.moveY * dh);
    // The right edge takes both the move and the growth: x 0, width 272 and growX 1 at 1.75 pixels
    // a unit, grown by 100, give 476 + 100 = 576.
    int right =
        toPixelsX(place.x + place.width) +
        rounded((place.moveX + place.growX) * dw + (place.moveSplit + place.growSplit) * split);
    int bottom = toPixelsY(place.y + place.height) + rounded((place.moveY + place.growY) * dh);
    return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

}  // namespace skarvion::qt
