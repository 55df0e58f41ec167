#include "engine/mpeg2/start_code.h"

#include <cstring>

namespace mpeg2 {

uint64_t findStartCode(const uint8_t* data, uint64_t size, uint64_t from) {
    if (size < kStartCodeBytes) return size;
    const uint64_t last = size - kStartCodeBytes;  // the last place a whole start code fits
    uint64_t at = from;
    while (at <= last) {
        // The 01 of a prefix lies two bytes on: look for it, then check the zeros before it.
        const void* one = std::memchr(data + at + 2, 1, static_cast<size_t>(last - at + 1));
        if (!one) return size;
        const uint64_t prefix = static_cast<uint64_t>(static_cast<const uint8_t*>(one) - data) - 2;
        if (data[prefix] == 0 && data[prefix + 1] == 0) return prefix;
        at = prefix + 1;
    }
    return size;
}

}  // namespace mpeg2
