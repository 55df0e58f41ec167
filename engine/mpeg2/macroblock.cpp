/*
 * Walks the syntax of one macroblock to find where it ends, decoding just the values that decide
 * which bits follow. The address increment and type come first; the type's flags then select the
 * motion vectors, the coded block pattern and the blocks, in the order they lie in the stream.
 * Values such as vector residuals are skipped by length. A failed read leaves the cursor
 * mid-macroblock, so the caller has to give up there.
 */
#include "engine/mpeg2/macroblock.h"

#include <array>

#include "engine/mpeg2/block.h"
#include "engine/mpeg2/vlc_tables.h"

namespace mpeg2 {

namespace {

constexpr uint32_t kMaxBlocks = 12;
constexpr uint32_t kFrameBasedMotion = 2;  // frame_motion_type when frame_pred_frame_dct is set

// motion_vector_count, mv_format (field or frame) and dmv of a motion type (Tables 6-17, 6-18).
struct MotionVectorFormat {
    uint32_t count = 0;
    bool field = false;
    bool dualPrime = false;
};

// Type 3 is dual prime in frame and field pictures alike, hence tested first. Types 1 and 2 swap
// roles: type 1 means two field vectors in a frame picture but one in a field picture. Type 0 must
// be refused before the call.
MotionVectorFormat formatOf(const PictureInfo& pic, uint32_t motionType) {
    if (motionType == 3) return {1, true, true};
    if (pic.isFrame()) return motionType == 1 ? MotionVectorFormat{2, true, false} : MotionVectorFormat{1, false, false};
    return motionType == 1 ? MotionVectorFormat{1, true, false} : MotionVectorFormat{2, true, false};
}

// The concealment vectors of an intra macroblock: one vector, of the picture's own kind.
MotionVectorFormat concealmentFormat(const PictureInfo& pic) {
    return {1, !pic.isFrame(), false};
}

// motion_vector(r, s): a horizontal and a vertical component.
bool readMotionVector(BitCursor& bits, const PictureInfo& pic, uint32_t s, bool dualPrime) {
    for (uint32_t t = 0; t < 2; ++t) {
        int32_t code = 0;
        if (!motionCode().decode(bits, code)) return false;
        if (code != 0) bits.skip(1);  // sign of motion_code
        const uint32_t f_code = pic.f_code[s][t];
        // The residual exists only for a nonzero code and takes f_code - 1 bits: an f_code of 4
        // means 3 bits after the sign, an f_code of 1 none.
        if (f_code != 1 && code != 0) bits.skip(f_code - 1);  // motion_residual
        int32_t dmv = 0;
        if (dualPrime && !dmvector().decode(bits, dmv)) return false;
    }
    return true;
}

// motion_vectors(s).
bool readMotionVectors(BitCursor& bits, const PictureInfo& pic, uint32_t s, const MotionVectorFormat& format) {
    if (format.count == 1) {
        if (format.field && !format.dualPrime) bits.skip(1);  // motion_vertical_field_select[0][s]
        return readMotionVector(bits, pic, s, format.dualPrime);
    }
    for (uint32_t r = 0; r < 2; ++r) {
        // Both formats with two vectors are field formats, so the select bit is present without a
        // test.
        bits.skip(1);  // motion_vertical_field_select[r][s]
        if (!readMotionVector(bits, pic, s, false)) return false;
    }
    return true;
}

// coded_block_pattern(): which of the macroblock's blocks are coded.
bool readCodedBlocks(BitCursor& bits, const SequenceInfo& seq, std::array<bool, kMaxBlocks>& coded) {
    int32_t pattern420 = 0;
    if (!codedBlockPattern().decode(bits, pattern420)) return false;
    // The pattern's highest bit belongs to block 0: a value of 32 marks that block alone.
    for (uint32_t i = 0; i < 6; ++i) coded[i] = (pattern420 >> (5 - i)) & 1;
    // blockCount() has to be 6, 8 or 12 here, since 0 would wrap around; findPictureEnd() refuses
    // such a sequence first. With 6 blocks, read(0) consumes nothing.
    const uint32_t extraBlocks = seq.blockCount() - 6;  // coded_block_pattern_1 or _2
    const uint32_t extra = bits.read(extraBlocks);
    for (uint32_t i = 0; i < extraBlocks; ++i) coded[6 + i] = (extra >> (extraBlocks - 1 - i)) & 1;
    return true;
}

// Each escape adds 33 to the code that ends the increment: two escapes and a 5 make 71. The result
// counts only when ok is true.
uint32_t readAddressIncrement(BitCursor& bits, bool& ok) {
    uint32_t increment = 0;
    while (bits.peek(kMacroblockEscapeBits) == kMacroblockEscape && !bits.overrun()) {
        bits.skip(kMacroblockEscapeBits);
        increment += 33;
    }
    int32_t value = 0;
    ok = macroblockAddressIncrement().decode(bits, value);
    return increment + static_cast<uint32_t>(value);
}

}  // namespace

bool readMacroblock(BitCursor& bits, const SequenceInfo& seq, const PictureInfo& pic, uint32_t& increment) {
    bool ok = false;
    increment = readAddressIncrement(bits, ok);
    const VlcTable* types = macroblockType(pic.picture_coding_type);
    int32_t type = 0;
    if (!ok || !types || !types->decode(bits, type)) return false;
    const bool forward = type & kMacroblockMotionForward;
    const bool backward = type & kMacroblockMotionBackward;
    const bool pattern = type & kMacroblockPattern;
    const bool intra = type & kMacroblockIntra;

    // macroblock_modes()
    uint32_t motionType = kFrameBasedMotion;
    if (forward || backward) {
        if (!pic.isFrame() || !pic.frame_pred_frame_dct) motionType = bits.read(2);
        if (motionType == 0) return false;  // reserved
    }
    if (pic.isFrame() && !pic.frame_pred_frame_dct && (intra || pattern)) bits.skip(1);  // dct_type
    if (type & kMacroblockQuant) bits.skip(5);                                             // quantiser_scale_code

    const bool concealment = intra && pic.concealment_motion_vectors;
    if (forward || concealment) {
        const MotionVectorFormat format = forward ? formatOf(pic, motionType) : concealmentFormat(pic);
        if (!readMotionVectors(bits, pic, 0, format)) return false;
    }
    if (backward && !readMotionVectors(bits, pic, 1, formatOf(pic, motionType))) return false;
    if (concealment) bits.skip(1);  // marker_bit

    std::array<bool, kMaxBlocks> coded{};
    if (intra) {
        // Intra macroblocks carry no pattern. The surplus entries do no harm, as the loop below
        // stops at blockCount().
        coded.fill(true);
    } else if (pattern && !readCodedBlocks(bits, seq, coded)) {
        return false;
    }
    for (uint32_t i = 0; i < seq.blockCount(); ++i) {
        // Blocks 0 to 3 are luminance and the rest chrominance, which selects the DC size table.
        if (coded[i] && !readBlock(bits, pic, intra, i < 4)) return false;
    }
    // Zeros read past the range can still match codes, so a macroblock that decoded is refused if
    // it ran over the end.
    return !bits.overrun();
}

}  // namespace mpeg2
