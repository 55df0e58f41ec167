// Colour SEI payloads (H.265 Annex D.2): mastering display colour volume,
// content light level, colour remapping, knee function and chroma
// resampling filter hint.

#include "hevc/nal_unit_parser.h"
#include "hevc/sei_list_guard.h"

namespace HEVC {

namespace {

// num_minus1 + 1 pairs of look-up table values of the two widths.
void readLut(uint8_t num_minus1, uint32_t codedWidth, uint32_t targetWidth,
             std::vector<uint32_t>& coded, std::vector<uint32_t>& target, BitstreamReader& reader)
{
    // The count is the code plus one, so it is never zero: a num_minus1 of 255 gives 256 pairs.
    const size_t count = size_t{num_minus1} + 1;
    // The check must come before the vectors are sized, because the count comes from the stream.
    // The lambda reads one pair just as the loop below does, but on a copy, so reader itself has
    // not moved when the loop starts. With widths 8 and 16 and 33 pairs, 33 * 24 = 792 bits must
    // be left.
    requireEntriesFit(reader, count, codedWidth + targetWidth, [&](BitstreamReader& r) {
        r.readBits(codedWidth);
        r.readBits(targetWidth);
    });
    coded.assign(count, 0);
    target.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        // Coded and target values alternate in the stream, so the two lists have to be filled in
        // one loop; index i in both belongs to the same pair.
        coded[i] = reader.readBits(codedWidth);
        target[i] = reader.readBits(targetWidth);
    }
}

// When the present flag is 0 the range, primaries, transfer and matrix fields are left as the
// payload had them, so a reader of the payload has to look at the flag first.
void readColourRemapSignalInfo(ColourRemappingInfo& c, BitstreamReader& reader)
{
    c.colour_remap_video_signal_info_present_flag = reader.readBit();
    if (!c.colour_remap_video_signal_info_present_flag)
        return;
    c.colour_remap_full_range_flag = reader.readBit();
    c.colour_remap_primaries = static_cast<uint8_t>(reader.readBits(8));
    c.colour_remap_transfer_function = static_cast<uint8_t>(reader.readBits(8));
    c.colour_remap_matrix_coefficients = static_cast<uint8_t>(reader.readBits(8));
}

// Reads three pre tables, an optional 3-part matrix section and three post tables, in that order.
// Both bit depths must already be stored in c, since the width of each table value is derived from
// them.
void readColourRemapLuts(ColourRemappingInfo& c, BitstreamReader& reader)
{
    // Table values are sent in whole bytes: a bit depth of 10 gives (17 >> 3) << 3 = 16 bits, a
    // depth of 8 stays at 8.
    const uint32_t inputWidth = byteAlignedWidth(c.colour_remap_input_bit_depth);
    const uint32_t outputWidth = byteAlignedWidth(c.colour_remap_bit_depth);
    for (size_t i = 0; i < 3; ++i) {
        c.pre_lut_num_val_minus1[i] = static_cast<uint8_t>(reader.readBits(8));
        // A code of 0 means that no table follows, not a table of one pair, so the shortest table
        // sent has two pairs (code 1).
        if (c.pre_lut_num_val_minus1[i] != 0)
            readLut(c.pre_lut_num_val_minus1[i], inputWidth, outputWidth, c.pre_lut_coded_value[i],
                    c.pre_lut_target_value[i], reader);
    }
    c.colour_remap_matrix_present_flag = reader.readBit();
    if (c.colour_remap_matrix_present_flag) {
        // The denominator and coefficients exist only with the matrix flag set; without it the
        // post tables start right after the flag.
        c.log2_matrix_denom = static_cast<uint8_t>(reader.readBits(4));
        for (auto& row : c.colour_remap_coeffs)
            for (auto& coeff : row)
                coeff = reader.readSe();
    }
    for (size_t i = 0; i < 3; ++i) {
        // A post table has the output width on both sides, while a pre table goes from the input
        // width to the output width.
        c.post_lut_num_val_minus1[i] = static_cast<uint8_t>(reader.readBits(8));
        if (c.post_lut_num_val_minus1[i] != 0)
            readLut(c.post_lut_num_val_minus1[i], outputWidth, outputWidth,
                    c.post_lut_coded_value[i], c.post_lut_target_value[i], reader);
    }
}

// num_vertical_filters or num_horizontal_filters filters, each its tap
// length and that many plus one coefficients.
void readFilters(uint32_t& numFilters, std::vector<uint32_t>& tapLengthMinus1,
                 std::vector<std::vector<int32_t>>& coefficients, BitstreamReader& reader)
{
    // The count comes straight from the stream and is checked before it sizes the two outer lists.
    // A count of 0 leaves both empty and the loop does not run.
    numFilters = reader.readUe();
    // A filter takes at least its tap length and one coefficient.
    reader.requireListFits(numFilters, 2);
    tapLengthMinus1.assign(numFilters, 0);
    coefficients.assign(numFilters, {});
    for (uint32_t i = 0; i < numFilters; ++i) {
        tapLengthMinus1[i] = reader.readUe();
        // The sum is taken in 64 bits: a tap length code of 0xFFFFFFFF gives 4294967296 taps and
        // is caught by the check below, where a 32-bit sum would wrap to 0 and pass it.
        const uint64_t taps = uint64_t{tapLengthMinus1[i]} + 1;
        // An Exp-Golomb coefficient takes at least one bit, so the number of taps can be no larger
        // than the bits left. This is checked for each filter, as the check above covers only one
        // coefficient per filter.
        reader.requireListFits(taps, 1);
        coefficients[i].assign(taps, 0);
        for (auto& coeff : coefficients[i])
            coeff = reader.readSe();
    }
}

} // namespace

