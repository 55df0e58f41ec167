#pragma once
// The variable-length code tables of ISO/IEC 13818-2 Annex B that the macroblock syntax uses.

#include <cstdint>

#include "engine/mpeg2/vlc_table.h"

namespace mpeg2 {

// macroblock_type flags (Tables B-2 to B-4).
constexpr int32_t kMacroblockQuant = 1;
constexpr int32_t kMacroblockMotionForward = 2;
constexpr int32_t kMacroblockMotionBackward = 4;
constexpr int32_t kMacroblockPattern = 8;
constexpr int32_t kMacroblockIntra = 16;

// DCT coefficient values: (run << 8) | level, or one of these.
constexpr int32_t kEndOfBlock = -1;
constexpr int32_t kDctEscape = -2;
constexpr int32_t dctRun(int32_t value) { return value >> 8; }

// macroblock_escape (11 bits), which adds 33 to the address increment that follows.
constexpr uint32_t kMacroblockEscape = 0x008;
constexpr uint32_t kMacroblockEscapeBits = 11;

const VlcTable& macroblockAddressIncrement();  // B-1
// B-2, B-3, B-4 by picture_coding_type (1, 2, 3); null for another type.
const VlcTable* macroblockType(uint8_t picture_coding_type);
const VlcTable& codedBlockPattern();      // B-9: the value is coded_block_pattern_420
const VlcTable& motionCode();             // B-10: the magnitude; a sign bit follows a non-zero one
const VlcTable& dmvector();               // B-11
const VlcTable& dctDcSizeLuminance();     // B-12
const VlcTable& dctDcSizeChrominance();   // B-13
// B-14 for the coefficients after the first of a non-intra block (its first coefficient may
// also be coded as "1s") and of intra blocks with intra_vlc_format 0; B-15 for intra blocks
// with intra_vlc_format 1. A sign bit follows every code but end of block and escape.
const VlcTable& dctCoefficientsZero();
const VlcTable& dctCoefficientsOne();

}  // namespace mpeg2
