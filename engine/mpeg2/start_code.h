#pragma once
// MPEG-2 video start codes (ISO/IEC 13818-2 6.2.1): the prefix 00 00 01 and a code byte.

#include <cstdint>

namespace mpeg2 {

constexpr uint32_t kStartCodeBytes = 4;
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kFirstSliceCode = 0x01;
constexpr uint8_t kLastSliceCode = 0xAF;
constexpr uint8_t kUserDataStartCode = 0xB2;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGroupStartCode = 0xB8;

inline bool isSliceCode(uint8_t code) { return code >= kFirstSliceCode && code <= kLastSliceCode; }

// Whether a start code, code byte included, begins at data[at] within [0, size).
inline bool startCodeAt(const uint8_t* data, uint64_t size, uint64_t at) {
    return at + kStartCodeBytes <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

// The first start code at or after `from` whose code byte lies within [0, size); size when none.
uint64_t findStartCode(const uint8_t* data, uint64_t size, uint64_t from);

}  // namespace mpeg2
