#pragma once
// A dialog described as data: its size in dialog units, caption, font size and controls.

#include <span>

inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

enum class ControlKind { GroupBox, StaticText, PushButton, ProgressBar };

struct DialogItem {
    ControlKind kind;
    int id;
    const char* text;
    int x, y, cx, cy;  // dialog units
    bool visible = true;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int pointSize;
    int cx, cy;  // client area, dialog units
    std::span<const DialogItem> items;
};
