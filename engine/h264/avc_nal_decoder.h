#pragma once
// Just enough of H.264 (ITU-T H.264 / ISO/IEC 14496-10) to tell where one picture ends and
// the next begins and what each picture's order count is. Keeps exactly one SPS and one PPS.

#include <cstdint>
#include <string>

#include "engine/h264/avc_parameter_sets.h"
#include "engine/h264/avc_slice_info.h"
#include "engine/h264/bit_reader.h"

class AvcNalDecoder {
public:
    static constexpr uint32_t kSpsWorkBytes = 2048;
    static constexpr uint32_t kRefFrameSlots = 256;

    void reset() { *this = AvcNalDecoder(); }
    bool hasState() const { return profile_idc != 0; }

    // One NAL unit from its header byte on (no length field): 1 when it begins a new
    // picture, 0 when it continues one (or an SPS is refused), -1 for a refused unit.
    int32_t decode(const uint8_t* nal, uint32_t length);
    // The parameter sets of the track's avcC block, before its samples: the SPS (an empty
    // one is refused and logged, the sign of a block without one), then the PPS when there
    // is one, which says whether frame slices carry the bottom field's order count.
    void prime(const AvcParameterSets& sets);
    // The NAL header and slice header start into `info`, with this decoder's SPS and PPS
    // as field widths; the decoder does not change. True when nothing ran past the data.
    bool parseSliceInfo(const uint8_t* nal, uint32_t length, AvcSliceInfo& info) const;
    // Whether an SPS of this profile_idc carries chroma_format_idc and the bit depths.
    static bool spsCarriesChromaFormat(uint8_t profile);
    // Copies a unit's payload into `work`, turning 00 00 03 into 00 00; an escape that begins
    // within the last three bytes stays as it is. The bytes written.
    static uint32_t unescape(const uint8_t* src, uint32_t span, uint8_t* work);
    // ERROR line "NALDEC : " + text; always -1.
    static int32_t fail(const std::string& text);

    uint8_t profile_idc = 0;
    uint8_t level_idc = 0;
    uint32_t chroma_format_idc = 0;
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;
    uint8_t frame_mbs_only_flag = 0;
    uint8_t pic_order_present_flag = 0;
    // The PPS's coding tools that shape the rest of a slice header (ITU-T H.264 7.3.2.2);
    // ppsKnown once a PPS was parsed up to them.
    bool ppsKnown = false;
    uint32_t pic_parameter_set_id = 0;
    uint8_t entropy_coding_mode_flag = 0;
    uint32_t num_slice_groups_minus1 = 0;
    uint32_t num_ref_idx_default_active_minus1[2] = {0, 0};
    uint8_t weighted_pred_flag = 0;
    uint8_t weighted_bipred_idc = 0;
    int32_t pic_init_qp_minus26 = 0;
    uint8_t deblocking_filter_control_present_flag = 0;
    uint8_t redundant_pic_cnt_present_flag = 0;
    uint32_t bit_depth_luma_minus8 = 0;
    uint8_t separate_colour_plane_flag = 0;
    uint8_t delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    int16_t offset_for_ref_frame[kRefFrameSlots] = {};
    uint8_t field_pic_flag = 0;
    uint8_t bottom_field_flag = 0;
    uint32_t frame_num = 0;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0;
    int32_t delta_pic_order_cnt[2] = {0, 0};
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t nal_ref_idc = 0;
    uint8_t nal_unit_type = 0;
    uint32_t slice_type = 0;
    int32_t PicOrderCnt = 0;
    int32_t PicOrderCntMsb = 0;
    int32_t prevPicOrderCntMsb = 0;
    uint32_t prevPicOrderCntLsb = 0;
    uint32_t prevFrameNum = 0;
    uint32_t FrameNumOffset = 0;
    uint32_t prevFrameNumOffset = 0;

private:
    // Slice header fields from first_mb_in_slice on; false for a slice_type above 10
    // when `checkType` is set.
    bool readSliceHeader(BitReader& bits, uint8_t nalType, AvcSliceInfo& info, bool checkType) const;
    void takeSliceHeader(const AvcSliceInfo& info);
    int32_t newPictureTest(const AvcNalDecoder& previous) const;
    void takeOverPrevious(const AvcNalDecoder& previous);
    void pictureOrderCount();
    int32_t pictureOrderCountType0();
    int32_t pictureOrderCountType1() const;
    int32_t pictureOrderCountType2() const;
    // 1 when parsed, 0 when refused.
    int32_t parseSps(const uint8_t* nal, uint32_t length);
    void parsePps(BitReader& bits);
};

