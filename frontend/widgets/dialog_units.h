#pragma once
// Dialog units: control positions given in units of the dialog font, so a layout keeps its
// proportions whatever font the desktop has. One horizontal unit is a quarter of the font's
// average character width, one vertical unit an eighth of its height.

#include <QFont>
#include <QRect>
#include <QSize>

struct DialogBaseUnits {
    int x;  // average character width in pixels
    int y;  // character height in pixels
};

DialogBaseUnits dialogBaseUnits(const QFont& font);

// a * b / c rounded to the nearest whole number
int MulDiv(int a, int b, int c);

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy);

// The dialog font: font at pointSize, or, when a dialog of cx x cy dialog units with its
// title bar would not fit into room (the screen's free area; empty: no limit), at the largest
// smaller size in half points, down to kSmallestDialogPointSize, at which it fits. The whole
// dialog is laid out in units of its font, so it shrinks as one.
inline constexpr double kSmallestDialogPointSize = 5.0;
QFont fittingDialogFont(QFont font, int pointSize, int cx, int cy, const QSize& room);
