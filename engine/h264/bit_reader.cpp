/*
 * Reads bit fields and Exp-Golomb codes from a byte buffer. load() brings in one byte at a time,
 * read() and skipLeadingZeros() take bits off its top, and ue() and se() build on those two.
 * init() must come first; it also clears the error flag, which nothing else resets. The buffer is
 * not copied and has to outlive the reading.
 */
#include "engine/h264/bit_reader.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 256> makeLeadingZeroTable() {
    std::array<uint8_t, 256> table{};
    for (uint32_t value = 0; value < 256; ++value) {
        uint8_t zeros = 0;
        for (uint32_t mask = 0x80; mask != 0 && (value & mask) == 0; mask >>= 1) ++zeros;
        table[value] = zeros;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kLeadingZeros = makeLeadingZeroTable();

// No valid Exp-Golomb code in H.264 has more leading zeros; a longer run is corrupt data.
constexpr uint32_t kMaxGolombZeros = 31;

}  // namespace

void BitReader::init(const uint8_t* data, uint32_t bits) {
    buffer_ = data;
    next = data;
    bitsLeft = bits;
    sizeInBits_ = bits;
    error = false;
    bitsInByte = 0;
    currentByte = 0;
}

bool BitReader::load() {
    if (bitsLeft == 0) return false;
    currentByte = *next++;
    bitsInByte = bitsLeft < 8 ? bitsLeft : 8;
    bitsLeft -= bitsInByte;
    return true;
}

uint32_t BitReader::read(uint32_t n) {
    if (n == 0) return 0;
    if (n > 32 || n > bitsInByte + bitsLeft) {
        error = true;
        if (n <= 32) {
            // A short read consumes what was left, as a bit-by-bit reader would.
            next += (bitsLeft + 7) / 8;
            bitsLeft = 0;
            bitsInByte = 0;
            currentByte = 0;
        }
        return 0;
    }
    uint32_t value = 0;
    while (n > 0) {
        if (bitsInByte == 0) load();
        const uint32_t take = n < bitsInByte ? n : bitsInByte;
        // For 0x65, read(1) gives 0 and leaves 0xCA, read(2) gives 3 and leaves 0x28, and read(5)
        // gives 5.
        value = (take == 32 ? 0 : value << take) | (static_cast<uint32_t>(currentByte) >> (8 - take));
        currentByte = static_cast<uint8_t>(static_cast<uint32_t>(currentByte) << take);
        bitsInByte -= take;
        n -= take;
    }
    return value;
}

uint32_t BitReader::skipLeadingZeros() {
    uint32_t zeros = 0;
    for (;;) {
        if (bitsInByte == 0 && !load()) {
            error = true;
            return zeros;
        }
        // Unconsumed bits sit at the top of currentByte, zeros below them.
        if (currentByte == 0) {
            zeros += bitsInByte;
            bitsInByte = 0;
        } else {
            const uint32_t lead = kLeadingZeros[currentByte];
            zeros += lead;
            // The byte is not zero here, so `lead` is at most 7 and the 1 bit stays for ue() to
            // take.
            read(lead);
            return zeros;
        }
        if (zeros > kMaxGolombZeros) {
            error = true;
            return zeros;
        }
    }
}

uint32_t BitReader::ue() {
    const uint32_t zeros = skipLeadingZeros();
    // Zeros found in the last byte can pass the limit without setting the flag, hence the second
    // test. After an earlier error this returns 0 even if bits remain.
    if (error || zeros > kMaxGolombZeros) {
        error = true;
        return 0;
    }
    read(1);
    const uint32_t suffix = read(zeros);
    // The bits 00101 have two zeros and the suffix 01: (4 | 1) - 1 = 4.
    return ((1u << zeros) | suffix) - 1u;
}

int32_t BitReader::se() {
    const uint32_t k = ue();
    // Codes alternate in sign: 1, 2, 3, 4 become 1, -1, 2, -2.
    if (k & 1u) return static_cast<int32_t>((static_cast<uint64_t>(k) + 1u) / 2u);
    return -static_cast<int32_t>(k / 2u);
}
