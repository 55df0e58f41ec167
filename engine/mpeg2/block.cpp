/*
 * Steps over one coded block without keeping its coefficients: only code lengths and the scan
 * position matter. An intra block opens with its DC size and difference, then both kinds share one
 * loop of run and level codes until the end of block.
 */
#include "engine/mpeg2/block.h"

#include "engine/mpeg2/vlc_tables.h"

namespace mpeg2 {

namespace {
constexpr int32_t kLastCoefficient = 63;
constexpr uint32_t kEscapeRunBits = 6;
constexpr uint32_t kEscapeLevelBits = 12;
constexpr uint32_t kForbiddenLevel = 0x800;  // -2048; 0 is forbidden as well
}  // namespace

bool readBlock(BitCursor& bits, const PictureInfo& pic, bool intra, bool luminance) {
    int32_t index = -1;  // scan position of the last coefficient read
    const VlcTable* table = &dctCoefficientsZero();
    if (intra) {
        const VlcTable& sizes = luminance ? dctDcSizeLuminance() : dctDcSizeChrominance();
        int32_t dcSize = 0;
        if (!sizes.decode(bits, dcSize)) return false;
        bits.skip(static_cast<uint32_t>(dcSize));  // dct_dc_differential
        index = 0;
        if (pic.intra_vlc_format) table = &dctCoefficientsOne();
    } else if (bits.peek(1) == 1) {
        bits.skip(2);  // the first coefficient "1s": run 0, level 1
        index = 0;
    }
    for (;;) {
        int32_t value = 0;
        if (!table->decode(bits, value)) return false;
        if (value == kEndOfBlock) return true;
        int32_t run = 0;
        if (value == kDctEscape) {
            run = static_cast<int32_t>(bits.read(kEscapeRunBits));
            const uint32_t level = bits.read(kEscapeLevelBits);
            if (level == 0 || level == kForbiddenLevel) return false;
        } else {
            run = dctRun(value);
            bits.skip(1);  // sign
        }
        // A run of 3 after index 60 gives 64, one past the last position, and fails.
        index += run + 1;
        if (index > kLastCoefficient || bits.overrun()) return false;
    }
}

}  // namespace mpeg2
