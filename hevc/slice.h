/*
 * Holds the values of one slice segment header as plain public fields on top of the NAL unit base,
 * which receives the unit type. The class does no parsing or checking itself, so the lists start
 * empty and their lengths have to be kept in step with the count fields by whoever fills them.
 * Initial values matter, since they are what remains when a conditional syntax element is absent
 * from the stream. Two fields are computed and not read.
 */
#pragma once
// slice_segment_header (H.265 7.3.6.1), up to the header extension.

#include <cstdint>
#include <vector>

#include "hevc/nal_unit.h"
#include "hevc/pred_weight_table.h"
#include "hevc/ref_pic_lists_modification.h"
#include "hevc/st_ref_pic_set.h"

namespace HEVC {

class Slice : public NALUnit {
public:
    explicit Slice(uint32_t type) : NALUnit(type) {}
    ~Slice() override = default;

    uint8_t first_slice_segment_in_pic_flag = 0;
    uint8_t no_output_of_prior_pics_flag = 0;
    uint32_t slice_pic_parameter_set_id = 0;
    uint8_t dependent_slice_segment_flag = 0;
    uint32_t slice_segment_address = 0;
    std::vector<uint32_t> slice_reserved_flag;
    uint32_t slice_type = 0; // 0 B, 1 P, 2 I
    // Starts at 1, not 0: when the flag is not sent, the picture is output.
    uint8_t pic_output_flag = 1;
    uint8_t colour_plane_id = 0;
    uint32_t slice_pic_order_cnt_lsb = 0;
    // Not a syntax element: written by the picture order count computation.
    int32_t PicOrderCntMsb = 0;
    // Not a syntax element: the picture's size in coding tree blocks, from the SPS.
    uint32_t PicSizeInCtbsY = 0;
    uint8_t short_term_ref_pic_set_sps_flag = 0;
    // Holds a set coded in the slice header itself; with short_term_ref_pic_set_sps_flag set, the
    // index below selects one from the SPS instead.
    ShortTermRefPicSet short_term_ref_pic_set;
    uint8_t short_term_ref_pic_set_idx = 0;
    uint32_t num_long_term_sps = 0;
    uint32_t num_long_term_pics = 0;
    std::vector<uint32_t> lt_idx_sps;
    std::vector<uint32_t> poc_lsb_lt;
    std::vector<uint8_t> used_by_curr_pic_lt_flag;
    std::vector<uint8_t> delta_poc_msb_present_flag;
    std::vector<uint32_t> delta_poc_msb_cycle_lt;
    uint8_t slice_temporal_mvp_enabled_flag = 0;
    uint8_t slice_sao_luma_flag = 0;
    uint8_t slice_sao_chroma_flag = 0;
    uint8_t num_ref_idx_active_override_flag = 0;
    uint32_t num_ref_idx_l0_active_minus1 = 0;
    uint32_t num_ref_idx_l1_active_minus1 = 0;
    RefPicListModification ref_pic_lists_modification;
    uint8_t mvd_l1_zero_flag = 0;
    uint8_t cabac_init_flag = 0;
    // Starts at 1 because list 0 supplies the collocated picture when the flag is not sent.
    uint8_t collocated_from_l0_flag = 1;
    uint32_t collocated_ref_idx = 0;
    PredWeightTable pred_weight_table;
    // Stored as coded: a value of 2 means 5 - 2 = 3 merge candidates.
    uint32_t five_minus_max_num_merge_cand = 0;
    int32_t slice_qp_delta = 0;
    int32_t slice_cb_qp_offset = 0;
    int32_t slice_cr_qp_offset = 0;
    uint8_t deblocking_filter_override_flag = 0;
    uint8_t slice_deblocking_filter_disabled_flag = 0;
    int32_t slice_beta_offset_div2 = 0;
    int32_t slice_tc_offset_div2 = 0;
    uint32_t slice_loop_filter_across_slices_enabled_flag = 0;
    uint32_t num_entry_point_offsets = 0;
    uint32_t offset_len_minus1 = 0;
    // Each entry is one less than the offset and is sent with offset_len_minus1 + 1 bits.
    std::vector<uint32_t> entry_point_offset_minus1;
    uint32_t slice_segment_header_extension_length = 0;
    std::vector<uint8_t> slice_segment_header_extension_data_byte;
};

} // namespace HEVC
