#pragma once
// macroblock() (ISO/IEC 13818-2 6.2.5) with its modes, motion vectors, coded block pattern
// and blocks, read past.

#include <cstdint>

#include "engine/mpeg2/bit_cursor.h"
#include "engine/mpeg2/picture_header.h"
#include "engine/mpeg2/sequence_header.h"

namespace mpeg2 {

// Moves the cursor past one macroblock; `increment` receives its address increment,
// macroblock escapes included. False on a code no table holds or a reserved motion type.
bool readMacroblock(BitCursor& bits, const SequenceInfo& seq, const PictureInfo& pic, uint32_t& increment);

}  // namespace mpeg2