// The reader is taken by value, as in the other parsers here, so reading the payload does not move
// the caller's position.
void NalUnitParser::parse_mastering_display_colour_volume(
    std::shared_ptr<MasteringDisplayInfo> payload, BitstreamReader reader)
{
    for (size_t c = 0; c < 3; ++c) {
        // The x and y of one primary are adjacent in the stream; reading all x values first would
        // mix the coordinates.
        payload->display_primaries_x[c] = static_cast<uint16_t>(reader.readBits(16));
        payload->display_primaries_y[c] = static_cast<uint16_t>(reader.readBits(16));
    }
    payload->white_point_x = static_cast<uint16_t>(reader.readBits(16));
    payload->white_point_y = static_cast<uint16_t>(reader.readBits(16));
    payload->max_display_mastering_luminance = reader.readBits(32);
    payload->min_display_mastering_luminance = reader.readBits(32);
}

void NalUnitParser::parse_content_light_level_info(std::shared_ptr<ContentLightLevelInfo> payload,
                                                   BitstreamReader reader)
{
    payload->max_content_light_level = static_cast<uint16_t>(reader.readBits(16));
    payload->max_pic_average_light_level = static_cast<uint16_t>(reader.readBits(16));
}

void NalUnitParser::parse_colour_remapping_info(std::shared_ptr<ColourRemappingInfo> payload,
                                                BitstreamReader reader)
{
    payload->colour_remap_id = reader.readUe();
    payload->colour_remap_cancel_flag = reader.readBit();
    // A cancelling payload ends here, and the fields below keep the values the payload came with.
    if (payload->colour_remap_cancel_flag)
        return;
    payload->colour_remap_persistence_flag = reader.readBit();
    readColourRemapSignalInfo(*payload, reader);
    // Both depths are stored before readColourRemapLuts is called, because that function takes its
    // table widths from them.
    payload->colour_remap_input_bit_depth = static_cast<uint8_t>(reader.readBits(8));
    payload->colour_remap_bit_depth = static_cast<uint8_t>(reader.readBits(8));
    readColourRemapLuts(*payload, reader);
}

void NalUnitParser::parse_knee_function_info(std::shared_ptr<KneeFunctionInfo> payload,
                                             BitstreamReader reader)
{
    payload->knee_function_id = reader.readUe();
    payload->knee_function_cancel_flag = reader.readBit();
    if (payload->knee_function_cancel_flag)
        return;
    payload->knee_function_persistence_flag = reader.readBit();
    payload->input_d_range = reader.readBits(32);
    payload->input_disp_luminance = reader.readBits(32);
    payload->output_d_range = reader.readBits(32);
    payload->output_disp_luminance = reader.readBits(32);
    payload->num_knee_points_minus1 = reader.readUe();
    // Widened before adding one, so the largest 32-bit code cannot wrap to an empty list that the
    // loop would then treat as valid.
    const uint64_t count = uint64_t{payload->num_knee_points_minus1} + 1;
    // A knee point is exactly two 10-bit values, hence 20 bits per entry: a code of 2 means 3
    // points and needs 60 bits.
    reader.requireListFits(count, 20);
    payload->input_knee_point.assign(count, 0);
    payload->output_knee_point.assign(count, 0);
    for (uint64_t i = 0; i < count; ++i) {
        payload->input_knee_point[i] = static_cast<uint16_t>(reader.readBits(10));
        payload->output_knee_point[i] = static_cast<uint16_t>(reader.readBits(10));
    }
}

void NalUnitParser::parse_chroma_resampling_filter_hint(
    std::shared_ptr<ChromaResamplingFilterHint> payload, BitstreamReader reader)
{
    // Both idc values are read before anything that depends on them, since target_format_idc is
    // sent once if either is 1, and is then shared by the vertical and the horizontal filters. The
    // vertical filters come first. With any other value of an idc, its filter lists are not
    // touched.
    payload->ver_chroma_filter_idc = static_cast<uint8_t>(reader.readBits(8));
    payload->hor_chroma_filter_idc = static_cast<uint8_t>(reader.readBits(8));
    payload->ver_filtering_field_processing_flag = reader.readBit();
    // Filter idc 1 sends its filters explicitly.
    if (payload->ver_chroma_filter_idc == 1 || payload->hor_chroma_filter_idc == 1)
        payload->target_format_idc = reader.readUe();
    if (payload->ver_chroma_filter_idc == 1)
        readFilters(payload->num_vertical_filters, payload->ver_tap_length_minus1,
                    payload->ver_filter_coeff, reader);
    if (payload->hor_chroma_filter_idc == 1)
        readFilters(payload->num_horizontal_filters, payload->hor_tap_length_minus1,
                    payload->hor_filter_coeff, reader);
}

} // namespace HEVC
