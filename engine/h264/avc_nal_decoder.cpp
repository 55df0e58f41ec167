/*
 * Follows an H.264 stream one NAL unit at a time, telling whether a unit opens a new picture and
 * working out the picture order count of each slice. decode() reads the header byte and branches
 * on the type: an SPS or PPS overwrites the fields that fix the widths and optional parts of later
 * slice headers, while a slice is read, stored and compared with a copy of the decoder made just
 * before it. That copy also supplies the prev* values when a picture starts. Units must therefore
 * arrive in stream order, with the parameter sets before the slices that need them.
 * parseSliceInfo() reads a slice header against the same state without changing it.
 */
#include "engine/h264/avc_nal_decoder.h"

#include <algorithm>
#include <iterator>

#include "engine/h264/nal_unit.h"
#include "engine/h264/to_string.h"
#include "engine/log/logger.h"

namespace {

constexpr uint8_t kNalIdr = 5;
constexpr uint8_t kNalSei = 6;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalAud = 9;
constexpr uint8_t kNalEndOfStream = 11;
constexpr uint8_t kNalSpsExtension = 13;
constexpr uint32_t kMaxSliceType = 10;

// 2 to the power of `exponent` in 32 bits (0 once it no longer fits), so corrupt field
// widths cannot shift out of range.
uint32_t powerOfTwo(uint32_t exponent) {
    return exponent < 32 ? (1u << exponent) : 0u;
}

// NAL byte count in bits, kept within the reader's 32-bit size.
uint32_t bitsOf(uint32_t length) {
    // 536,870,911 bytes is the largest count whose bits, 4,294,967,288, still fit in 32 bits; a
    // longer unit is read as if it ended there.
    constexpr uint32_t kMaxBytes = 0xFFFFFFFFu / 8u;
    return std::min(length, kMaxBytes) * 8u;
}

// Picture order counts are plain 32-bit sums that wrap, as the standard's int arithmetic
// would on the original platform.
int32_t add32(int32_t a, int32_t b) {
    // The sum is formed unsigned because signed overflow is undefined in C++: 2147483647 + 1 comes
    // out as -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t sub32(int32_t a, uint32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - b);
}

int32_t mul32(uint32_t a, int32_t b) {
    return static_cast<int32_t>(a * static_cast<uint32_t>(b));
}

// The values are not kept, but they have to be followed, since they decide how many codes the list
// holds: once `next` becomes 0, no further code is present. A first delta of -8 gives (8 - 8) &
// 255 = 0, so that single code stands for the whole list and the remaining rounds read nothing.
void skipScalingList(BitReader& bits, uint32_t size) {
    uint32_t last = 8;
    uint32_t next = 8;
    for (uint32_t j = 0; j < size && bits.ok(); ++j) {
        if (next != 0) {
            next = (last + static_cast<uint32_t>(bits.se())) & 255u;
        }
        if (next != 0) last = next;
    }
}

void skipHrdParameters(BitReader& bits) {
    const uint32_t cpbCountMinus1 = bits.ue();
    bits.read(4);  // bit_rate_scale
    bits.read(4);  // cpb_size_scale
    // The count comes from the stream and may be close to 2^32, so ok() ends the loop as soon as
    // the data runs out.
    for (uint64_t i = 0; i <= cpbCountMinus1 && bits.ok(); ++i) {
        bits.ue();    // bit_rate_value_minus1
        bits.ue();    // cpb_size_value_minus1
        bits.read(1); // cbr_flag
    }
    bits.read(5);  // initial_cpb_removal_delay_length_minus1
    bits.read(5);  // cpb_removal_delay_length_minus1
    bits.read(5);  // dpb_output_delay_length_minus1
    bits.read(5);  // time_offset_length
}

// vui_parameters (H.264 E.1.1): read over, nothing of it is kept.
void skipVuiParameters(BitReader& bits) {
    constexpr uint32_t kExtendedSar = 255;
    if (bits.read(1)) {  // aspect_ratio_info_present_flag
        // Only this value is followed by an explicit 16-bit width and 16-bit height; the others
        // index a fixed table of ratios.
        if (bits.read(8) == kExtendedSar) {
            bits.read(16);
            bits.read(16);
        }
    }
    if (bits.read(1)) bits.read(1);  // overscan_info_present_flag, overscan_appropriate_flag
    if (bits.read(1)) {              // video_signal_type_present_flag
        bits.read(3);
        bits.read(1);
        if (bits.read(1)) {  // colour_description_present_flag
            bits.read(8);
            bits.read(8);
            bits.read(8);
        }
    }
    if (bits.read(1)) {  // chroma_loc_info_present_flag
        bits.ue();
        bits.ue();
    }
    if (bits.read(1)) {  // timing_info_present_flag
        bits.read(32);
        bits.read(32);
        bits.read(1);
    }
    const uint32_t nalHrd = bits.read(1);
    // An overlong Exp-Golomb code sets the error flag while bits are still left, so a presence
    // flag can read as 1 after an error; ok() keeps the block from being walked then.
    if (nalHrd && bits.ok()) skipHrdParameters(bits);
    const uint32_t vclHrd = bits.read(1);
    if (vclHrd && bits.ok()) skipHrdParameters(bits);
    // This flag is present once if either HRD block is, not once per block.
    if (nalHrd || vclHrd) bits.read(1);  // low_delay_hrd_flag
    bits.read(1);                         // pic_struct_present_flag
    if (bits.read(1)) {                   // bitstream_restriction_flag
        bits.read(1);
        // After the motion vector flag come two size limits, two vector length limits, the reorder
        // depth and the decoded picture buffer size, each an Exp-Golomb code.
        for (int i = 0; i < 6; ++i) bits.ue();
    }
}

}  // namespace

