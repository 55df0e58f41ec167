#pragma once
// Dialog units: control positions given in units of the dialog font, so a layout keeps its
// proportions whatever font the desktop has. One horizontal unit is a quarter of the font's
// average character width, one vertical unit an eighth of its height.

#include <QFont>
#include <QRect>

struct DialogBaseUnits {
    int x;  // average character width in pixels
    int y;  // character height in pixels
};

DialogBaseUnits dialogBaseUnits(const QFont& font);

// a * b / c rounded to the nearest whole number
int MulDiv(int a, int b, int c);

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy);
