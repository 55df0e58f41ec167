// time_code SEI payload (H.265 Annex D.2): up to three clock timestamps.

#include "hevc/nal_unit_parser.h"

namespace HEVC {

namespace {

// The nested seconds / minutes / hours chain of a partial timestamp.
void readPartialTimestamp(TimeCode& t, size_t i, BitstreamReader& reader)
{
    // Each unit is sent only if the smaller one before it was, so hours cannot appear without
    // minutes, nor minutes without seconds. A return leaves the rest of entry i at the zeros set
    // by sizeClockLists.
    t.seconds_flag[i] = reader.readBit();
    if (!t.seconds_flag[i])
        return;
    t.seconds_value[i] = static_cast<uint8_t>(reader.readBits(6));
    t.minutes_flag[i] = reader.readBit();
    if (!t.minutes_flag[i])
        return;
    t.minutes_value[i] = static_cast<uint8_t>(reader.readBits(6));
    t.hours_flag[i] = reader.readBit();
    if (t.hours_flag[i])
        t.hours_value[i] = static_cast<uint8_t>(reader.readBits(5));
}

void readClockTimestamp(TimeCode& t, size_t i, BitstreamReader& reader)
{
    t.units_field_based_flag[i] = reader.readBit();
    t.counting_type[i] = static_cast<uint8_t>(reader.readBits(5));
    t.full_timestamp_flag[i] = reader.readBit();
    t.discontinuity_flag[i] = reader.readBit();
    t.cnt_dropped_flag[i] = reader.readBit();
    t.n_frames[i] = static_cast<uint16_t>(reader.readBits(9));
    // A full timestamp sends all three values without flags. seconds_flag, minutes_flag and
    // hours_flag then stay 0 although the values are present, so full_timestamp_flag has to be
    // tested first.
    if (t.full_timestamp_flag[i]) {
        t.seconds_value[i] = static_cast<uint8_t>(reader.readBits(6));
        t.minutes_value[i] = static_cast<uint8_t>(reader.readBits(6));
        t.hours_value[i] = static_cast<uint8_t>(reader.readBits(5));
    } else {
        readPartialTimestamp(t, i, reader);
    }
    // Five bits limit the length to 31, within a single 32-bit read. A length of 0 leaves the
    // offset at 0.
    t.time_offset_length[i] = static_cast<uint8_t>(reader.readBits(5));
    // Kept as coded: not sign-extended.
    if (t.time_offset_length[i] != 0)
        t.time_offset_value[i] = reader.readBits(t.time_offset_length[i]);
}

// Gives every per-timestamp list num_clock_ts zero entries. The loop goes over pointers, which
// must all have one type, so the two lists with wider elements are sized separately.
void sizeClockLists(TimeCode& t)
{
    const size_t n = t.num_clock_ts;
    for (auto* list : {&t.clock_timestamp_flag, &t.units_field_based_flag, &t.counting_type,
                       &t.full_timestamp_flag, &t.discontinuity_flag, &t.cnt_dropped_flag,
                       &t.seconds_value, &t.minutes_value, &t.hours_value, &t.seconds_flag,
                       &t.minutes_flag, &t.hours_flag, &t.time_offset_length})
        list->assign(n, 0);
    t.n_frames.assign(n, 0);
    t.time_offset_value.assign(n, 0);
}

} // namespace

void NalUnitParser::parse_time_code(std::shared_ptr<TimeCode> payload, BitstreamReader reader)
{
    // Two bits allow 0 to 3 timestamps; 0 leaves all lists empty.
    payload->num_clock_ts = static_cast<uint8_t>(reader.readBits(2));
    // Must run before the loop, which writes by index and does not grow the lists.
    sizeClockLists(*payload);
    for (size_t i = 0; i < payload->num_clock_ts; ++i) {
        // An entry whose flag is 0 keeps its zeros and its place, so later timestamps are not
        // shifted down.
        payload->clock_timestamp_flag[i] = reader.readBit();
        if (payload->clock_timestamp_flag[i])
            readClockTimestamp(*payload, i, reader);
    }
}

} // namespace HEVC