bool AvcNalDecoder::spsCarriesChromaFormat(uint8_t profile) {
    // The profiles whose SPS carries chroma_format_idc and the bit depths (ITU-T H.264
    // 7.3.2.1.1; 144 is the withdrawn High 4:4:4).
    constexpr uint8_t kProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135, 144};
    return std::find(std::begin(kProfiles), std::end(kProfiles), profile) != std::end(kProfiles);
}

// The output is never longer than the input, so `work` needs room for `span` bytes at most. The
// search starts afresh after each escape: 00 00 03 00 00 03 01 becomes 00 00 00 00 01.
uint32_t AvcNalDecoder::unescape(const uint8_t* src, uint32_t span, uint8_t* work) {
    uint32_t out = 0;
    uint32_t i = 0;
    while (i < span) {
        if (i + 3 < span && src[i] == 0 && src[i + 1] == 0 && src[i + 2] == 3) {
            work[out++] = 0;
            work[out++] = 0;
            i += 3;
        } else {
            work[out++] = src[i++];
        }
    }
    return out;
}

// Returning the code lets decode() log and refuse in one statement; parseSps() drops it and
// returns 0 instead.
int32_t AvcNalDecoder::fail(const std::string& text) {
    TW_LOG(LOG_ERROR, "NALDEC : " << text);
    return -1;
}

int32_t AvcNalDecoder::decode(const uint8_t* nal, uint32_t length) {
    BitReader bits;
    bits.init(nal, bitsOf(length));
    // Checked before any member is written, so a unit refused here leaves the decoder as it was.
    if (bits.read(1) == 1) return fail("first bit not zero!");

    // Must be taken before the header fields are overwritten: newPictureTest() compares the new
    // slice with this copy, and takeOverPrevious() draws the prev* values from it.
    const AvcNalDecoder previous = *this;
    // A header byte of 0x65, bits 0 11 00101, gives nal_ref_idc 3 and nal_unit_type 5.
    nal_ref_idc = static_cast<uint8_t>(bits.read(2));
    nal_unit_type = static_cast<uint8_t>(bits.read(5));

    int32_t result = 0;
    const uint8_t type = nal_unit_type;
    if (avc::isCodedSlice(type)) {
        AvcSliceInfo info;
        // readSliceHeader() leaves these three alone when the slice does not carry them. Seeding
        // them with the current values keeps takeSliceHeader() from writing the struct's zeros
        // over them; idr_pic_id, for one, lasts through the non-IDR slices.
        info.idr_pic_id = idr_pic_id;
        info.delta_pic_order_cnt_bottom = delta_pic_order_cnt_bottom;
        info.pic_order_cnt_lsb = pic_order_cnt_lsb;
        readSliceHeader(bits, type, info, false);
        takeSliceHeader(info);
        result = newPictureTest(previous);
    } else if (type == kNalSei || type == kNalSpsExtension) {
        // Such a unit opens a picture only straight after a slice, so of two SEI units in a row
        // the second returns 0. Type 0, which a fresh decoder holds, passes as well, so an SEI at
        // the very start returns 1.
        result = previous.nal_unit_type <= kNalIdr ? 1 : 0;
    } else if (type == kNalSps) {
        return parseSps(nal, length);
    } else if (type == kNalPps) {
        parsePps(bits);
        return 1;
    } else if (type >= kNalAud && type <= kNalEndOfStream) {
        // Types 9 to 11 (delimiter, end of sequence, end of stream) mark a boundary by their
        // presence alone; nothing in them is parsed.
        result = 1;
    } else {
        if (type == avc::kFillerDataType) {
            // Filler pads the picture before it: the unit after it is judged against that
            // picture's last unit, so that an SEI behind the filler still opens the next picture.
            nal_ref_idc = previous.nal_ref_idc;
            nal_unit_type = previous.nal_unit_type;
        }
        return fail("Unsupported NAL-type - " + toString(type) + "!");
    }

    // The order matters: pictureOrderCount() reads the prev* values set here. They move only at a
    // picture start, so later slices of the same picture are counted from the same base as its
    // first.
    if (result == 1) takeOverPrevious(previous);
    if (avc::isCodedSlice(type)) pictureOrderCount();
    return result;
}

