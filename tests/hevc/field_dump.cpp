/*
 * Flattens a parsed H.265 NAL unit into an ordered list of named integers. The dispatcher at the
 * end tests the unit's dynamic type and calls one dump function, which calls shared ones for
 * nested structures. They all append to the same list through one small writer object, so the
 * order of calls is the order of the output. Structures that occur several times get no index of
 * their own, so names can repeat and only their place tells them apart. A second entry point turns
 * the list into a map for lookup by name.
 */
#include "field_dump.h"

#include <string>

namespace tarnwick_test {

namespace {

// Appends to a list owned by the caller, which must outlive this object. Nothing is sorted or
// checked for duplicates, so moving a call moves its entry in the output.
class Dump {
public:
    explicit Dump(FieldList& out) : m_out(out) {}

    // Flags, unsigned codes and signed offsets all become int64_t, so a negative offset keeps its
    // sign in the list.
    void operator()(const std::string& name, int64_t value) { m_out.emplace_back(name, value); }

    // Names each element by position: {4, 9} under column_width_minus1 becomes
    // column_width_minus1[0] = 4 and column_width_minus1[1] = 9. An empty vector adds no entry,
    // not even a zero, so a missing list shows only as missing names.
    template <typename T>
    void list(const std::string& name, const std::vector<T>& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            (*this)(name + idx(i), static_cast<int64_t>(values[i]));
    }

