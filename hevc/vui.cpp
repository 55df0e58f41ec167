/*
 * Reads the VUI part of a sequence parameter set into a VuiParameters returned by value. It starts
 * from the struct's defaults and follows the bitstream order, where a flag announces each optional
 * group; a group whose flag is 0 is not read, so its fields keep their defaults. Both helpers and
 * the HRD parser advance the same reader, and so each must consume exactly its own group.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

namespace {

// With this aspect_ratio_idc the ratio is coded as sar_width and sar_height; other codes leave
// both 0.
constexpr uint8_t kExtendedSar = 255;

void readVideoSignalType(VuiParameters& vui, BitstreamReader& reader)
{
    // Supplies the values for absent elements: without a colour description the three colour codes
    // end as 2 whatever they held before, while video_format is always read over.
    const VuiParameters defaults;
    vui.video_format = defaults.video_format;
    vui.colour_primaries = defaults.colour_primaries;
    vui.transfer_characteristics = defaults.transfer_characteristics;
    vui.matrix_coeffs = defaults.matrix_coeffs;
    vui.video_format = readU8(reader, 3);
    vui.video_full_range_flag = readFlag(reader);
    vui.colour_description_present_flag = readFlag(reader);
    if (vui.colour_description_present_flag) {
        vui.colour_primaries = readU8(reader, 8);
        vui.transfer_characteristics = readU8(reader, 8);
        vui.matrix_coeffs = readU8(reader, 8);
    }
}

// Called only when bitstream_restriction_flag is set. It overwrites limits whose defaults are not
// zero, such as 15 for the motion vector lengths, and calling it without the flag would eat bits
// that belong to what follows the VUI.
void readBitstreamRestriction(VuiParameters& vui, BitstreamReader& reader)
{
    vui.tiles_fixed_structure_flag = readFlag(reader);
    vui.motion_vectors_over_pic_boundaries_flag = readFlag(reader);
    vui.restricted_ref_pic_lists_flag = readFlag(reader);
    vui.min_spatial_segmentation_idc = reader.readUe();
    vui.max_bytes_per_pic_denom = reader.readUe();
    vui.max_bits_per_min_cu_denom = reader.readUe();
    vui.log2_max_mv_length_horizontal = reader.readUe();
    vui.log2_max_mv_length_vertical = reader.readUe();
}

} // namespace

VuiParameters NalUnitParser::parse_vui_parameters(uint8_t sps_max_sub_layers_minus1,
                                                  BitstreamReader& reader)
{
    VuiParameters vui;
    vui.reset();
    vui.aspect_ratio_info_present_flag = readFlag(reader);
    if (vui.aspect_ratio_info_present_flag) {
        vui.aspect_ratio_idc = readU8(reader, 8);
        if (vui.aspect_ratio_idc == kExtendedSar) {
            vui.sar_width = readU16(reader, 16);
            vui.sar_height = readU16(reader, 16);
        }
    }
    vui.overscan_info_present_flag = readFlag(reader);
    if (vui.overscan_info_present_flag)
        vui.overscan_appropriate_flag = readFlag(reader);
    vui.video_signal_type_present_flag = readFlag(reader);
    if (vui.video_signal_type_present_flag)
        readVideoSignalType(vui, reader);
    vui.chroma_loc_info_present_flag = readFlag(reader);
    if (vui.chroma_loc_info_present_flag) {
        vui.chroma_sample_loc_type_top_field = reader.readUe();
        vui.chroma_sample_loc_type_bottom_field = reader.readUe();
    }
    vui.neutral_chroma_indication_flag = readFlag(reader);
    vui.field_seq_flag = readFlag(reader);
    vui.frame_field_info_present_flag = readFlag(reader);
    vui.default_display_window_flag = readFlag(reader);
    if (vui.default_display_window_flag) {
        vui.def_disp_win_left_offset = reader.readUe();
        vui.def_disp_win_right_offset = reader.readUe();
        vui.def_disp_win_top_offset = reader.readUe();
        vui.def_disp_win_bottom_offset = reader.readUe();
    }
    vui.vui_timing_info_present_flag = readFlag(reader);
    if (vui.vui_timing_info_present_flag) {
        vui.vui_num_units_in_tick = reader.readBits(32);
        vui.vui_time_scale = reader.readBits(32);
        vui.vui_poc_proportional_to_timing_flag = readFlag(reader);
        if (vui.vui_poc_proportional_to_timing_flag)
            vui.vui_num_ticks_poc_diff_one_minus1 = reader.readUe();
        vui.vui_hrd_parameters_present_flag = readFlag(reader);
        // The true asks for the common HRD part, which has no flag of its own here, unlike the
        // sets of a VPS after the first.
        if (vui.vui_hrd_parameters_present_flag)
            vui.hrd_parameters = parse_hrd_parameters(true, sps_max_sub_layers_minus1, reader);
    }
    vui.bitstream_restriction_flag = readFlag(reader);
    if (vui.bitstream_restriction_flag)
        readBitstreamRestriction(vui, reader);
    return vui;
}

} // namespace HEVC