void AvcNalDecoder::prime(const AvcParameterSets& sets) {
    // With a size of 0 the reader yields zeros without touching the pointer, so a null `sps` is
    // not dereferenced.
    decode(sets.sps, sets.spsSize);
    if (sets.ppsSize > 0) decode(sets.pps, sets.ppsSize);
}

// Reads the fields in stream order, so each presence test must match the SPS and PPS in force, or
// every later field is read from the wrong bits. The type is a parameter because parseSliceInfo()
// is const and does not store the header it has read.
bool AvcNalDecoder::readSliceHeader(BitReader& bits, uint8_t nalType, AvcSliceInfo& info,
                                    bool checkType) const {
    info.first_mb_in_slice = bits.ue();
    info.slice_type = bits.ue();
    if (checkType && info.slice_type > kMaxSliceType) return false;
    info.pic_parameter_set_id = bits.ue();
    // A stored 4 means 8 bits, so frame_num runs from 0 to 255. A width above 32 makes the reader
    // return 0 and set its error flag.
    info.frame_num = bits.read(log2_max_frame_num_minus4 + 4);
    // These four are 0 when absent and are therefore cleared here; idr_pic_id, pic_order_cnt_lsb
    // and delta_pic_order_cnt_bottom keep what the caller put in.
    info.field_pic_flag = 0;
    info.bottom_field_flag = 0;
    info.delta_pic_order_cnt[0] = 0;
    info.delta_pic_order_cnt[1] = 0;
    if (frame_mbs_only_flag == 0) {
        info.field_pic_flag = static_cast<uint8_t>(bits.read(1));
        if (info.field_pic_flag) info.bottom_field_flag = static_cast<uint8_t>(bits.read(1));
    }
    if (nalType == kNalIdr) info.idr_pic_id = bits.ue();
    const bool frameSlice = info.field_pic_flag == 0;
    if (pic_order_cnt_type == 0) {
        info.pic_order_cnt_lsb = bits.read(log2_max_pic_order_cnt_lsb_minus4 + 4);
        // Only a frame slice carries the distance to the bottom field; a field slice codes the
        // count of its own field.
        if (pic_order_present_flag && frameSlice) info.delta_pic_order_cnt_bottom = bits.se();
    } else if (pic_order_cnt_type == 1 && delta_pic_order_always_zero_flag == 0) {
        info.delta_pic_order_cnt[0] = bits.se();
        if (pic_order_present_flag && frameSlice) info.delta_pic_order_cnt[1] = bits.se();
    }
    return true;
}

// first_mb_in_slice and pic_parameter_set_id are not taken over, so the member
// pic_parameter_set_id stays that of the last PPS parsed.
void AvcNalDecoder::takeSliceHeader(const AvcSliceInfo& info) {
    slice_type = info.slice_type;
    frame_num = info.frame_num;
    field_pic_flag = info.field_pic_flag;
    bottom_field_flag = info.bottom_field_flag;
    idr_pic_id = info.idr_pic_id;
    pic_order_cnt_lsb = info.pic_order_cnt_lsb;
    delta_pic_order_cnt_bottom = info.delta_pic_order_cnt_bottom;
    delta_pic_order_cnt[0] = info.delta_pic_order_cnt[0];
    delta_pic_order_cnt[1] = info.delta_pic_order_cnt[1];
}

