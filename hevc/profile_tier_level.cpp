/*
 * Reads the profile, tier and level of the whole stream, then those of each lower sub-layer. The
 * general part has a fixed size, while the sub-layer part depends on the count passed in and on
 * presence flags. Those flags are all read before any sub-layer data, so they are stored first and
 * consulted in a second loop. Reserved bits are read and dropped to keep the reader aligned with
 * the syntax.
 */
#include "hevc/nal_unit_parser.h"
#include "hevc/syntax_reading.h"

namespace HEVC {

ProfileTierLevel NalUnitParser::parse_profile_tier_level(uint8_t maxNumSubLayersMinus1,
                                                         BitstreamReader& reader)
{
    ProfileTierLevel ptl;
    ptl.reset();
    ptl.general_profile_space = readU8(reader, 2);
    ptl.general_tier_flag = readFlag(reader);
    ptl.general_profile_idc = readU8(reader, 5);
    for (auto& flag : ptl.general_profile_compatibility_flag)
        flag = readFlag(reader);
    ptl.general_progressive_source_flag = readFlag(reader);
    ptl.general_interlaced_source_flag = readFlag(reader);
    ptl.general_non_packed_constraint_flag = readFlag(reader);
    ptl.general_frame_only_constraint_flag = readFlag(reader);
    // Skips 44 bits as 32 + 12. The level then ends the 96-bit general part: 8 + 32 + 4 + 44 + 8.
    reader.readBits(32); // general_reserved_zero_44bits
    reader.readBits(12);
    ptl.general_level_idc = readU8(reader, 8);

    // Zero when the stream has a single temporal layer; nothing more is read then and the
    // sub-layer vectors stay empty.
    const size_t n = maxNumSubLayersMinus1;
    ptl.sub_layer_profile_present_flag.assign(n, 0);
    ptl.sub_layer_level_present_flag.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        ptl.sub_layer_profile_present_flag[i] = readFlag(reader);
        ptl.sub_layer_level_present_flag[i] = readFlag(reader);
    }
    // Pads the flag pairs to eight slots, 16 bits in total: with n = 2, 4 bits of flags and 6 x 2
    // bits of padding.
    if (n > 0)
        for (size_t i = n; i < 8; ++i)
            reader.readBits(2); // reserved_zero_2bits

    // Sized for all n sub-layers, so index i stays valid even where the profile is not coded.
    ptl.sub_layer_profile_space.assign(n, 0);
    ptl.sub_layer_tier_flag.assign(n, 0);
    ptl.sub_layer_profile_idc.assign(n, 0);
    ptl.sub_layer_profile_compatibility_flag.assign(n, {});
    ptl.sub_layer_progressive_source_flag.assign(n, 0);
    ptl.sub_layer_interlaced_source_flag.assign(n, 0);
    ptl.sub_layer_non_packed_constraint_flag.assign(n, 0);
    ptl.sub_layer_frame_only_constraint_flag.assign(n, 0);
    ptl.sub_layer_level_idc.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (ptl.sub_layer_profile_present_flag[i]) {
            ptl.sub_layer_profile_space[i] = readU8(reader, 2);
            ptl.sub_layer_tier_flag[i] = readFlag(reader);
            ptl.sub_layer_profile_idc[i] = readU8(reader, 5);
            // Gets its 32 entries only here; a sub-layer without a coded profile keeps an empty
            // inner list.
            ptl.sub_layer_profile_compatibility_flag[i].assign(32, 0);
            for (auto& flag : ptl.sub_layer_profile_compatibility_flag[i])
                flag = readFlag(reader);
            ptl.sub_layer_progressive_source_flag[i] = readFlag(reader);
            ptl.sub_layer_interlaced_source_flag[i] = readFlag(reader);
            ptl.sub_layer_non_packed_constraint_flag[i] = readFlag(reader);
            ptl.sub_layer_frame_only_constraint_flag[i] = readFlag(reader);
            reader.readBits(32); // sub_layer_reserved_zero_44bits
            reader.readBits(12);
        }
        // An uncoded level is stored as 1, so sub_layer_level_present_flag is needed to tell
        // whether the value came from the stream.
        ptl.sub_layer_level_idc[i] =
            ptl.sub_layer_level_present_flag[i] ? readU8(reader, 8) : uint8_t{1};
    }
    return ptl;
}

} // namespace HEVC
