/*
 * Passes over bytes with memchr where it can, so that callers test only likely positions. The two
 * free functions search one window afresh on each call, while NextOfBytes remembers its hits
 * between calls and therefore needs positions that never decrease.
 */
#include "engine/analysers/quiet_search.h"

#include <algorithm>
#include <cstring>

namespace {

// How many positions from 0 on have `need` bytes and lie before limit.
size_t positionsWith(uint32_t available, size_t limit, uint32_t need) {
    // Tested first because the unsigned subtraction would wrap; 10 bytes with a need of 4 give 7
    // positions, 0 to 6.
    if (available < need) return 0;
    return std::min<size_t>(limit, available - need + 1);
}

}  // namespace

size_t nextByteAt(const uint8_t* data, uint32_t available, size_t limit, uint8_t byte, uint32_t need) {
    const size_t end = positionsWith(available, limit, need);
    if (end == 0) return limit;
    const void* hit = std::memchr(data, byte, end);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : limit;
}

size_t nextStartCodePrefix(const uint8_t* data, uint32_t available, size_t limit, uint32_t need) {
    const size_t end = positionsWith(available, limit, need);
    size_t at = 0;
    while (at < end) {
        // The 01 of a prefix lies two bytes on: look for it, then check the zeros before it.
        const void* one = std::memchr(data + at + 2, 1, end - at);
        if (!one) return limit;
        const size_t prefix = static_cast<size_t>(static_cast<const uint8_t*>(one) - data) - 2;
        if (data[prefix] == 0 && data[prefix + 1] == 0) return prefix;
        at = prefix + 1;
    }
    return limit;
}

void NextOfBytes::add(uint8_t byte) {
    if (set[byte]) return;
    set.set(byte);
    // Only the first two distinct bytes get a slot; a third makes from use the bit set instead.
    if (added < kByMemchr) values[added] = Value{byte, 0, false};
    ++added;
}

size_t NextOfBytes::from(size_t at) {
    if (added > kByMemchr) {
        while (at < end && !set[bytes[at]]) ++at;
        return std::min(at, end);
    }
    size_t first = end;
    for (size_t i = 0; i < added; ++i) {
        Value& value = values[i];
        // A remembered place at or after `at` is still the nearest one, so no new search is
        // needed.
        if (!value.known || value.next < at) {
            const void* hit = at < end ? std::memchr(bytes + at, value.byte, end - at) : nullptr;
            value.next = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes) : end;
            value.known = true;
        }
        first = std::min(first, value.next);
    }
    return first;
}
