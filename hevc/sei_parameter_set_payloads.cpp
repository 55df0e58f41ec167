// SEI payloads about parameter sets and pictures of a sequence (H.265
// Annex D.2): structure of pictures and active parameter sets.

#include "hevc/nal_unit_parser.h"

namespace HEVC {

void NalUnitParser::parse_structure_of_pictures_info(std::shared_ptr<SOPDescription> payload,
                                                     BitstreamReader reader)
{
    payload->sop_seq_parameter_set_id = reader.readUe();
    payload->num_entries_in_sop_minus1 = reader.readUe();
    const uint64_t count = uint64_t{payload->num_entries_in_sop_minus1} + 1;
    // Each entry takes at least its 6-bit type and 3-bit temporal id.
    reader.requireListFits(count, 9);
    payload->sop_vcl_nut.assign(count, 0);
    payload->sop_temporal_id.assign(count, 0);
    payload->sop_short_term_rps_idx.assign(count, 0);
    payload->sop_poc_delta.assign(count, 0);
    for (uint64_t i = 0; i < count; ++i) {
        payload->sop_vcl_nut[i] = static_cast<uint8_t>(reader.readBits(6));
        payload->sop_temporal_id[i] = static_cast<uint8_t>(reader.readBits(3));
        // IDR pictures (types 19 and 20) carry no reference picture set.
        if (payload->sop_vcl_nut[i] != 19 && payload->sop_vcl_nut[i] != 20)
            payload->sop_short_term_rps_idx[i] = reader.readUe();
        if (i > 0)
            payload->sop_poc_delta[i] = reader.readSe();
    }
}

void NalUnitParser::parse_active_parameter_sets(std::shared_ptr<ActiveParameterSets> payload,
                                                BitstreamReader reader)
{
    payload->active_video_parameter_set_id = static_cast<uint8_t>(reader.readBits(4));
    payload->self_contained_cvs_flag = reader.readBit();
    payload->no_parameter_set_update_flag = reader.readBit();
    payload->num_sps_ids_minus1 = reader.readUe();
    const uint64_t count = uint64_t{payload->num_sps_ids_minus1} + 1;
    reader.requireListFits(count, 1);
    payload->active_seq_parameter_set_id.assign(count, 0);
    for (auto& id : payload->active_seq_parameter_set_id)
        id = reader.readUe();
}

} // namespace HEVC
