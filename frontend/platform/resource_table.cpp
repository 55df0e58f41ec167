/*
 * Finds a built-in resource by walking the linked table; the first entry matching number and type
 * wins.
 */
#include "frontend/platform/resource_table.h"

std::span<const unsigned char> FindResource(std::string_view type, int id) {
    for (const ResourceEntry& entry : tarnwickResourceTable()) {
        if (entry.id == id && type == entry.type)
            return {entry.begin, static_cast<std::size_t>(entry.end - entry.begin)};
    }
    return {};
}
