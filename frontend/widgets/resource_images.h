#pragma once
// Pictures carried as program resources (PNG data).

#include <QIcon>
#include <QPixmap>

// Null when the program carries no such resource or it is no picture.
QPixmap LoadResourcePixmap(const char* type, int id);
QIcon LoadResourceIcon(const char* type, int id);