// On false, `info` may be partly filled. The final ok() is what catches a truncated header,
// because reads past the end go on yielding zeros.
bool AvcNalDecoder::parseSliceInfo(const uint8_t* nal, uint32_t length, AvcSliceInfo& info) const {
    BitReader bits;
    bits.init(nal, bitsOf(length));
    if (bits.read(1) == 1) return false;
    info.nal_ref_idc = static_cast<uint8_t>(bits.read(2));
    info.nal_unit_type = static_cast<uint8_t>(bits.read(5));
    if (!avc::isCodedSlice(info.nal_unit_type)) return false;
    if (!readSliceHeader(bits, info.nal_unit_type, info, true)) return false;
    return bits.ok();
}

// A subset of the first-slice-of-a-picture test of H.264 7.4.1.2.4: only a slice that
// follows a slice can start a picture; pic_parameter_set_id and bottom_field_flag are not
// compared, so the two fields of one frame stay together.
int32_t AvcNalDecoder::newPictureTest(const AvcNalDecoder& previous) const {
    int32_t result = 0;
    if (avc::isCodedSlice(previous.nal_unit_type)) {
        // Only a switch between reference and non-reference counts: 3 to 0 is a change, 3 to 2 is
        // not.
        const bool refChange = nal_ref_idc != previous.nal_ref_idc &&
                               (nal_ref_idc == 0 || previous.nal_ref_idc == 0);
        bool pocChange = false;
        if (pic_order_cnt_type == previous.pic_order_cnt_type) {
            if (pic_order_cnt_type == 0) {
                pocChange = pic_order_cnt_lsb != previous.pic_order_cnt_lsb ||
                            delta_pic_order_cnt_bottom != previous.delta_pic_order_cnt_bottom;
            } else if (pic_order_cnt_type == 1) {
                pocChange = delta_pic_order_cnt[0] != previous.delta_pic_order_cnt[0] ||
                            delta_pic_order_cnt[1] != previous.delta_pic_order_cnt[1];
            }
        }
        if (frame_num != previous.frame_num || field_pic_flag != previous.field_pic_flag ||
            refChange || pocChange) {
            result = 1;
        }
    }
    // Two IDR pictures in a row can agree in frame_num and order count, both being 0; differing
    // idr_pic_id values still separate them.
    if (previous.nal_unit_type == kNalIdr && nal_unit_type == kNalIdr &&
        idr_pic_id != previous.idr_pic_id) {
        result = 1;
    }
    return result;
}

void AvcNalDecoder::takeOverPrevious(const AvcNalDecoder& previous) {
    prevFrameNumOffset = previous.FrameNumOffset;
    if (previous.pic_order_cnt_type == 2 && previous.nal_ref_idc == 0) return;
    prevFrameNum = previous.frame_num;
    // Only a reference picture moves the base for type 0. After a reference with lsb 8 and a
    // non-reference with lsb 4, the next picture is still judged against 8.
    if (previous.nal_ref_idc != 0) {
        prevPicOrderCntLsb = previous.pic_order_cnt_lsb;
        prevPicOrderCntMsb = previous.PicOrderCntMsb;
    }
}

// Expects the slice header to be stored and, at a picture start, takeOverPrevious() to have run.
// An IDR picture restarts the counting from zero.
void AvcNalDecoder::pictureOrderCount() {
    const uint32_t maxFrameNum = powerOfTwo(log2_max_frame_num_minus4 + 4);
    if (nal_unit_type == kNalIdr) {
        prevPicOrderCntMsb = 0;
        prevPicOrderCntLsb = 0;
        FrameNumOffset = 0;
    } else {
        // frame_num falling below the previous one means it has wrapped. With 4 bits, 15 followed
        // by 0 adds 16 to the offset, so that offset plus frame_num goes on from 15 to 16.
        FrameNumOffset = prevFrameNumOffset + (frame_num < prevFrameNum ? maxFrameNum : 0u);
    }
    if (pic_order_cnt_type == 0) {
        PicOrderCnt = pictureOrderCountType0();
    } else if (pic_order_cnt_type == 1) {
        PicOrderCnt = pictureOrderCountType1();
    } else if (pic_order_cnt_type == 2) {
        PicOrderCnt = pictureOrderCountType2();
    } else {
        PicOrderCnt = 0;
    }
}

