/*
 * Walks an H.264 slice header field by field under the decoder's SPS and PPS and tells whether a
 * value leaves its range. A Reading carries the bit position and the verdict through the helpers,
 * each taking one part of the header in bitstream order; a field read under the wrong condition
 * would shift all that follow. The decoder supplies field widths and flags and is not changed.
 * Data that ends too early counts against the unit only when the whole unit was at hand.
 */
#include "engine/h264/slice_header_syntax.h"

#include <algorithm>
#include <cstdlib>

#include "engine/h264/avc_nal_decoder.h"
#include "engine/h264/bit_reader.h"

namespace {

constexpr uint32_t kHeaderBytes = 256;  // more than any header that cameras write
constexpr uint32_t kIdrType = 5;
constexpr uint32_t kMaxRefIdx = 31;
// Up to 32 changes and the closing 3: 31 + 2 = 33 turns of the loop in readListChanges.
constexpr uint32_t kMaxListChanges = kMaxRefIdx + 2;
constexpr uint32_t kMaxMarkings = 66;
constexpr uint32_t kMaxWeightDenom = 7;
constexpr int32_t kMaxWeight = 127;
constexpr int32_t kMaxDeblockOffset = 6;
constexpr int32_t kMaxQp = 51;

enum SliceKind : uint32_t { kP = 0, kB = 1, kI = 2, kSP = 3, kSI = 4 };

// A verdict that may not be known yet: reading on past the data tells nothing.
struct Reading {
    BitReader bits;
    bool broken = false;

