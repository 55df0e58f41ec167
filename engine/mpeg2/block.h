#pragma once
// block(i) (ISO/IEC 13818-2 6.2.6): the coefficients of one coded block, read past.

#include "engine/mpeg2/bit_cursor.h"
#include "engine/mpeg2/picture_header.h"

namespace mpeg2 {

// Moves the cursor past one coded block up to and including its end of block. False on a
// code no table holds, a forbidden escape level or more than 64 coefficients.
bool readBlock(BitCursor& bits, const PictureInfo& pic, bool intra, bool luminance);

}  // namespace mpeg2
