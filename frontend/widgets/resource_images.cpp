/*
 * Hands the bytes found by type and id to Qt's image loader; icons go through the pixmap, so a
 * failed load ends as an empty QIcon.
 */
#include "frontend/widgets/resource_images.h"

#include "frontend/platform/resource_table.h"

QPixmap LoadResourcePixmap(const char* type, int id) {
    const std::span<const unsigned char> bytes = FindResource(type, id);
    QPixmap picture;
    if (!bytes.empty()) picture.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
    return picture;
}

QIcon LoadResourceIcon(const char* type, int id) {
    const QPixmap picture = LoadResourcePixmap(type, id);
    return picture.isNull() ? QIcon() : QIcon(picture);
}
