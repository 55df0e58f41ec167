// Frame arrangement SEI payloads (H.265 Annex D.2): frame packing,
// segmented rectangular frame packing and display orientation.

#include "hevc/nal_unit_parser.h"

namespace HEVC {

namespace {

// Reads the part of the payload that is present only when the arrangement is not cancelled. The
// fields are packed without padding, so each width and the order matter to everything that
// follows, including the flag the caller reads afterwards.
void readFramePackingDetails(FramePacking& p, BitstreamReader& reader)
{
    p.frame_packing_arrangement_type = static_cast<uint8_t>(reader.readBits(7));
    p.quincunx_sampling_flag = reader.readBit();
    p.content_interpretation_type = static_cast<uint8_t>(reader.readBits(6));
    p.spatial_flipping_flag = reader.readBit();
    p.frame0_flipped_flag = reader.readBit();
    p.field_views_flag = reader.readBit();
    p.current_frame_is_frame0_flag = reader.readBit();
    p.frame0_self_contained_flag = reader.readBit();
    p.frame1_self_contained_flag = reader.readBit();
    // Type 5 is temporal interleaving: no grid positions.
    if (!p.quincunx_sampling_flag && p.frame_packing_arrangement_type != 5) {
        // The four positions take 16 bits together. When they are not sent they keep their earlier
        // values, and the reserved byte follows directly.
        p.frame0_grid_position_x = static_cast<uint8_t>(reader.readBits(4));
        p.frame0_grid_position_y = static_cast<uint8_t>(reader.readBits(4));
        p.frame1_grid_position_x = static_cast<uint8_t>(reader.readBits(4));
        p.frame1_grid_position_y = static_cast<uint8_t>(reader.readBits(4));
    }
    // These two are read whether or not the grid positions were sent.
    p.frame_packing_arrangement_reserved_byte = static_cast<uint8_t>(reader.readBits(8));
    p.frame_packing_arrangement_persistence_flag = reader.readBit();
}

} // namespace

void NalUnitParser::parse_frame_packing_arrangement(std::shared_ptr<FramePacking> payload,
                                                    BitstreamReader reader)
{
    payload->frame_packing_arrangement_id = reader.readUe();
    payload->frame_packing_arrangement_cancel_flag = reader.readBit();
    // There is no early return on cancel here, unlike in the other two parsers below: the
    // upsampled aspect ratio flag is sent in both cases and directly follows the cancel flag when
    // the details are left out.
    if (!payload->frame_packing_arrangement_cancel_flag)
        readFramePackingDetails(*payload, reader);
    payload->upsampled_aspect_ratio_flag = reader.readBit();
}

void NalUnitParser::parse_segmented_rect_frame_packing_arrangement(
    std::shared_ptr<SegmRectFramePacking> payload, BitstreamReader reader)
{
    payload->segmented_rect_frame_packing_arrangement_cancel_flag = reader.readBit();
    // With the cancel flag set nothing more is read, so the type and the persistence flag are
    // meaningful only when it is 0.
    if (payload->segmented_rect_frame_packing_arrangement_cancel_flag)
        return;
    payload->segmented_rect_content_interpretation_type = static_cast<uint8_t>(reader.readBits(2));
    payload->segmented_rect_frame_packing_arrangement_persistence = reader.readBit();
}

void NalUnitParser::parse_display_orientation(std::shared_ptr<DisplayOrientation> payload,
                                              BitstreamReader reader)
{
    payload->display_orientation_cancel_flag = reader.readBit();
    if (payload->display_orientation_cancel_flag)
        return;
    payload->hor_flip = reader.readBit();
    payload->ver_flip = reader.readBit();
    // The rotation is stored as the raw 16-bit code, with no conversion to degrees.
    payload->anticlockwise_rotation = static_cast<uint16_t>(reader.readBits(16));
    payload->display_orientation_persistence_flag = reader.readBit();
}

} // namespace HEVC