// Extends the transmitted low bits by guessing the wrap from the shorter distance. With 4 bits
// (maxLsb 16), previous lsb 14 and MSB 0, an lsb of 2 lies 12 back, so the MSB becomes 16 and the
// count 18. From lsb 2 and MSB 16, an lsb of 14 steps back to MSB 0 and count 14. PicOrderCntMsb
// is stored because takeOverPrevious() needs it for a later picture.
int32_t AvcNalDecoder::pictureOrderCountType0() {
    const uint32_t maxLsb = powerOfTwo(log2_max_pic_order_cnt_lsb_minus4 + 4);
    const uint32_t lsb = pic_order_cnt_lsb;
    const uint32_t prevLsb = prevPicOrderCntLsb;
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
        PicOrderCntMsb = add32(prevPicOrderCntMsb, static_cast<int32_t>(maxLsb));
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
        PicOrderCntMsb = sub32(prevPicOrderCntMsb, maxLsb);
    } else {
        PicOrderCntMsb = prevPicOrderCntMsb;
    }
    const int32_t top = add32(PicOrderCntMsb, static_cast<int32_t>(lsb));
    const bool frame = frame_mbs_only_flag != 0 || field_pic_flag == 0;
    // In a field slice the lsb belongs to that field, so the same sum serves top and bottom.
    if (!frame) return top;
    // A frame takes the lower count of its two fields: top 18 with a delta of -1 gives 17.
    return std::min(top, add32(top, delta_pic_order_cnt_bottom));
}

// Predicts the count from frame_num and the SPS's cycle of offsets, then adds the slice's deltas.
// With offsets {2, 4} and a reference picture numbered 5, two full cycles (2 * 6) plus the first
// offset give 14.
int32_t AvcNalDecoder::pictureOrderCountType1() const {
    const uint32_t cycle = num_ref_frames_in_pic_order_cnt_cycle;
    // A corrupt SPS may claim a longer cycle than there are slots; only the slots count.
    const uint32_t stored = std::min(cycle, kRefFrameSlots);
    // A cycle of 0 leaves absFrameNum at 0, which also keeps the divisions by `cycle` below from
    // being reached.
    uint32_t absFrameNum = cycle != 0 ? FrameNumOffset + frame_num : 0u;
    // A non-reference picture is predicted from the frame number before its own, then shifted by
    // offset_for_non_ref_pic.
    if (nal_ref_idc == 0 && absFrameNum > 0) absFrameNum -= 1;
    int32_t expectedDelta = 0;
    for (uint32_t i = 0; i < stored; ++i) expectedDelta = add32(expectedDelta, offset_for_ref_frame[i]);
    int32_t expected = 0;
    if (absFrameNum > 0) {
        const uint32_t cycleCount = (absFrameNum - 1) / cycle;
        const uint32_t position = std::min((absFrameNum - 1) % cycle, kRefFrameSlots - 1);
        expected = mul32(cycleCount, expectedDelta);
        for (uint32_t i = 0; i <= position; ++i) expected = add32(expected, offset_for_ref_frame[i]);
    }
    if (nal_ref_idc == 0) expected = add32(expected, offset_for_non_ref_pic);
    const int32_t top = add32(expected, delta_pic_order_cnt[0]);
    const bool frame = frame_mbs_only_flag != 0 || field_pic_flag == 0;
    if (frame) {
        const int32_t bottom =
            add32(add32(top, offset_for_top_to_bottom_field), delta_pic_order_cnt[1]);
        return std::min(top, bottom);
    }
    if (bottom_field_flag) return add32(top, offset_for_top_to_bottom_field);
    return top;
}

// Order counts follow decoding order here: a reference picture numbered 3 gets 6, a non-reference
// picture numbered 3 gets 5, just ahead of it.
int32_t AvcNalDecoder::pictureOrderCountType2() const {
    if (nal_unit_type == kNalIdr) return 0;
    const uint32_t doubled = 2u * (FrameNumOffset + frame_num);
    return static_cast<int32_t>(nal_ref_idc == 0 ? doubled - 1u : doubled);
}

