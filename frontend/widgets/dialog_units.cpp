/*
 * Converts dialog units to pixels and picks a font size at which a whole dialog fits the screen.
 * The fitting measures each candidate font anew, since the pixel size follows from the font's own
 * metrics.
 */
#include "frontend/widgets/dialog_units.h"

#include <QFontMetrics>

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average of the 52 Latin letters, rounded half up.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // A total of 390 pixels gives 390 / 26 = 15, twice the average, and (15 + 1) / 2 = 8 for 7.5.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    // Half is added away from zero because division truncates: 7 * 6 / 4 becomes (42 + 2) / 4 =
    // 11.
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(cx, units.x, 4), MulDiv(cy, units.y, 8));
}

namespace {

// The dialog's outer size: its client area and a title bar of about two lines of its font.
QSize windowSizeAt(const QFont& font, int cx, int cy) {
    const DialogBaseUnits units = dialogBaseUnits(font);
    const QSize client = MapDialogRect(units, 0, 0, cx, cy).size();
    return client + QSize(0, 2 * units.y);
}

}  // namespace

QFont fittingDialogFont(QFont font, int pointSize, int cx, int cy, const QSize& room) {
    font.setPointSizeF(pointSize);
    if (room.isEmpty()) return font;
    for (double size = pointSize; size >= kSmallestDialogPointSize; size -= 0.5) {
        font.setPointSizeF(size);
        const QSize needed = windowSizeAt(font, cx, cy);
        if (needed.width() <= room.width() && needed.height() <= room.height()) return font;
    }
    // Nothing fitted: the font keeps the last size tried.
    return font;
}
