// tone_mapping_info SEI payload (H.265 Annex D.2).

#include "hevc/nal_unit_parser.h"
#include "hevc/sei_list_guard.h"

namespace HEVC {

namespace {

// Model 2: one interval start per target value, 1 << target_bit_depth of them.
void readCodedIntervals(ToneMapping& t, BitstreamReader& reader)
{
    const uint32_t width = byteAlignedWidth(t.coded_data_bit_depth);
    // A depth of 64 or more has no count a unit could hold.
    if (t.target_bit_depth >= 64) {
        // The trial read lets a value width above 32 raise the reader's own error before the
        // data-exhausted one, the same order that requireEntriesFit keeps. The branch also keeps
        // the shift below in range, since shifting a 64-bit value by 64 or more is undefined.
        BitstreamReader probe = reader;
        probe.readBits(width);
        throwNotEnoughData();
    }
    // The count doubles with each bit of depth: a target depth of 8 gives 256 starts, which at a
    // coded depth of 10, sent as 16 bits, take 4096 bits.
    const uint64_t count = uint64_t{1} << t.target_bit_depth;
    // A depth such as 40 passes the test above but asks for 2^40 entries, so the list may be sized
    // only after this check.
    requireEntriesFit(reader, count, width, [&](BitstreamReader& r) { r.readBits(width); });
    t.start_of_coded_interval.assign(count, 0);
    for (auto& value : t.start_of_coded_interval)
        value = reader.readBits(width);
}

// Model 3: pairs of coded and target pivot values.
void readPivots(ToneMapping& t, BitstreamReader& reader)
{
    t.num_pivots = static_cast<uint16_t>(reader.readBits(16));
    const uint32_t codedWidth = byteAlignedWidth(t.coded_data_bit_depth);
    const uint32_t targetWidth = byteAlignedWidth(t.target_bit_depth);
    // With num_pivots at 0 the guard returns without a trial read, and both lists end up empty.
    requireEntriesFit(reader, t.num_pivots, codedWidth + targetWidth, [&](BitstreamReader& r) {
        r.readBits(codedWidth);
        r.readBits(targetWidth);
    });
    t.coded_pivot_value.assign(t.num_pivots, 0);
    t.target_pivot_value.assign(t.num_pivots, 0);
    for (size_t i = 0; i < t.num_pivots; ++i) {
        // The values of a pivot are adjacent and may differ in width, so the pairs must be read
        // together.
        t.coded_pivot_value[i] = reader.readBits(codedWidth);
        t.target_pivot_value[i] = reader.readBits(targetWidth);
    }
}

// Model 4: camera exposure information.
void readExposure(ToneMapping& t, BitstreamReader& reader)
{
    // Code 255 is an escape: the actual value follows in 32 bits. For any other code no value is
    // sent, and the next field starts at once.
    constexpr uint8_t kExtended = 255;
    t.camera_iso_speed_idc = static_cast<uint8_t>(reader.readBits(8));
    if (t.camera_iso_speed_idc == kExtended)
        t.camera_iso_speed_value = reader.readBits(32);
    t.exposure_index_idc = static_cast<uint8_t>(reader.readBits(8));
    if (t.exposure_index_idc == kExtended)
        t.exposure_index_value = reader.readBits(32);
    // The sign is sent apart from the magnitude and kept apart: the numerator is stored unsigned,
    // so a user of the payload has to combine the two.
    t.exposure_compensation_value_sign_flag = reader.readBit();
    t.exposure_compensation_value_numerator = static_cast<uint16_t>(reader.readBits(16));
    t.exposure_compensation_value_denom_idc = static_cast<uint16_t>(reader.readBits(16));
    t.ref_screen_luminance_white = reader.readBits(32);
    t.extended_range_white_level = reader.readBits(32);
    t.nominal_black_level_code_value = static_cast<uint16_t>(reader.readBits(16));
    t.nominal_white_level_code_value = static_cast<uint16_t>(reader.readBits(16));
    t.extended_white_level_code_value = static_cast<uint16_t>(reader.readBits(16));
}

// Each model has its own syntax. For an id above 4 nothing is read and no error is raised; the id
// stays in the payload to show this.
void readModel(ToneMapping& t, BitstreamReader& reader)
{
    switch (t.tone_map_model_id) {
    case 0:
        t.min_value = reader.readBits(32);
        t.max_value = reader.readBits(32);
        break;
    case 1:
        t.sigmoid_midpoint = reader.readBits(32);
        t.sigmoid_width = reader.readBits(32);
        break;
    case 2:
        readCodedIntervals(t, reader);
        break;
    case 3:
        readPivots(t, reader);
        break;
    case 4:
        readExposure(t, reader);
        break;
    default:
        break;
    }
}

} // namespace

void NalUnitParser::parse_tone_mapping_info(std::shared_ptr<ToneMapping> payload,
                                            BitstreamReader reader)
{
    payload->tone_map_id = reader.readUe();
    payload->tone_map_cancel_flag = reader.readBit();
    // On cancel only the id and the flag are set; the depths and the model are not read.
    if (payload->tone_map_cancel_flag)
        return;
    payload->tone_map_persistence_flag = reader.readBit();
    // Both depths have to be stored before readModel runs, as models 2 and 3 derive their value
    // widths, and model 2 also its count, from them.
    payload->coded_data_bit_depth = static_cast<uint8_t>(reader.readBits(8));
    payload->target_bit_depth = static_cast<uint8_t>(reader.readBits(8));
    payload->tone_map_model_id = reader.readUe();
    readModel(*payload, reader);
}

} // namespace HEVC
