/*
 * Plain record of the VUI values, usable without a parse because its defaults already stand for a
 * stream that says nothing. Zero is not the right default everywhere, so the few other values
 * below must be kept when fields change.
 */
#pragma once
// vui_parameters (H.265 E.2.1); defaults are the values inferred for absent
// elements (E.3.1).

#include <cstdint>

#include "hevc/hrd.h"

namespace HEVC {

struct VuiParameters {
    uint8_t aspect_ratio_info_present_flag = 0;
    uint8_t aspect_ratio_idc = 0;
    uint16_t sar_width = 0;
    uint16_t sar_height = 0;
    uint8_t overscan_info_present_flag = 0;
    uint8_t overscan_appropriate_flag = 0;
    uint8_t video_signal_type_present_flag = 0;
    // 5 means unspecified, as does 2 in the three colour codes below.
    uint8_t video_format = 5;
    uint8_t video_full_range_flag = 0;
    uint8_t colour_description_present_flag = 0;
    uint8_t colour_primaries = 2;
    uint8_t transfer_characteristics = 2;
    uint8_t matrix_coeffs = 2;
    uint8_t chroma_loc_info_present_flag = 0;
    uint32_t chroma_sample_loc_type_top_field = 0;
    uint32_t chroma_sample_loc_type_bottom_field = 0;
    uint8_t neutral_chroma_indication_flag = 0;
    uint8_t field_seq_flag = 0;
    uint8_t frame_field_info_present_flag = 0;
    uint8_t default_display_window_flag = 0;
    // The four offsets count in chroma units: in 4:2:0 video a left offset of 4 hides 8 luma
    // columns.
    uint32_t def_disp_win_left_offset = 0;
    uint32_t def_disp_win_right_offset = 0;
    uint32_t def_disp_win_top_offset = 0;
    uint32_t def_disp_win_bottom_offset = 0;
    uint8_t vui_timing_info_present_flag = 0;
    uint32_t vui_num_units_in_tick = 0;
    // Ticks per second are vui_time_scale / vui_num_units_in_tick: 30000 over 1001 is about 29.97.
    uint32_t vui_time_scale = 0;
    uint8_t vui_poc_proportional_to_timing_flag = 0;
    uint32_t vui_num_ticks_poc_diff_one_minus1 = 0;
    uint8_t vui_hrd_parameters_present_flag = 0;
    HrdParameters hrd_parameters;
    uint8_t bitstream_restriction_flag = 0;
    uint8_t tiles_fixed_structure_flag = 0;
    uint8_t motion_vectors_over_pic_boundaries_flag = 0;
    uint8_t restricted_ref_pic_lists_flag = 0;
    uint32_t min_spatial_segmentation_idc = 0;
    uint32_t max_bytes_per_pic_denom = 2;
    uint32_t max_bits_per_min_cu_denom = 1;
    // An exponent: 15 allows vectors up to about 2^15 quarter luma samples.
    uint32_t log2_max_mv_length_horizontal = 15;
    uint32_t log2_max_mv_length_vertical = 15;

    void reset() { *this = VuiParameters(); }
};

} // namespace HEVC
