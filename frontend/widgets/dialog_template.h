#pragma once
// A dialog described as data: its size in dialog units, caption, font size and controls.

#include <span>

inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// PathText: a static text that shows a path (one line, cut in the middle, whole in its tooltip).
enum class ControlKind { GroupBox, StaticText, PathText, PushButton, ProgressBar };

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
