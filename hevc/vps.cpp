/*
 * Reads a video parameter set into a VPS in bitstream order. Each read moves the shared reader on,
 * so adding, dropping or reordering one shifts every later field. Layer set and HRD set counts
 * come from the stream and pass through requireListFits before any list is sized from them. A
 * shallow parse ends after the layer sets.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

namespace {

void readLayerSets(VPS& vps, BitstreamReader& reader)
{
    vps.vps_max_layer_id = readU8(reader, 6);
    vps.vps_num_layer_sets_minus1 = reader.readUe();
    const size_t flagsPerSet = size_t{vps.vps_max_layer_id} + 1;
    // Set 0 is not coded, so the minus1 value is exactly the number of sets still to read, each
    // flagsPerSet bits long. A vps_max_layer_id of 1 with a count of 2 needs 2 x 2 bits and yields
    // three lists, the first empty.
    reader.requireListFits(vps.vps_num_layer_sets_minus1, static_cast<uint32_t>(flagsPerSet));
    // Set 0 is implicit and keeps an empty list.
    vps.layer_id_included_flag.assign(size_t{vps.vps_num_layer_sets_minus1} + 1, {});
    for (size_t i = 1; i < vps.layer_id_included_flag.size(); ++i) {
        auto& flags = vps.layer_id_included_flag[i];
        flags.assign(flagsPerSet, 0);
        for (auto& flag : flags)
            flag = readFlag(reader);
    }
}

} // namespace

void NalUnitParser::parse_video_parameter_set_rbsp(std::shared_ptr<VPS> vps,
                                                   BitstreamReader& reader, bool shallow)
{
    vps->vps_video_parameter_set_id = readU8(reader, 4);
    reader.readBits(2); // vps_reserved_three_2bits
    vps->vps_max_layers_minus1 = readU8(reader, 6);
    vps->vps_max_sub_layers_minus1 = readU8(reader, 3);
    vps->vps_temporal_id_nesting_flag = readFlag(reader);
    reader.readBits(16); // vps_reserved_0xffff_16bits
    vps->profile_tier_level = parse_profile_tier_level(vps->vps_max_sub_layers_minus1, reader);
    vps->vps_sub_layer_ordering_info_present_flag = readFlag(reader);
    readSubLayerOrdering(reader, vps->vps_sub_layer_ordering_info_present_flag,
                         vps->vps_max_sub_layers_minus1, vps->vps_max_dec_pic_buffering_minus1,
                         vps->vps_max_num_reorder_pics, vps->vps_max_latency_increase_plus1);
    readLayerSets(*vps, reader);
    // The timing, HRD and extension fields then keep the values they had on entry.
    if (shallow)
        return;

    vps->vps_timing_info_present_flag = readFlag(reader);
    if (vps->vps_timing_info_present_flag) {
        vps->vps_num_units_in_tick = reader.readBits(32);
        vps->vps_time_scale = reader.readBits(32);
        vps->vps_poc_proportional_to_timing_flag = readFlag(reader);
        if (vps->vps_poc_proportional_to_timing_flag)
            vps->vps_num_ticks_poc_diff_one_minus1 = reader.readUe();
        vps->vps_num_hrd_parameters = reader.readUe();
        const uint32_t count = vps->vps_num_hrd_parameters;
        if (count != 0) {
            // Each set takes at least its layer set index and its first flags.
            reader.requireListFits(count, 2);
            vps->hrd_layer_set_idx.assign(count, 0);
            vps->cprms_present_flag.assign(count, 0);
            // The stream has no flag for the first set, which always carries the common part; from
            // the second on the flag is read.
            vps->cprms_present_flag[0] = 1;
            for (uint32_t i = 0; i < count; ++i) {
                vps->hrd_layer_set_idx[i] = reader.readUe();
                if (i > 0)
                    vps->cprms_present_flag[i] = readFlag(reader);
                // Appends, while the two lists above were sized in advance, so the indexes agree
                // only if hrd_parameters was empty on entry.
                vps->hrd_parameters.push_back(parse_hrd_parameters(
                    vps->cprms_present_flag[i] != 0, vps->vps_max_sub_layers_minus1, reader));
            }
        }
    }
    vps->vps_extension_flag = readFlag(reader);
}

} // namespace HEVC
