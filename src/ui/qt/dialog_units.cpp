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
    return DialogUnits((letters + 26) / 52, metrics.height());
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

QRect DialogUnits::place(const ui::Place& place, QSize growth) const {
    // The template position is rounded on its own first, so that controls that line up in the
    // template still line up after any resize.
    int x = toPixelsX(place.x) + rounded(place.moveX * growth.width());
    int y = toPixelsY(place.y) + rounded(place.moveY * growth.height());
    int width = toPixelsX(place.width) + rounded(place.growX * growth.width());
    int height = toPixelsY(place.height) + rounded(place.growY * growth.height());
    return QRect(x, y, std::max(width, 0), std::max(height, 0));
}

}  // namespace skarvion::qt
