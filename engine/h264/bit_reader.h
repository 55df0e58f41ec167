#pragma once
// MSB-first bit reader with a sticky error flag: reads past the data yield zeros and set
// the flag instead of failing, so header parsers can read on and check once at the end.

#include <cstdint>

class BitReader {
public:
    void init(const uint8_t* data, uint32_t bits);

    // The next n bits (0 to 32), most significant first; 0 and the error flag on a
    // request above 32 bits or beyond the data.
    uint32_t read(uint32_t n);
    // Unsigned and signed Exp-Golomb codes (ITU-T H.264 9.1, 9.1.1).
    uint32_t ue();
    int32_t se();

    bool ok() const { return !error; }
    uint32_t sizeInBits() const { return sizeInBits_; }
    const uint8_t* buffer() const { return buffer_; }

    bool error = false;
    uint32_t bitsInByte = 0;  // unconsumed bits of currentByte, kept at its top
    uint32_t bitsLeft = 0;    // bits after the current byte not yet loaded
    const uint8_t* buffer_ = nullptr;
    uint32_t sizeInBits_ = 0;
    const uint8_t* next = nullptr;
    uint8_t currentByte = 0;

private:
    // Loads the next byte; false when the data is exhausted.
    bool load();
    // Leading zero bits from here, consumed; the 1 after them stays unread.
    uint32_t skipLeadingZeros();
};