void AvcNalDecoder::parsePps(BitReader& bits) {
    pic_parameter_set_id = bits.ue();
    bits.ue();  // seq_parameter_set_id
    entropy_coding_mode_flag = static_cast<uint8_t>(bits.read(1));
    pic_order_present_flag = static_cast<uint8_t>(bits.read(1));
    num_slice_groups_minus1 = bits.ue();
    // Slice groups (which cameras do not use) are followed by their map: the tools after it
    // are not read.
    ppsKnown = false;
    if (num_slice_groups_minus1 != 0) return;
    num_ref_idx_default_active_minus1[0] = bits.ue();
    num_ref_idx_default_active_minus1[1] = bits.ue();
    weighted_pred_flag = static_cast<uint8_t>(bits.read(1));
    weighted_bipred_idc = static_cast<uint8_t>(bits.read(2));
    pic_init_qp_minus26 = bits.se();
    bits.se();  // pic_init_qs_minus26
    bits.se();  // chroma_qp_index_offset
    deblocking_filter_control_present_flag = static_cast<uint8_t>(bits.read(1));
    bits.read(1);  // constrained_intra_pred_flag
    redundant_pic_cnt_present_flag = static_cast<uint8_t>(bits.read(1));
    // A PPS that ends too soon leaves this false, although the fields above have been overwritten.
    ppsKnown = bits.ok();
}

// Works on an unescaped copy, since one leftover 03 byte would shift every field after it. The
// header byte is skipped, and only the first 2048 payload bytes are used, the size of `work`.
int32_t AvcNalDecoder::parseSps(const uint8_t* nal, uint32_t length) {
    uint8_t work[kSpsWorkBytes];
    const uint32_t span = length > 0 ? std::min(length - 1, kSpsWorkBytes) : 0u;
    const uint32_t count = unescape(nal + 1, span, work);
    BitReader bits;
    bits.init(work, count * 8u);

    profile_idc = static_cast<uint8_t>(bits.read(8));
    bits.read(4);  // constraint_set0..3_flag
    if (bits.read(4) != 0) {
        fail("seq_param_set zero expected!");
        return 0;
    }
    level_idc = static_cast<uint8_t>(bits.read(8));
    bits.ue();  // seq_parameter_set_id

    if (spsCarriesChromaFormat(profile_idc)) {
        chroma_format_idc = bits.ue();
        if (chroma_format_idc == 3) separate_colour_plane_flag = static_cast<uint8_t>(bits.read(1));
        bit_depth_luma_minus8 = bits.ue();
        bits.ue();                                 // bit_depth_chroma_minus8
        bits.read(1);                              // qpprime_y_zero_transform_bypass_flag
        if (bits.read(1)) {                        // seq_scaling_matrix_present_flag
            for (uint32_t i = 0; i < 8 && bits.ok(); ++i) {
                if (bits.read(1)) skipScalingList(bits, i < 6 ? 16u : 64u);
            }
        }
    }

    log2_max_frame_num_minus4 = bits.ue();
    pic_order_cnt_type = bits.ue();
    if (pic_order_cnt_type == 0) {
        log2_max_pic_order_cnt_lsb_minus4 = bits.ue();
    } else if (pic_order_cnt_type == 1) {
        delta_pic_order_always_zero_flag = static_cast<uint8_t>(bits.read(1));
        offset_for_non_ref_pic = bits.se();
        offset_for_top_to_bottom_field = bits.se();
        num_ref_frames_in_pic_order_cnt_cycle = bits.ue();
        // A corrupt count must not walk on: stop once the data is exhausted.
        for (uint32_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle && bits.ok(); ++i) {
            // Entries beyond the 256 slots all land in the last one; their codes are still
            // consumed, so the fields after them are read from the right place.
            offset_for_ref_frame[std::min(i, kRefFrameSlots - 1)] = static_cast<int16_t>(bits.se());
        }
    }

    bits.ue();     // max_num_ref_frames
    bits.read(1);  // gaps_in_frame_num_value_allowed_flag
    const uint32_t widthInMbsMinus1 = bits.ue();
    const uint32_t heightInMapUnitsMinus1 = bits.ue();
    frame_mbs_only_flag = static_cast<uint8_t>(bits.read(1));
    // The coded size in whole macroblocks: 119 gives 1920. The cropping offsets further down are
    // read but not subtracted, so 1080-line video shows a height of 1088.
    width = (widthInMbsMinus1 + 1u) * 16u;
    // Without frame_mbs_only_flag a map unit covers two macroblock rows: 67 with the flag and 33
    // without it both give 1088.
    height = (2u - frame_mbs_only_flag) * (heightInMapUnitsMinus1 + 1u) * 16u;
    if (frame_mbs_only_flag == 0) bits.read(1);  // mb_adaptive_frame_field_flag
    bits.read(1);                                // direct_8x8_inference_flag
    if (bits.read(1)) {                          // frame_cropping_flag
        for (int i = 0; i < 4; ++i) bits.ue();
    }
    if (bits.read(1) && bits.ok()) skipVuiParameters(bits);  // vui_parameters_present_flag
    return 1;
}
