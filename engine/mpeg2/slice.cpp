/*
 * Reads the macroblocks of one slice and reports whether they completed the row or stopped at a
 * start code. Macroblock addresses are summed from the increments, as the stream never states them
 * directly.
 */
#include "engine/mpeg2/slice.h"

#include "engine/mpeg2/bit_cursor.h"
#include "engine/mpeg2/macroblock.h"
#include "engine/mpeg2/start_code.h"

namespace mpeg2 {

namespace {
// A start code prefix is 23 zero bits and a one.
constexpr uint32_t kStartCodePrefixZeros = 23;
}  // namespace

SliceEnd readSlice(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq, const PictureInfo& pic) {
    SliceEnd end;
    if (!startCodeAt(data, size, at) || !isSliceCode(data[at + 3])) return end;
    const int64_t row = data[at + 3] - 1;
    BitCursor bits(data, size, at + kStartCodeBytes);
    bits.skip(5);  // quantiser_scale_code
    if (bits.peek(1) == 1) {
        bits.skip(1 + 1 + 7);  // intra_slice_flag, intra_slice, reserved_bits
        while (bits.peek(1) == 1 && !bits.overrun()) bits.skip(1 + 8);  // extra_information_slice
    }
    bits.skip(1);  // extra_bit_slice
    const int64_t width = seq.mbWidth();
    // Starts one before the row's first macroblock, as increments count from the previous address:
    // row 2 at width 45 starts at 89, and an increment of 1 gives 90. The row ends at 134.
    int64_t address = row * width - 1;
    const int64_t rowEnd = (row + 1) * width - 1;
    for (;;) {
        uint32_t increment = 0;
        if (!readMacroblock(bits, seq, pic, increment)) return end;
        address += increment;
        if (address > rowEnd) return end;
        if (address == rowEnd) return SliceEnd{SliceEnd::Kind::RowComplete, bits.endByte()};
        // Zeros past the range also satisfy this test, so a slice cut off between macroblocks ends
        // the same way.
        if (bits.peek(kStartCodePrefixZeros) == 0) return SliceEnd{SliceEnd::Kind::StartCode, bits.endByte()};
    }
}

}  // namespace mpeg2
