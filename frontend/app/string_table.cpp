/*
 * Holds the one string; other ids give a null QString.
 */
#include "frontend/app/string_table.h"

#include "frontend/app/resource.h"

QString LoadString(int id) {
    if (id == IDS_ABOUTBOX) return QStringLiteral("&About Tarnwick...");
    return QString();
}