    static std::string idx(size_t i) { return "[" + std::to_string(i) + "]"; }

private:
    FieldList& m_out;
};

// General fields come first, then one group per sub-layer. The sub-layer vectors are indexed
// without a bounds check, with the count taken from sub_layer_profile_present_flag, so each vector
// read must reach that index.
void dumpPtl(Dump& d, const HEVC::ProfileTierLevel& p)
{
    d("general_profile_space", p.general_profile_space);
    d("general_tier_flag", p.general_tier_flag);
    d("general_profile_idc", p.general_profile_idc);
    // Reads 32 flags whatever the profile, so the container needs at least that many.
    for (size_t j = 0; j < 32; ++j)
        d("general_profile_compatibility_flag" + Dump::idx(j), p.general_profile_compatibility_flag[j]);
    d("general_progressive_source_flag", p.general_progressive_source_flag);
    d("general_interlaced_source_flag", p.general_interlaced_source_flag);
    d("general_non_packed_constraint_flag", p.general_non_packed_constraint_flag);
    d("general_frame_only_constraint_flag", p.general_frame_only_constraint_flag);
    d("general_level_idc", p.general_level_idc);
    d.list("sub_layer_profile_present_flag", p.sub_layer_profile_present_flag);
    d.list("sub_layer_level_present_flag", p.sub_layer_level_present_flag);
    for (size_t i = 0; i < p.sub_layer_profile_present_flag.size(); ++i) {
        const std::string at = Dump::idx(i);
        // Profile fields of a sub-layer appear only when its flag is set. With flags {1, 0},
        // sub-layer 0 gets the full group and sub-layer 1 goes straight to its level.
        if (p.sub_layer_profile_present_flag[i]) {
            d("sub_layer_profile_space" + at, p.sub_layer_profile_space[i]);
            d("sub_layer_tier_flag" + at, p.sub_layer_tier_flag[i]);
            d("sub_layer_profile_idc" + at, p.sub_layer_profile_idc[i]);
            for (size_t j = 0; j < p.sub_layer_profile_compatibility_flag[i].size(); ++j)
                d("sub_layer_profile_compatibility_flag" + at + Dump::idx(j),
                  p.sub_layer_profile_compatibility_flag[i][j]);
            d("sub_layer_progressive_source_flag" + at, p.sub_layer_progressive_source_flag[i]);
            d("sub_layer_interlaced_source_flag" + at, p.sub_layer_interlaced_source_flag[i]);
            d("sub_layer_non_packed_constraint_flag" + at, p.sub_layer_non_packed_constraint_flag[i]);
            d("sub_layer_frame_only_constraint_flag" + at, p.sub_layer_frame_only_constraint_flag[i]);
        }
        // Not tied to sub_layer_level_present_flag: each sub-layer gets a level entry, so the
        // level vector needs an element even where that flag is 0.
        d("sub_layer_level_idc" + at, p.sub_layer_level_idc[i]);
    }
}

// Writes five values per index. The length comes from bit_rate_value_minus1, and the other four
// vectors must be at least as long. The names hold only this index, neither the sub-layer nor
// whether the values are NAL or VCL, so later calls repeat them.
void dumpSubLayerHrd(Dump& d, const HEVC::SubLayerHrdParameters& s)
{
    for (size_t i = 0; i < s.bit_rate_value_minus1.size(); ++i) {
        const std::string at = Dump::idx(i);
        d("bit_rate_value_minus1" + at, s.bit_rate_value_minus1[i]);
        d("cpb_size_value_minus1" + at, s.cpb_size_value_minus1[i]);
        d("cpb_size_du_value_minus1" + at, s.cpb_size_du_value_minus1[i]);
        d("bit_rate_du_value_minus1" + at, s.bit_rate_du_value_minus1[i]);
        d("cbr_flag" + at, s.cbr_flag[i]);
    }
}

// The fields before the loop are written whatever the presence flags say. The loop then takes its
// count from fixed_pic_rate_general_flag, and the four vectors read beside it must reach the same
// index.
void dumpHrd(Dump& d, const HEVC::HrdParameters& h)
{
    d("nal_hrd_parameters_present_flag", h.nal_hrd_parameters_present_flag);
    d("vcl_hrd_parameters_present_flag", h.vcl_hrd_parameters_present_flag);
    d("sub_pic_hrd_params_present_flag", h.sub_pic_hrd_params_present_flag);
    d("tick_divisor_minus2", h.tick_divisor_minus2);
    d("du_cpb_removal_delay_increment_length_minus1", h.du_cpb_removal_delay_increment_length_minus1);
    d("sub_pic_cpb_params_in_pic_timing_sei_flag", h.sub_pic_cpb_params_in_pic_timing_sei_flag);
    d("dpb_output_delay_du_length_minus1", h.dpb_output_delay_du_length_minus1);
    d("bit_rate_scale", h.bit_rate_scale);
    d("cpb_size_scale", h.cpb_size_scale);
    d("cpb_size_du_scale", h.cpb_size_du_scale);
    d("initial_cpb_removal_delay_length_minus1", h.initial_cpb_removal_delay_length_minus1);
    d("au_cpb_removal_delay_length_minus1", h.au_cpb_removal_delay_length_minus1);
    d("dpb_output_delay_length_minus1", h.dpb_output_delay_length_minus1);
    for (size_t i = 0; i < h.fixed_pic_rate_general_flag.size(); ++i) {
        const std::string at = Dump::idx(i);
        d("fixed_pic_rate_general_flag" + at, h.fixed_pic_rate_general_flag[i]);
        d("fixed_pic_rate_within_cvs_flag" + at, h.fixed_pic_rate_within_cvs_flag[i]);
        d("elemental_duration_in_tc_minus1" + at, h.elemental_duration_in_tc_minus1[i]);
        d("low_delay_hrd_flag" + at, h.low_delay_hrd_flag[i]);
        d("cpb_cnt_minus1" + at, h.cpb_cnt_minus1[i]);
        // Either list may be shorter than the sub-layer count, or empty; the index test skips a
        // missing entry instead of reading past the end. With both present, NAL comes first, and
        // both write bit_rate_value_minus1[0], so only their order distinguishes them.
        if (i < h.nal_sub_layer_hrd_parameters.size())
            dumpSubLayerHrd(d, h.nal_sub_layer_hrd_parameters[i]);
        if (i < h.vcl_sub_layer_hrd_parameters.size())
            dumpSubLayerHrd(d, h.vcl_sub_layer_hrd_parameters[i]);
    }
}

// The loop bounds come from scaling_list_pred_mode_flag, and the other tables must have the same
// shape. Names use the standard's matrix number while storage is read by the loop counter: the
// second 32x32 matrix is named [3][3] but sits at [3][1].
void dumpScalingList(Dump& d, const HEVC::ScalingListData& s)
{
    for (size_t sizeId = 0; sizeId < s.scaling_list_pred_mode_flag.size(); ++sizeId) {
        for (size_t m = 0; m < s.scaling_list_pred_mode_flag[sizeId].size(); ++m) {
            // The trace numbers the two 32x32 matrices as the standard does: 0 and 3.
            const size_t matrixId = sizeId == 3 ? m * 3 : m;
            const std::string at = Dump::idx(sizeId) + Dump::idx(matrixId);
            d("scaling_list_pred_mode_flag" + at, s.scaling_list_pred_mode_flag[sizeId][m]);
            d("scaling_list_pred_matrix_id_delta" + at,
              s.scaling_list_pred_matrix_id_delta[sizeId][m]);
            // DC values exist only for the 16x16 and 32x32 sizes, so both the name and the storage
            // count sizes from 2. The second 32x32 matrix is read from [1][1] and named
            // scaling_list_dc_coef_minus8[1][3].
            if (sizeId >= 2)
                d("scaling_list_dc_coef_minus8" + Dump::idx(sizeId - 2) + Dump::idx(matrixId),
                  s.scaling_list_dc_coef_minus8[sizeId - 2][m]);
            // The coefficient index becomes a third subscript, as in
            // scaling_list_delta_coeff[3][3][0]. The name ends in a double f, unlike the field. A
            // matrix with no stored coefficients adds nothing here, but its mode flag and delta
            // are still listed.
            d.list("scaling_list_delta_coeff" + at, s.scaling_list_delta_coef[sizeId][m]);
        }
    }
}

// Writes the fields regardless of their presence flags, so an absent element shows the value the
// struct holds. A reader of the output must look at the flag to tell a coded value from one that
// was not in the stream. The HRD block is the one exception.
void dumpVui(Dump& d, const HEVC::VuiParameters& v)
{
    d("aspect_ratio_info_present_flag", v.aspect_ratio_info_present_flag);
    d("aspect_ratio_idc", v.aspect_ratio_idc);
    d("sar_width", v.sar_width);
    d("sar_height", v.sar_height);
    d("overscan_info_present_flag", v.overscan_info_present_flag);
    d("overscan_appropriate_flag", v.overscan_appropriate_flag);
    d("video_signal_type_present_flag", v.video_signal_type_present_flag);
    d("video_format", v.video_format);
    d("video_full_range_flag", v.video_full_range_flag);
    d("colour_description_present_flag", v.colour_description_present_flag);
    d("colour_primaries", v.colour_primaries);
    d("transfer_characteristics", v.transfer_characteristics);
    // The output name is spelled out while the field is matrix_coeffs, so lookups must use the
    // long form.
    d("matrix_coefficients", v.matrix_coeffs);
    d("chroma_loc_info_present_flag", v.chroma_loc_info_present_flag);
    d("chroma_sample_loc_type_top_field", v.chroma_sample_loc_type_top_field);
    d("chroma_sample_loc_type_bottom_field", v.chroma_sample_loc_type_bottom_field);
    d("neutral_chroma_indication_flag", v.neutral_chroma_indication_flag);
    d("field_seq_flag", v.field_seq_flag);
    d("frame_field_info_present_flag", v.frame_field_info_present_flag);
    d("default_display_window_flag", v.default_display_window_flag);
    d("def_disp_win_left_offset", v.def_disp_win_left_offset);
    d("def_disp_win_right_offset", v.def_disp_win_right_offset);
    d("def_disp_win_top_offset", v.def_disp_win_top_offset);
    d("def_disp_win_bottom_offset", v.def_disp_win_bottom_offset);
    d("vui_timing_info_present_flag", v.vui_timing_info_present_flag);
    d("vui_num_units_in_tick", v.vui_num_units_in_tick);
    d("vui_time_scale", v.vui_time_scale);
    d("vui_poc_proportional_to_timing_flag", v.vui_poc_proportional_to_timing_flag);
    d("vui_num_ticks_poc_diff_one_minus1", v.vui_num_ticks_poc_diff_one_minus1);
    d("vui_hrd_parameters_present_flag", v.vui_hrd_parameters_present_flag);
    // Without the flag no HRD name appears, so a lookup for one finds nothing rather than a zero.
    if (v.vui_hrd_parameters_present_flag)
        dumpHrd(d, v.hrd_parameters);
    d("bitstream_restriction_flag", v.bitstream_restriction_flag);
    d("tiles_fixed_structure_flag", v.tiles_fixed_structure_flag);
    d("motion_vectors_over_pic_boundaries_flag", v.motion_vectors_over_pic_boundaries_flag);
    d("restricted_ref_pic_lists_flag", v.restricted_ref_pic_lists_flag);
    d("min_spatial_segmentation_idc", v.min_spatial_segmentation_idc);
    d("max_bytes_per_pic_denom", v.max_bytes_per_pic_denom);
    d("max_bits_per_min_cu_denom", v.max_bits_per_min_cu_denom);
    d("log2_max_mv_length_horizontal", v.log2_max_mv_length_horizontal);
    d("log2_max_mv_length_vertical", v.log2_max_mv_length_vertical);
}

// Writes the fields of both coding forms, predicted from another set or listed explicitly,
// whichever one was used; lists of the unused form vanish if empty. When several sets are dumped
// in a row, each one starts at inter_ref_pic_set_prediction_flag, which is the mark to split them
// by.
void dumpStRps(Dump& d, const HEVC::ShortTermRefPicSet& s)
{
    d("inter_ref_pic_set_prediction_flag", s.inter_ref_pic_set_prediction_flag);
    d("delta_idx_minus1", s.delta_idx_minus1);
    d("delta_rps_sign", s.delta_rps_sign);
    d("abs_delta_rps_minus1", s.abs_delta_rps_minus1);
    d.list("used_by_curr_pic_flag", s.used_by_curr_pic_flag);
    d.list("use_delta_flag", s.use_delta_flag);
    d("num_negative_pics", s.num_negative_pics);
    d("num_positive_pics", s.num_positive_pics);
    d.list("delta_poc_s0_minus1", s.delta_poc_s0_minus1);
    d.list("used_by_curr_pic_s0_flag", s.used_by_curr_pic_s0_flag);
    d.list("delta_poc_s1_minus1", s.delta_poc_s1_minus1);
    d.list("used_by_curr_pic_s1_flag", s.used_by_curr_pic_s1_flag);
}

// Timing fields are written even when vps_timing_info_present_flag is 0. The stored vectors decide
// how many entries appear, so a count such as vps_num_hrd_parameters is a value to compare, not a
// loop bound.
void dumpVps(Dump& d, const HEVC::VPS& v)
{
    d("vps_video_parameter_set_id", v.vps_video_parameter_set_id);
    d("vps_max_layers_minus1", v.vps_max_layers_minus1);
    d("vps_max_sub_layers_minus1", v.vps_max_sub_layers_minus1);
    d("vps_temporal_id_nesting_flag", v.vps_temporal_id_nesting_flag);
    dumpPtl(d, v.profile_tier_level);
    d("vps_sub_layer_ordering_info_present_flag", v.vps_sub_layer_ordering_info_present_flag);
    d.list("vps_max_dec_pic_buffering_minus1", v.vps_max_dec_pic_buffering_minus1);
    d.list("vps_max_num_reorder_pics", v.vps_max_num_reorder_pics);
    d.list("vps_max_latency_increase_plus1", v.vps_max_latency_increase_plus1);
    d("vps_max_layer_id", v.vps_max_layer_id);
    d("vps_num_layer_sets_minus1", v.vps_num_layer_sets_minus1);
    for (size_t i = 0; i < v.layer_id_included_flag.size(); ++i)
        d.list("layer_id_included_flag" + Dump::idx(i), v.layer_id_included_flag[i]);
    d("vps_timing_info_present_flag", v.vps_timing_info_present_flag);
    d("vps_num_units_in_tick", v.vps_num_units_in_tick);
    d("vps_time_scale", v.vps_time_scale);
    d("vps_poc_proportional_to_timing_flag", v.vps_poc_proportional_to_timing_flag);
    d("vps_num_ticks_poc_diff_one_minus1", v.vps_num_ticks_poc_diff_one_minus1);
    d("vps_num_hrd_parameters", v.vps_num_hrd_parameters);
    // Bounded by the stored HRD blocks, so hrd_layer_set_idx and cprms_present_flag must be at
    // least as long. The two indexed entries mark where each block begins, since the HRD names
    // that follow carry no block number.
    for (size_t i = 0; i < v.hrd_parameters.size(); ++i) {
        d("hrd_layer_set_idx" + Dump::idx(i), v.hrd_layer_set_idx[i]);
        d("cprms_present_flag" + Dump::idx(i), v.cprms_present_flag[i]);
        dumpHrd(d, v.hrd_parameters[i]);
    }
    d("vps_extension_flag", v.vps_extension_flag);
}

// Scaling lists and VUI are written without testing scaling_list_enabled_flag or
// vui_parameters_present_flag. The VUI names therefore appear for every SPS, apart from the HRD
// part, which has its own test.
void dumpSps(Dump& d, const HEVC::SPS& s)
{
    d("sps_video_parameter_set_id", s.sps_video_parameter_set_id);
    d("sps_max_sub_layers_minus1", s.sps_max_sub_layers_minus1);
    d("sps_temporal_id_nesting_flag", s.sps_temporal_id_nesting_flag);
    dumpPtl(d, s.profile_tier_level);
    d("sps_seq_parameter_set_id", s.sps_seq_parameter_set_id);
    d("chroma_format_idc", s.chroma_format_idc);
    d("separate_colour_plane_flag", s.separate_colour_plane_flag);
    d("pic_width_in_luma_samples", s.pic_width_in_luma_samples);
    d("pic_height_in_luma_samples", s.pic_height_in_luma_samples);
    d("conformance_window_flag", s.conformance_window_flag);
    d("conf_win_left_offset", s.conf_win_left_offset);
    d("conf_win_right_offset", s.conf_win_right_offset);
    d("conf_win_top_offset", s.conf_win_top_offset);
    d("conf_win_bottom_offset", s.conf_win_bottom_offset);
    d("bit_depth_luma_minus8", s.bit_depth_luma_minus8);
    d("bit_depth_chroma_minus8", s.bit_depth_chroma_minus8);
    d("log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4);
    d("sps_sub_layer_ordering_info_present_flag", s.sps_sub_layer_ordering_info_present_flag);
    d.list("sps_max_dec_pic_buffering_minus1", s.sps_max_dec_pic_buffering_minus1);
    d.list("sps_max_num_reorder_pics", s.sps_max_num_reorder_pics);
    d.list("sps_max_latency_increase_plus1", s.sps_max_latency_increase_plus1);
    d("log2_min_luma_coding_block_size_minus3", s.log2_min_luma_coding_block_size_minus3);
    d("log2_diff_max_min_luma_coding_block_size", s.log2_diff_max_min_luma_coding_block_size);
    d("log2_min_luma_transform_block_size_minus2", s.log2_min_luma_transform_block_size_minus2);
    d("log2_diff_max_min_luma_transform_block_size", s.log2_diff_max_min_luma_transform_block_size);
    d("max_transform_hierarchy_depth_inter", s.max_transform_hierarchy_depth_inter);
    d("max_transform_hierarchy_depth_intra", s.max_transform_hierarchy_depth_intra);
    d("scaling_list_enabled_flag", s.scaling_list_enabled_flag);
    d("sps_scaling_list_data_present_flag", s.sps_scaling_list_data_present_flag);
    dumpScalingList(d, s.scaling_list_data);
    d("amp_enabled_flag", s.amp_enabled_flag);
    d("sample_adaptive_offset_enabled_flag", s.sample_adaptive_offset_enabled_flag);
    d("pcm_enabled_flag", s.pcm_enabled_flag);
    d("pcm_sample_bit_depth_luma_minus1", s.pcm_sample_bit_depth_luma_minus1);
    d("pcm_sample_bit_depth_chroma_minus1", s.pcm_sample_bit_depth_chroma_minus1);
    d("log2_min_pcm_luma_coding_block_size_minus3", s.log2_min_pcm_luma_coding_block_size_minus3);
    d("log2_diff_max_min_pcm_luma_coding_block_size",
      s.log2_diff_max_min_pcm_luma_coding_block_size);
    d("pcm_loop_filter_disabled_flag", s.pcm_loop_filter_disabled_flag);
    d("num_short_term_ref_pic_sets", s.num_short_term_ref_pic_sets);
    // Iterates over the stored sets, not num_short_term_ref_pic_sets, so a count that disagrees
    // with them shows in the output without causing an out-of-range read.
    for (const auto& set : s.short_term_ref_pic_set)
        dumpStRps(d, set);
    d("long_term_ref_pics_present_flag", s.long_term_ref_pics_present_flag);
    d("num_long_term_ref_pics_sps", s.num_long_term_ref_pics_sps);
    // Alternates the two elements per index, as they are coded: lt_ref_pic_poc_lsb_sps[0],
    // used_by_curr_pic_lt_sps_flag[0], lt_ref_pic_poc_lsb_sps[1] and so on. Two separate list
    // calls would give the same names in another order. The second vector must be as long as the
    // first.
    for (size_t i = 0; i < s.lt_ref_pic_poc_lsb_sps.size(); ++i) {
        d("lt_ref_pic_poc_lsb_sps" + Dump::idx(i), s.lt_ref_pic_poc_lsb_sps[i]);
        d("used_by_curr_pic_lt_sps_flag" + Dump::idx(i), s.used_by_curr_pic_lt_sps_flag[i]);
    }
    d("sps_temporal_mvp_enabled_flag", s.sps_temporal_mvp_enabled_flag);
    d("strong_intra_smoothing_enabled_flag", s.strong_intra_smoothing_enabled_flag);
    d("vui_parameters_present_flag", s.vui_parameters_present_flag);
    dumpVui(d, s.vui_parameters);
    d("sps_extension_present_flag", s.sps_extension_present_flag);
}

void dumpPps(Dump& d, const HEVC::PPS& p)
{
    d("pps_pic_parameter_set_id", p.pps_pic_parameter_set_id);
    d("pps_seq_parameter_set_id", p.pps_seq_parameter_set_id);
    d("dependent_slice_segments_enabled_flag", p.dependent_slice_segments_enabled_flag);
    d("output_flag_present_flag", p.output_flag_present_flag);
    d("num_extra_slice_header_bits", p.num_extra_slice_header_bits);
    d("sign_data_hiding_enabled_flag", p.sign_data_hiding_enabled_flag);
    d("cabac_init_present_flag", p.cabac_init_present_flag);
    d("num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active_minus1);
    d("num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_default_active_minus1);
    d("init_qp_minus26", p.init_qp_minus26);
    d("constrained_intra_pred_flag", p.constrained_intra_pred_flag);
    d("transform_skip_enabled_flag", p.transform_skip_enabled_flag);
    d("cu_qp_delta_enabled_flag", p.cu_qp_delta_enabled_flag);
    d("diff_cu_qp_delta_depth", p.diff_cu_qp_delta_depth);
    d("pps_cb_qp_offset", p.pps_cb_qp_offset);
    d("pps_cr_qp_offset", p.pps_cr_qp_offset);
    d("pps_slice_chroma_qp_offsets_present_flag", p.pps_slice_chroma_qp_offsets_present_flag);
    d("weighted_pred_flag", p.weighted_pred_flag);
    d("weighted_bipred_flag", p.weighted_bipred_flag);
    d("transquant_bypass_enabled_flag", p.transquant_bypass_enabled_flag);
    d("tiles_enabled_flag", p.tiles_enabled_flag);
    d("entropy_coding_sync_enabled_flag", p.entropy_coding_sync_enabled_flag);
    d("num_tile_columns_minus1", p.num_tile_columns_minus1);
    d("num_tile_rows_minus1", p.num_tile_rows_minus1);
    d("uniform_spacing_flag", p.uniform_spacing_flag);
    // With uniform spacing the standard codes no widths or heights. Empty vectors then add
    // nothing, while the tile counts and uniform_spacing_flag above are still listed.
    d.list("column_width_minus1", p.column_width_minus1);
    d.list("row_height_minus1", p.row_height_minus1);
    d("loop_filter_across_tiles_enabled_flag", p.loop_filter_across_tiles_enabled_flag);
    d("pps_loop_filter_across_slices_enabled_flag", p.pps_loop_filter_across_slices_enabled_flag);
    d("deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag);
    d("deblocking_filter_override_enabled_flag", p.deblocking_filter_override_enabled_flag);
    d("pps_deblocking_filter_disabled_flag", p.pps_deblocking_filter_disabled_flag);
    d("pps_beta_offset_div2", p.pps_beta_offset_div2);
    d("pps_tc_offset_div2", p.pps_tc_offset_div2);
    d("pps_scaling_list_data_present_flag", p.pps_scaling_list_data_present_flag);
    // Uses the same routine as the SPS, so the matrices get identical names; only the unit being
    // dumped tells which parameter set they belong to.
    dumpScalingList(d, p.scaling_list_data);
    d("lists_modification_present_flag", p.lists_modification_present_flag);
    d("log2_parallel_merge_level_minus2", p.log2_parallel_merge_level_minus2);
    d("slice_segment_header_extension_present_flag", p.slice_segment_header_extension_present_flag);
    d("pps_extension_present_flag", p.pps_extension_flag);
}

// For chroma values stored in pairs: the first subscript is the position in the vector, the second
// the component. An entry {3, -1} at position 0 under chroma_offset_l0 gives
// chroma_offset_l0[0][0] = 3 and chroma_offset_l0[0][1] = -1.
template <typename T>
void dumpPairs(Dump& d, const std::string& name, const std::vector<std::array<T, 2>>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < 2; ++j)
            d(name + Dump::idx(i) + Dump::idx(j), values[i][j]);
}

// The trace names the chroma offsets "chroma_offset_lX"; the element is
// delta_chroma_offset_lX.
void dumpWeights(Dump& d, const HEVC::PredWeightTable& w)
{
    // Each element's whole vector is written before the next element, first for list 0 and then
    // for list 1. The standard codes a weight and its offset together per reference, so the order
    // here is not bit order, and a comparison by position must group the same way.
    d("luma_log2_weight_denom", w.luma_log2_weight_denom);
    d("delta_chroma_log2_weight_denom", w.delta_chroma_log2_weight_denom);
    d.list("luma_weight_l0_flag", w.luma_weight_l0_flag);
    d.list("chroma_weight_l0_flag", w.chroma_weight_l0_flag);
    d.list("delta_luma_weight_l0", w.delta_luma_weight_l0);
    d.list("luma_offset_l0", w.luma_offset_l0);
    dumpPairs(d, "delta_chroma_weight_l0", w.delta_chroma_weight_l0);
    dumpPairs(d, "chroma_offset_l0", w.delta_chroma_offset_l0);
    d.list("luma_weight_l1_flag", w.luma_weight_l1_flag);
    d.list("chroma_weight_l1_flag", w.chroma_weight_l1_flag);
    d.list("delta_luma_weight_l1", w.delta_luma_weight_l1);
    d.list("luma_offset_l1", w.luma_offset_l1);
    dumpPairs(d, "delta_chroma_weight_l1", w.delta_chroma_weight_l1);
    dumpPairs(d, "chroma_offset_l1", w.delta_chroma_offset_l1);
}

void dumpSlice(Dump& d, const HEVC::Slice& s)
{
    d("first_slice_segment_in_pic_flag", s.first_slice_segment_in_pic_flag);
    d("no_output_of_prior_pics_flag", s.no_output_of_prior_pics_flag);
    d("slice_pic_parameter_set_id", s.slice_pic_parameter_set_id);
    d("dependent_slice_segment_flag", s.dependent_slice_segment_flag);
    d("slice_segment_address", s.slice_segment_address);
    d.list("slice_reserved_flag", s.slice_reserved_flag);
    d("slice_type", s.slice_type);
    d("pic_output_flag", s.pic_output_flag);
    d("colour_plane_id", s.colour_plane_id);
    d("slice_pic_order_cnt_lsb", s.slice_pic_order_cnt_lsb);
    d("short_term_ref_pic_set_sps_flag", s.short_term_ref_pic_set_sps_flag);
    // Written even when short_term_ref_pic_set_sps_flag is 1 and the slice picks a set by index.
    // The entries come from the slice's own struct; nothing is looked up in the SPS here.
    dumpStRps(d, s.short_term_ref_pic_set);
    d("short_term_ref_pic_set_idx", s.short_term_ref_pic_set_idx);
    d("num_long_term_sps", s.num_long_term_sps);
    d("num_long_term_pics", s.num_long_term_pics);
    // The five long-term vectors are written one after the other, each by its own length, so they
    // need not match each other or the two counts above.
    d.list("lt_idx_sps", s.lt_idx_sps);
    d.list("poc_lsb_lt", s.poc_lsb_lt);
    d.list("used_by_curr_pic_lt_flag", s.used_by_curr_pic_lt_flag);
    d.list("delta_poc_msb_present_flag", s.delta_poc_msb_present_flag);
    d.list("delta_poc_msb_cycle_lt", s.delta_poc_msb_cycle_lt);
    d("slice_temporal_mvp_enabled_flag", s.slice_temporal_mvp_enabled_flag);
    d("slice_sao_luma_flag", s.slice_sao_luma_flag);
    d("slice_sao_chroma_flag", s.slice_sao_chroma_flag);
    d("num_ref_idx_active_override_flag", s.num_ref_idx_active_override_flag);
    d("num_ref_idx_l0_active_minus1", s.num_ref_idx_l0_active_minus1);
    d("num_ref_idx_l1_active_minus1", s.num_ref_idx_l1_active_minus1);
    const auto& m = s.ref_pic_lists_modification;
    d("ref_pic_list_modification_flag_l0", m.ref_pic_list_modification_flag_l0);
    d.list("list_entry_l0", m.list_entry_l0);
    d("ref_pic_list_modification_flag_l1", m.ref_pic_list_modification_flag_l1);
    d.list("list_entry_l1", m.list_entry_l1);
    d("mvd_l1_zero_flag", s.mvd_l1_zero_flag);
    d("cabac_init_flag", s.cabac_init_flag);
    d("collocated_from_l0_flag", s.collocated_from_l0_flag);
    d("collocated_ref_idx", s.collocated_ref_idx);
    dumpWeights(d, s.pred_weight_table);
    d("five_minus_max_num_merge_cand", s.five_minus_max_num_merge_cand);
    d("slice_qp_delta", s.slice_qp_delta);
    d("slice_cb_qp_offset", s.slice_cb_qp_offset);
    d("slice_cr_qp_offset", s.slice_cr_qp_offset);
    d("deblocking_filter_override_flag", s.deblocking_filter_override_flag);
    d("slice_deblocking_filter_disabled_flag", s.slice_deblocking_filter_disabled_flag);
    d("slice_beta_offset_div2", s.slice_beta_offset_div2);
    d("slice_tc_offset_div2", s.slice_tc_offset_div2);
    d("slice_loop_filter_across_slices_enabled_flag", s.slice_loop_filter_across_slices_enabled_flag);
    d("num_entry_point_offsets", s.num_entry_point_offsets);
    d("offset_len_minus1", s.offset_len_minus1);
    d.list("entry_point_offset_minus1", s.entry_point_offset_minus1);
    d("slice_segment_header_extension_length", s.slice_segment_header_extension_length);
    d.list("slice_segment_header_extension_data_byte", s.slice_segment_header_extension_data_byte);
}

// Writes only the last type byte and last size byte of each message, not the payload. H.265 codes
// larger numbers as 0xFF bytes plus a final byte, so a size of 300 ends in 45. Two messages give
// the same two names twice, in stored order.
void dumpSei(Dump& d, const HEVC::SEI& sei)
{
    for (const auto& message : sei.messages) {
        d("last_payload_type_byte", message.last_payload_type_byte);
        d("last_payload_size_byte", message.last_payload_size_byte);
    }
}

} // namespace

// Where a name repeats, as with several reference picture sets in one SPS, a map with unique keys
// keeps the first value and ignores the later ones. Use the list when each occurrence counts.
FieldMap fieldMap(const HEVC::NALUnit& unit)
{
    FieldMap map;
    // The temporary list lives until the loop ends, so its strings can be moved out instead of
    // copied.
    for (auto& [name, value] : dumpFields(unit))
        map.emplace(std::move(name), value);
    return map;
}

// The list starts with nal_unit_type for any unit, so a class that none of the casts below matches
// still gives that one entry.
FieldList dumpFields(const HEVC::NALUnit& unit)
{
    FieldList out;
    Dump d(out);
    d("nal_unit_type", unit.nalType());
    // A pointer cast gives null on a mismatch, so the chain falls through to the next class. The
    // first match wins: a class derived from one tested earlier would be taken there, so a more
    // specific class has to come before its base.
    if (auto* vps = dynamic_cast<const HEVC::VPS*>(&unit))
        dumpVps(d, *vps);
    else if (auto* sps = dynamic_cast<const HEVC::SPS*>(&unit))
        dumpSps(d, *sps);
    else if (auto* pps = dynamic_cast<const HEVC::PPS*>(&unit))
        dumpPps(d, *pps);
    else if (auto* slice = dynamic_cast<const HEVC::Slice*>(&unit))
        dumpSlice(d, *slice);
    else if (auto* sei = dynamic_cast<const HEVC::SEI*>(&unit))
        dumpSei(d, *sei);
    else if (auto* aud = dynamic_cast<const HEVC::AUD*>(&unit))
        d("pic_type", aud->pic_type);
    return out;
}

} // namespace tarnwick_test