    // The argument is evaluated first, so bits.ok() already covers the read that produced the
    // value. A value read past the end therefore never counts, and a verdict once set stays.
    void breakIf(bool condition) { broken = broken || (condition && bits.ok()); }
    bool goesOn() const { return !broken && bits.ok(); }
};

bool inWeightRange(int32_t value) { return value >= -kMaxWeight - 1 && value <= kMaxWeight; }

// ChromaArrayType (7.4.2.1.1): 4:2:0 where the SPS does not say.
uint32_t chromaArrayType(const AvcNalDecoder& d) {
    // The result decides whether weight tables carry chroma entries; reading them for monochrome
    // would put every later field out of place.
    if (!AvcNalDecoder::spsCarriesChromaFormat(d.profile_idc)) return 1;
    return d.separate_colour_plane_flag ? 0 : d.chroma_format_idc;
}

// Ends at the first idc of 3. Every other valid idc has exactly one number behind it, which is
// skipped unchecked.
void readListChanges(Reading& r) {
    if (!r.bits.read(1)) return;  // ref_pic_list_modification_flag
    for (uint32_t i = 0; i < kMaxListChanges && r.goesOn(); ++i) {
        const uint32_t idc = r.bits.ue();  // modification_of_pic_nums_idc
        r.breakIf(idc > 3);
        if (idc == 3) return;
        r.bits.ue();  // abs_diff_pic_num_minus1 or long_term_pic_num
    }
    // The loop also ends here when the data runs out, but breakIf then records nothing; only a
    // list without its closing 3 is marked broken.
    r.breakIf(true);  // more changes than references
}

// Each reference has a luma flag and, with chroma, a chroma flag. A set flag brings a weight and
// an offset, for chroma one pair for each of the two planes, hence four values.
void readWeights(Reading& r, uint32_t refs, bool chroma) {
    for (uint32_t i = 0; i < refs && r.goesOn(); ++i) {
        if (r.bits.read(1)) {  // luma_weight_flag
            r.breakIf(!inWeightRange(r.bits.se()));
            r.breakIf(!inWeightRange(r.bits.se()));
        }
        if (chroma && r.bits.read(1)) {  // chroma_weight_flag
            for (int j = 0; j < 4; ++j) r.breakIf(!inWeightRange(r.bits.se()));
        }
    }
}

// The whole of list 0 comes before list 1, and the chroma denominator is present only when chroma
// is coded.
void readWeightTable(Reading& r, bool bSlice, const uint32_t refs[2], bool chroma) {
    r.breakIf(r.bits.ue() > kMaxWeightDenom);  // luma_log2_weight_denom
    if (chroma) r.breakIf(r.bits.ue() > kMaxWeightDenom);
    readWeights(r, refs[0], chroma);
    if (bSlice) readWeights(r, refs[1], chroma);
}

void readMarking(Reading& r, bool idr) {
    if (idr) {
        r.bits.read(2);  // no_output_of_prior_pics_flag, long_term_reference_flag
        return;
    }
    if (!r.bits.read(1)) return;  // adaptive_ref_pic_marking_mode_flag
    // The order of the tests follows the syntax: operation 3 takes two numbers, first the picture
    // difference and then the frame index. Operation 5 takes none, and 0 ends the list.
    for (uint32_t i = 0; i < kMaxMarkings && r.goesOn(); ++i) {
        const uint32_t operation = r.bits.ue();
        r.breakIf(operation > 6);
        if (operation == 0) return;
        if (operation == 1 || operation == 3) r.bits.ue();  // difference_of_pic_nums_minus1
        if (operation == 2) r.bits.ue();                    // long_term_pic_num
        if (operation == 3 || operation == 6) r.bits.ue();  // long_term_frame_idx
        if (operation == 4) r.bits.ue();                    // max_long_term_frame_idx_plus1
    }
    r.breakIf(true);
}

// The fields the decoder's own reading already took, from first_mb_in_slice to the order
// counts, read again to reach what follows them.
void skipLeadingFields(Reading& r, const AvcNalDecoder& d, uint32_t type, uint32_t& kind) {
    r.bits.ue();  // first_mb_in_slice
    kind = r.bits.ue() % 5;
    r.bits.ue();  // pic_parameter_set_id
    r.bits.read(d.log2_max_frame_num_minus4 + 4);
    bool field = false;
    if (!d.frame_mbs_only_flag) {
        field = r.bits.read(1) != 0;
        if (field) r.bits.read(1);
    }
    if (type == kIdrType) r.bits.ue();
    if (d.pic_order_cnt_type == 0) {
        r.bits.read(d.log2_max_pic_order_cnt_lsb_minus4 + 4);
        // The second order count field exists only for frames, so `field` must be known before
        // this point.
        if (d.pic_order_present_flag && !field) r.bits.se();
    } else if (d.pic_order_cnt_type == 1 && !d.delta_pic_order_always_zero_flag) {
        r.bits.se();
        if (d.pic_order_present_flag && !field) r.bits.se();
    }
}

// The position of the last one bit of the bytes, counted from the first bit; 0 without one.
uint32_t lastOneBit(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
        if (bytes[i] == 0) continue;
        // The byte is not zero, so the search ends before `bit` runs below 0. For the bytes B0 80
        // it goes from 7 down to 0 in the second byte and gives 1 * 8 + 0 = 8.
        uint32_t bit = 7;
        while (((bytes[i] >> (7 - bit)) & 1u) == 0) --bit;
        return i * 8 + bit;
    }
    return 0;
}

// Uses a reader of its own, so that the full reading still starts at the first bit. The two values
// skipped are first_mb_in_slice and slice_type.
uint32_t ppsIdOf(const uint8_t* payload, uint32_t bytes) {
    BitReader bits;
    bits.init(payload, bytes * 8u);
    bits.ue();
    bits.ue();
    return bits.ue();
}

}  // namespace

