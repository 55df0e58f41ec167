#pragma once
// Builds H.264 syntax by hand for the decoder tests: u(n), ue(v), se(v) MSB first.

#include <cstdint>
#include <vector>

class BitWriter {
public:
    BitWriter& u(uint32_t bits, uint64_t value) {
        for (uint32_t i = bits; i-- > 0;) bit(static_cast<uint32_t>((value >> i) & 1u));
        return *this;
    }
    BitWriter& ue(uint32_t value) {
        const uint64_t code = static_cast<uint64_t>(value) + 1u;
        uint32_t width = 0;
        while ((code >> width) > 1u) ++width;
        u(width, 0);
        return u(width + 1, code);
    }
    BitWriter& se(int32_t value) {
        const int64_t v = value;
        return ue(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
    }
    // rbsp_trailing_bits: a 1 and zeros up to the byte boundary.
    BitWriter& trailing() {
        bit(1);
        while (count % 8 != 0) bit(0);
        return *this;
    }
    // `b` bits up to the byte boundary (CABAC slice data opens after one bits).
    BitWriter& alignWith(uint32_t b) {
        while (count % 8 != 0) bit(b);
        return *this;
    }
    std::vector<uint8_t> bytes() const { return data; }

private:
    void bit(uint32_t b) {
        if (count % 8 == 0) data.push_back(0);
        if (b) data.back() = static_cast<uint8_t>(data.back() | (0x80u >> (count % 8)));
        ++count;
    }
    std::vector<uint8_t> data;
    uint32_t count = 0;
};
