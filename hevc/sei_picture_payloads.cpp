// The small SEI payloads of H.265 Annex D.2 that need no parameter set:
// user data, recovery point, scene, snapshot, progressive refinement,
// region refresh and temporal sub-layer zero index.

#include "hevc/nal_unit_parser.h"

namespace HEVC {

// Reads only when the payload holds at least the 16-byte uuid.
void NalUnitParser::parse_user_data_unregistered(std::shared_ptr<UserDataUnregistered> payload,
                                                 BitstreamReader reader, uint64_t payloadSize)
{
    // This test also protects the unsigned subtraction below, which would wrap to a huge count for
    // a size under 16.
    if (payloadSize < 16)
        return;
    for (auto& byte : payload->uuid_iso_iec_11578)
        byte = static_cast<uint8_t>(reader.readBits(8));
    // What follows the uuid is user data: a payloadSize of 20 leaves 4 bytes, and a size of 16
    // leaves an empty list.
    const uint64_t count = payloadSize - 16;
    // payloadSize is a declared size, so it is compared with the data actually left before it
    // sizes the list.
    reader.requireListFits(count, 8);
    payload->user_data_payload_byte.assign(count, 0);
    for (auto& byte : payload->user_data_payload_byte)
        byte = static_cast<uint8_t>(reader.readBits(8));
}

void NalUnitParser::parse_recovery_point(std::shared_ptr<RecoveryPoint> payload,
                                         BitstreamReader reader)
{
    // Signed, because the recovery point is given as a picture order count difference that may be
    // negative.
    payload->recovery_poc_cnt = reader.readSe();
    payload->exact_match_flag = reader.readBit();
    payload->broken_link_flag = reader.readBit();
}

void NalUnitParser::parse_scene_info(std::shared_ptr<SceneInfo> payload, BitstreamReader reader)
{
    payload->scene_info_present_flag = reader.readBit();
    // With the flag at 0 the payload ends here and the scene fields keep their earlier values.
    if (!payload->scene_info_present_flag)
        return;
    payload->prev_scene_id_valid_flag = reader.readBit();
    payload->scene_id = reader.readUe();
    payload->scene_transition_type = reader.readUe();
    // Only transition types of 4 and above involve a second scene; for types 0 to 3
    // second_scene_id is not in the stream.
    if (payload->scene_transition_type > 3)
        payload->second_scene_id = reader.readUe();
}

void NalUnitParser::parse_picture_snapshot(std::shared_ptr<FullFrameSnapshot> payload,
                                           BitstreamReader reader)
{
    payload->snapshot_id = reader.readUe();
}

void NalUnitParser::parse_progressive_refinement_segment_start(
    std::shared_ptr<ProgressiveRefinementSegmentStart> payload, BitstreamReader reader)
{
    payload->progressive_refinement_id = reader.readUe();
    // Unlike recovery_poc_cnt, this difference is read as an unsigned code.
    payload->pic_order_cnt_delta = reader.readUe();
}

void NalUnitParser::parse_progressive_refinement_segment_end(
    std::shared_ptr<ProgressiveRefinementSegmentEnd> payload, BitstreamReader reader)
{
    // Carries the same id as the segment start payload, which is what allows an end to be matched
    // to its start.
    payload->progressive_refinement_id = reader.readUe();
}

void NalUnitParser::parse_region_refresh_info(std::shared_ptr<RegionRefreshInfo> payload,
                                              BitstreamReader reader)
{
    payload->refreshed_region_flag = reader.readBit();
}

void NalUnitParser::parse_temporal_sub_layer_zero_index(
    std::shared_ptr<TemporalLevel0Index> payload, BitstreamReader reader)
{
    // Both fields are plain bytes, so the payload has a fixed length of 16 bits and no conditions.
    payload->temporal_sub_layer_zero_idx = static_cast<uint8_t>(reader.readBits(8));
    payload->irap_pic_id = static_cast<uint8_t>(reader.readBits(8));
}

} // namespace HEVC