bool sliceHeaderBreaksSyntax(const AvcNalDecoder& d, const uint8_t* nal, uint32_t available, uint32_t unitLength) {
    const uint32_t length = std::min(available, unitLength);
    const uint32_t chroma = chromaArrayType(d);
    // Colour planes coded apart add a field of their own to the header.
    if (!nal || length < 2 || !d.ppsKnown || d.separate_colour_plane_flag) return false;
    const uint32_t type = nal[0] & 0x1fu;
    const uint32_t refIdc = (nal[0] >> 5) & 3u;
    uint8_t payload[kHeaderBytes];
    const uint32_t bytes = AvcNalDecoder::unescape(nal + 1, std::min(length - 1, kHeaderBytes), payload);
    // Under another PPS the flags and defaults below would not apply to this slice, so no verdict
    // is possible.
    if (ppsIdOf(payload, bytes) != d.pic_parameter_set_id) return false;
    Reading r;
    r.bits.init(payload, bytes * 8u);
    uint32_t kind = 0;
    skipLeadingFields(r, d, type, kind);
    if (d.redundant_pic_cnt_present_flag) r.breakIf(r.bits.ue() > 127);
    if (kind == kB) r.bits.read(1);  // direct_spatial_mv_pred_flag
    uint32_t refs[2] = {d.num_ref_idx_default_active_minus1[0] + 1, d.num_ref_idx_default_active_minus1[1] + 1};
    if (kind == kP || kind == kSP || kind == kB) {
        if (r.bits.read(1)) {  // num_ref_idx_active_override_flag
            for (uint32_t list = 0; list < (kind == kB ? 2u : 1u); ++list) {
                const uint32_t minus1 = r.bits.ue();
                r.breakIf(minus1 > kMaxRefIdx);
                // The clamp comes before the addition: a huge value can neither wrap to 0 nor make
                // readWeights loop over more than 32 references.
                refs[list] = std::min(minus1, kMaxRefIdx) + 1;
            }
        }
    }
    if (kind != kI && kind != kSI) readListChanges(r);
    if (kind == kB) readListChanges(r);
    // Only weighted_bipred_idc 1 puts a table in the header; with 2 the weights are derived from
    // the order counts.
    if ((d.weighted_pred_flag && (kind == kP || kind == kSP)) || (d.weighted_bipred_idc == 1 && kind == kB)) {
        readWeightTable(r, kind == kB, refs, chroma != 0);
    }
    if (refIdc != 0) readMarking(r, type == kIdrType);
    if (d.entropy_coding_mode_flag && kind != kI && kind != kSI) r.breakIf(r.bits.ue() > 2);  // cabac_init_idc
    const int32_t qp = 26 + d.pic_init_qp_minus26 + r.bits.se();
    // The lower bound falls by 6 for each extra bit of luma depth: 8-bit video allows 0 to 51,
    // 10-bit video -12 to 51.
    r.breakIf(qp < -6 * static_cast<int32_t>(d.bit_depth_luma_minus8) || qp > kMaxQp);
    if (kind == kSP || kind == kSI) {
        if (kind == kSP) r.bits.read(1);  // sp_for_switch_flag
        const int32_t qs = 26 + r.bits.se();
        r.breakIf(qs < 0 || qs > kMaxQp);
    }
    if (d.deblocking_filter_control_present_flag) {
        const uint32_t idc = r.bits.ue();
        r.breakIf(idc > 2);
        // An idc of 1 turns the filter off, and the two offsets are then absent.
        if (idc != 1) {
            r.breakIf(std::abs(r.bits.se()) > kMaxDeblockOffset);
            r.breakIf(std::abs(r.bits.se()) > kMaxDeblockOffset);
        }
    }
    // The header lies before the unit's stop bit, its last one bit, when the whole unit is at hand.
    const bool whole = available >= unitLength && unitLength - 1 <= kHeaderBytes;
    // Reading stopped early: a broken range is a verdict, and so is running out of bits with the
    // whole unit at hand. Otherwise the header merely goes on beyond the bytes available.
    if (!r.goesOn()) return r.broken || (whole && !r.bits.ok());
    const uint32_t consumed = r.bits.sizeInBits() - r.bits.bitsLeft - r.bits.bitsInByte;
    // With the last one bit at position 40, a header of 40 bits fills positions 0 to 39 and leaves
    // no room for slice data, so equality breaks the syntax too.
    if (whole && consumed >= lastOneBit(payload, bytes)) return true;
    // CABAC slice data opens with one bits up to the next byte.
    if (d.entropy_coding_mode_flag) {
        // After 37 bits, three one bits must follow to reach 40. A zero among them sets the
        // verdict and ends the loop.
        while (r.goesOn() && (r.bits.sizeInBits() - r.bits.bitsLeft - r.bits.bitsInByte) % 8 != 0) {
            r.breakIf(r.bits.read(1) != 1);
        }
    }
    return r.broken;
}
