/*
 * Fills a PPS object from the bit reader, one syntax element at a time in bitstream order. The
 * public method leaves tiles and deblocking to two local helpers, which also set inferred values
 * when their syntax is absent, and scaling lists to parse_scaling_list_data. They all advance the
 * same reader, so a field skipped or read out of turn shifts everything after it. Several fields
 * decide whether later ones are coded and must be stored first.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

namespace {

void readUeList(BitstreamReader& reader, uint32_t count, std::vector<uint32_t>& values)
{
    // An Exp-Golomb code takes at least one bit, so the count is checked against that minimum
    // before assign allocates memory for it.
    reader.requireListFits(count, 1);
    values.assign(count, 0);
    for (auto& value : values)
        value = reader.readUe();
}

void readTiles(PPS& pps, BitstreamReader& reader)
{
    // Relies on tiles_enabled_flag having been read already; no bits are consumed on this path.
    if (!pps.tiles_enabled_flag) {
        // The values the standard infers without tiles.
        pps.num_tile_columns_minus1 = 0;
        pps.num_tile_rows_minus1 = 0;
        pps.uniform_spacing_flag = 1;
        pps.loop_filter_across_tiles_enabled_flag = 1;
        return;
    }
    pps.num_tile_columns_minus1 = reader.readUe();
    pps.num_tile_rows_minus1 = reader.readUe();
    pps.uniform_spacing_flag = readFlag(reader);
    if (!pps.uniform_spacing_flag) {
        // The last column and row are not coded, as they take what is left of the picture: with 4
        // columns num_tile_columns_minus1 is 3 and three widths are read.
        readUeList(reader, pps.num_tile_columns_minus1, pps.column_width_minus1);
        readUeList(reader, pps.num_tile_rows_minus1, pps.row_height_minus1);
    }
    pps.loop_filter_across_tiles_enabled_flag = readFlag(reader);
}

void readDeblockingControl(PPS& pps, BitstreamReader& reader)
{
    pps.deblocking_filter_control_present_flag = readFlag(reader);
    // The two offsets are not assigned here, so they keep the value the object came with, 0 for a
    // new PPS.
    if (!pps.deblocking_filter_control_present_flag) {
        pps.deblocking_filter_override_enabled_flag = 0;
        pps.pps_deblocking_filter_disabled_flag = 0;
        return;
    }
    pps.deblocking_filter_override_enabled_flag = readFlag(reader);
    pps.pps_deblocking_filter_disabled_flag = readFlag(reader);
    // Offsets are coded only while the filter is on; reading them for a disabled filter would
    // consume bits of the next fields.
    if (pps.pps_deblocking_filter_disabled_flag) {
        pps.pps_beta_offset_div2 = 0;
        pps.pps_tc_offset_div2 = 0;
        return;
    }
    pps.pps_beta_offset_div2 = reader.readSe();
    pps.pps_tc_offset_div2 = reader.readSe();
}

} // namespace

void NalUnitParser::parse_pic_parameter_set_rbsp(std::shared_ptr<PPS> pps, BitstreamReader& reader,
                                                 bool /*shallow: always read in full*/)
{
    pps->pps_pic_parameter_set_id = reader.readUe();
    pps->pps_seq_parameter_set_id = reader.readUe();
    pps->dependent_slice_segments_enabled_flag = readFlag(reader);
    pps->output_flag_present_flag = readFlag(reader);
    // Three bits, so 0 to 7.
    pps->num_extra_slice_header_bits = readU8(reader, 3);
    pps->sign_data_hiding_enabled_flag = readFlag(reader);
    pps->cabac_init_present_flag = readFlag(reader);
    pps->num_ref_idx_l0_default_active_minus1 = reader.readUe();
    pps->num_ref_idx_l1_default_active_minus1 = reader.readUe();
    // Signed, relative to 26: a coded -4 means an initial QP of 22.
    pps->init_qp_minus26 = reader.readSe();
    pps->constrained_intra_pred_flag = readFlag(reader);
    pps->transform_skip_enabled_flag = readFlag(reader);
    pps->cu_qp_delta_enabled_flag = readFlag(reader);
    pps->diff_cu_qp_delta_depth = pps->cu_qp_delta_enabled_flag ? reader.readUe() : 0;
    pps->pps_cb_qp_offset = reader.readSe();
    pps->pps_cr_qp_offset = reader.readSe();
    pps->pps_slice_chroma_qp_offsets_present_flag = readFlag(reader);
    pps->weighted_pred_flag = readFlag(reader);
    pps->weighted_bipred_flag = readFlag(reader);
    pps->transquant_bypass_enabled_flag = readFlag(reader);
    pps->tiles_enabled_flag = readFlag(reader);
    pps->entropy_coding_sync_enabled_flag = readFlag(reader);
    readTiles(*pps, reader);
    pps->pps_loop_filter_across_slices_enabled_flag = readFlag(reader);
    readDeblockingControl(*pps, reader);
    pps->pps_scaling_list_data_present_flag = readFlag(reader);
    // Without the flag scaling_list_data stays as constructed, and no bits are read for it.
    if (pps->pps_scaling_list_data_present_flag)
        pps->scaling_list_data = parse_scaling_list_data(reader);
    pps->lists_modification_present_flag = readFlag(reader);
    pps->log2_parallel_merge_level_minus2 = reader.readUe();
    pps->slice_segment_header_extension_present_flag = readFlag(reader);
    // Parsing ends with this flag; extension data that follows it is left in the reader.
    pps->pps_extension_flag = readFlag(reader);
}

} // namespace HEVC
