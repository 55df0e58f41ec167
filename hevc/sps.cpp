/*
 * Fills an SPS from the bitstream and restores it to its defaults. parse_seq_parameter_set_rbsp
 * reads the fields in syntax order and hands groups of them to small helpers, which write straight
 * into the same SPS. Later groups depend on earlier ones: the reference picture sets need the
 * sub-layer ordering values, and the long-term pictures need the order count length. The slice
 * header reader works from the result, so a wrong width or a skipped field here shows up there as
 * well.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

// Copies a newly built object over this one, so that a member added to the class with an
// initialiser is reset without a change here.
void SPS::reset()
{
    // The tagged constructor is needed because the default one calls reset() and would recurse
    // without end.
    SPS fresh{Fresh{}};
    // These two belong to the unit and not to its payload, so they are carried over into the copy.
    fresh.failed = failed;
    fresh.nal_unit_type = nal_unit_type;
    *this = fresh;
}

namespace {

void readPictureFormat(SPS& sps, BitstreamReader& reader)
{
    sps.chroma_format_idc = reader.readUe();
    // The flag is coded only for chroma_format_idc 3, which is 4:4:4; the other formats get 0
    // without using up a bit.
    sps.separate_colour_plane_flag = sps.chroma_format_idc == 3 ? readFlag(reader) : uint8_t{0};
    sps.pic_width_in_luma_samples = reader.readUe();
    sps.pic_height_in_luma_samples = reader.readUe();
    sps.conformance_window_flag = readFlag(reader);
    if (sps.conformance_window_flag) {
        sps.conf_win_left_offset = reader.readUe();
        sps.conf_win_right_offset = reader.readUe();
        sps.conf_win_top_offset = reader.readUe();
        sps.conf_win_bottom_offset = reader.readUe();
    }
    sps.bit_depth_luma_minus8 = reader.readUe();
    sps.bit_depth_chroma_minus8 = reader.readUe();
    // Stored unchecked. Readers of order count bits add 4 in 64 bits and apply their own limit.
    sps.log2_max_pic_order_cnt_lsb_minus4 = reader.readUe();
}

void readBlockSizes(SPS& sps, BitstreamReader& reader)
{
    sps.log2_min_luma_coding_block_size_minus3 = reader.readUe();
    sps.log2_diff_max_min_luma_coding_block_size = reader.readUe();
    sps.log2_min_luma_transform_block_size_minus2 = reader.readUe();
    sps.log2_diff_max_min_luma_transform_block_size = reader.readUe();
    sps.max_transform_hierarchy_depth_inter = reader.readUe();
    sps.max_transform_hierarchy_depth_intra = reader.readUe();
}

void readPcm(SPS& sps, BitstreamReader& reader)
{
    sps.pcm_sample_bit_depth_luma_minus1 = readU8(reader, 4);
    sps.pcm_sample_bit_depth_chroma_minus1 = readU8(reader, 4);
    sps.log2_min_pcm_luma_coding_block_size_minus3 = reader.readUe();
    sps.log2_diff_max_min_pcm_luma_coding_block_size = reader.readUe();
    sps.pcm_loop_filter_disabled_flag = readFlag(reader);
}

void readLongTermPictures(SPS& sps, BitstreamReader& reader)
{
    sps.num_long_term_ref_pics_sps = reader.readUe();
    // Computed in 64 bits: a garbage lsb length must not wrap to a small width.
    const uint64_t lsbBits = uint64_t{sps.log2_max_pic_order_cnt_lsb_minus4} + 4;
    // A width above 32 makes the first entry fail with the reader's own
    // count error, whatever the count; so it is raised before the list check.
    if (sps.num_long_term_ref_pics_sps != 0 && lsbBits > 32)
        reader.readBits(lsbBits);
    // Each entry is an lsb and one flag: with an 8-bit lsb, 3 entries need 3 * 9 = 27 bits.
    // Checking this first keeps a garbage count from sizing the two lists.
    reader.requireListFits(sps.num_long_term_ref_pics_sps, static_cast<uint32_t>(lsbBits + 1));
    sps.lt_ref_pic_poc_lsb_sps.assign(sps.num_long_term_ref_pics_sps, 0);
    sps.used_by_curr_pic_lt_sps_flag.assign(sps.num_long_term_ref_pics_sps, 0);
    for (uint32_t i = 0; i < sps.num_long_term_ref_pics_sps; ++i) {
        sps.lt_ref_pic_poc_lsb_sps[i] = reader.readBits(lsbBits);
        sps.used_by_curr_pic_lt_sps_flag[i] = readFlag(reader);
    }
}

} // namespace

void NalUnitParser::parse_seq_parameter_set_rbsp(std::shared_ptr<SPS> sps, BitstreamReader& reader,
                                                 bool shallow)
{
    sps->sps_video_parameter_set_id = readU8(reader, 4);
    sps->sps_max_sub_layers_minus1 = readU8(reader, 3);
    sps->sps_temporal_id_nesting_flag = readFlag(reader);
    sps->profile_tier_level = parse_profile_tier_level(sps->sps_max_sub_layers_minus1, reader);
    sps->sps_seq_parameter_set_id = reader.readUe();
    readPictureFormat(*sps, reader);
    sps->sps_sub_layer_ordering_info_present_flag = readFlag(reader);
    readSubLayerOrdering(reader, sps->sps_sub_layer_ordering_info_present_flag,
                         sps->sps_max_sub_layers_minus1, sps->sps_max_dec_pic_buffering_minus1,
                         sps->sps_max_num_reorder_pics, sps->sps_max_latency_increase_plus1);
    readBlockSizes(*sps, reader);
    sps->scaling_list_enabled_flag = readFlag(reader);
    // A shallow read ends here, with the ids, picture format, sub-layer ordering and block sizes
    // filled in. The fields below keep the values they had before the call.
    if (shallow)
        return;

    if (sps->scaling_list_enabled_flag) {
        sps->sps_scaling_list_data_present_flag = readFlag(reader);
        if (sps->sps_scaling_list_data_present_flag)
            sps->scaling_list_data = parse_scaling_list_data(reader);
    }
    sps->amp_enabled_flag = readFlag(reader);
    sps->sample_adaptive_offset_enabled_flag = readFlag(reader);
    sps->pcm_enabled_flag = readFlag(reader);
    if (sps->pcm_enabled_flag)
        readPcm(*sps, reader);

    sps->num_short_term_ref_pic_sets = reader.readUe();
    // Every set takes at least two bits.
    reader.requireListFits(sps->num_short_term_ref_pic_sets, 2);
    // Sized in full before the loop, since each call receives the whole list and may predict from
    // an earlier entry. With delta_idx_minus1 at 0, set 2 is built on set 1, which is complete by
    // then.
    sps->short_term_ref_pic_set.assign(sps->num_short_term_ref_pic_sets, {});
    // The SPS is passed twice: once as the source of the picture count limit, once as the unit on
    // which errors are recorded.
    for (uint32_t i = 0; i < sps->num_short_term_ref_pic_sets; ++i)
        sps->short_term_ref_pic_set[i] = parse_st_ref_pic_set(
            i, sps->num_short_term_ref_pic_sets, sps->short_term_ref_pic_set, sps, reader, sps);

    sps->long_term_ref_pics_present_flag = readFlag(reader);
    if (sps->long_term_ref_pics_present_flag)
        readLongTermPictures(*sps, reader);
    sps->sps_temporal_mvp_enabled_flag = readFlag(reader);
    sps->strong_intra_smoothing_enabled_flag = readFlag(reader);
    sps->vui_parameters_present_flag = readFlag(reader);
    if (sps->vui_parameters_present_flag)
        sps->vui_parameters = parse_vui_parameters(sps->sps_max_sub_layers_minus1, reader);
    sps->sps_extension_present_flag = readFlag(reader);
}

} // namespace HEVC
