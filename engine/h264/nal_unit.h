#pragma once
// What every reader of MP4-style H.264 samples needs of one NAL unit: the 4-byte
// big-endian length in front of it and the type in its header byte.

#include <cstdint>

namespace avc {

constexpr uint32_t kLengthFieldBytes = 4;

inline uint32_t readLengthField(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline uint8_t nalUnitType(uint8_t header) {
    return static_cast<uint8_t>(header & 31u);
}

// NAL unit types 1 to 5: coded slices, the units that make a picture.
inline bool isCodedSlice(uint8_t type) {
    return type >= 1 && type <= 5;
}

// NAL unit types 1 and 5: the slices of a stream without data partitions, as cameras write them.
inline bool isWholeSlice(uint8_t type) {
    return type == 1 || type == 5;
}

// Units that, behind a picture's slices, open the next access unit (H.264 7.4.1.2.3): SEI,
// parameter sets, delimiters and the types 14 to 18.
inline bool opensAccessUnit(uint8_t type) { return (type >= 6 && type <= 9) || (type >= 14 && type <= 18); }

constexpr uint8_t kAccessUnitDelimiterType = 9;
constexpr uint8_t kEndOfSequenceType = 10;
constexpr uint8_t kEndOfStreamType = 11;
constexpr uint8_t kFillerDataType = 12;

// Units whose syntax fixes their length: an access unit delimiter holds one byte behind its
// header (primary_pic_type and the stop bit), the ends of a sequence and of the stream none.
inline bool lengthFitsType(uint8_t type, uint32_t length) {
    if (type == kAccessUnitDelimiterType) return length == 2;
    if (type == kEndOfSequenceType || type == kEndOfStreamType) return length == 1;
    return true;
}

}  // namespace avc
