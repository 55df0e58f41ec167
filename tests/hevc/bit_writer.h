// A small MSB-first bit writer for building H.265 NAL units by hand in tests:
// fixed-width codes, Exp-Golomb codes, rbsp trailing bits and the insertion of
// emulation-prevention bytes, so a test can show exactly the bits a reader sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace tarnwick_test {

// Inserts 0x03 after every two zero bytes that are followed by a byte of 0..3,
// and after a final pair of zero bytes, as H.265 7.4.2 requires of a NAL unit.
inline std::vector<uint8_t> insertEmulationPrevention(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    out.reserve(rbsp.size() + rbsp.size() / 2 + 1);
    int zeros = 0;
    for (uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(0x03);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = (byte == 0) ? zeros + 1 : 0;
    }
    if (zeros >= 2) out.push_back(0x03);
    return out;
}

// The two-byte NAL unit header: forbidden_zero_bit, nal_unit_type(6),
// nuh_layer_id(6), nuh_temporal_id_plus1(3).
inline std::vector<uint8_t> nalHeader(unsigned nalUnitType, unsigned layerId = 0,
                                      unsigned temporalIdPlus1 = 1) {
    return {static_cast<uint8_t>(((nalUnitType & 0x3F) << 1) | ((layerId >> 5) & 1)),
            static_cast<uint8_t>(((layerId & 0x1F) << 3) | (temporalIdPlus1 & 7))};
}

class BitWriter {
public:
    // u(n): the n low bits of value, most significant first; n from 0 to 64.
    BitWriter& u(unsigned n, uint64_t value) {
        if (n > 64) throw std::invalid_argument("BitWriter: more than 64 bits");
        for (unsigned i = n; i-- > 0;) bit((value >> i) & 1);
        return *this;
    }
    BitWriter& flag(bool value) { return bit(value); }

    // ue(v) for any code number up to 2^64 - 2.
    BitWriter& ue(uint64_t value) {
        const uint64_t codeNum = value + 1;
        unsigned len = 0;
        while (len < 63 && (codeNum >> (len + 1)) != 0) ++len;
        u(len, 0);
        return u(len + 1, codeNum);
    }
    // se(v): k > 0 codes as 2k - 1, k <= 0 as -2k.
    BitWriter& se(int64_t value) {
        const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                             : static_cast<uint64_t>(value);
        return ue(value > 0 ? 2 * magnitude - 1 : 2 * magnitude);
    }
    // A run of zero bits of any length (long leading-zero Exp-Golomb prefixes).
    BitWriter& zeros(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) bit(false);
        return *this;
    }
    BitWriter& bytes(std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) u(8, v);
        return *this;
    }
    BitWriter& bytes(const std::vector<uint8_t>& values) {
        for (uint8_t v : values) u(8, v);
        return *this;
    }
    // rbsp_trailing_bits(): the stop bit, then zero bits up to a byte boundary.
    BitWriter& trailingBits() {
        bit(true);
        return alignZero();
    }
    BitWriter& alignZero() {
        while (m_bitCount % 8 != 0) bit(false);
        return *this;
    }

    bool byteAligned() const { return m_bitCount % 8 == 0; }
    std::size_t bitCount() const { return m_bitCount; }

    // The bytes written so far; a partial last byte is padded with zero bits.
    const std::vector<uint8_t>& rbsp() const { return m_bytes; }
    // The same bytes with emulation-prevention bytes inserted.
    std::vector<uint8_t> ebsp() const { return insertEmulationPrevention(m_bytes); }
    // A whole NAL unit: header, then the payload with emulation prevention.
    std::vector<uint8_t> nal(unsigned nalUnitType, unsigned layerId = 0,
                             unsigned temporalIdPlus1 = 1) const {
        std::vector<uint8_t> out = nalHeader(nalUnitType, layerId, temporalIdPlus1);
        const std::vector<uint8_t> payload = ebsp();
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

private:
    BitWriter& bit(bool value) {
        if (m_bitCount % 8 == 0) m_bytes.push_back(0);
        if (value) m_bytes.back() |= static_cast<uint8_t>(0x80u >> (m_bitCount % 8));
        ++m_bitCount;
        return *this;
    }

    std::vector<uint8_t> m_bytes;
    std::size_t m_bitCount = 0;
};

}  // namespace tarnwick_test
