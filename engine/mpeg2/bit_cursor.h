#pragma once
// MSB-first reader over a byte range that can look ahead: a variable-length code is matched
// against the next bits before it is consumed, and the position tells where the coded data
// read so far ends. Bits past the range read as zeros and mark the cursor as overrun.

#include <cstdint>

namespace mpeg2 {

class BitCursor {
public:
    // Reads data[0, size) from byte `start`.
    BitCursor(const uint8_t* data, uint64_t size, uint64_t start);

    // The next n bits (at most 32) without consuming them.
    uint32_t peek(uint32_t n) const;
    void skip(uint32_t n);
    uint32_t read(uint32_t n);

    // The byte after the last bit consumed.
    uint64_t endByte() const { return (position + 7) / 8; }
    bool overrun() const { return position > sizeInBits; }

private:
    const uint8_t* data;
    uint64_t size;
    uint64_t sizeInBits;
    uint64_t position;  // in bits from data[0]
};

}  // namespace mpeg2
