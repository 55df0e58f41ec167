/*
 * Cuts bits out of a 40-bit window gathered anew at each peek(), so looking ahead leaves the
 * position alone and only skip() moves it.
 */
#include "engine/mpeg2/bit_cursor.h"

namespace mpeg2 {

BitCursor::BitCursor(const uint8_t* data, uint64_t size, uint64_t start)
    : data(data), size(size), sizeInBits(size * 8), position(start * 8) {}

uint32_t BitCursor::peek(uint32_t n) const {
    if (n == 0) return 0;
    // Five bytes hold any 32 bits, whatever the bit offset inside the first.
    uint64_t window = 0;
    const uint64_t first = position / 8;
    for (uint64_t i = 0; i < 5; ++i) {
        const uint64_t at = first + i;
        window = (window << 8) | (at < size ? data[at] : 0u);
    }
    const uint32_t offset = static_cast<uint32_t>(position % 8);
    // At position 13 with n = 4, first is 1 and offset 5; the shift by 40 - 5 - 4 = 31 leaves
    // those four bits lowest.
    return static_cast<uint32_t>((window >> (40 - offset - n)) & ((uint64_t{1} << n) - 1));
}

void BitCursor::skip(uint32_t n) {
    position += n;
}

uint32_t BitCursor::read(uint32_t n) {
    const uint32_t value = peek(n);
    skip(n);
    return value;
}

}  // namespace mpeg2
