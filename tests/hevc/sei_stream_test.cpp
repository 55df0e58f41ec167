// SEI units of real x265 streams against ffmpeg's field values: the message
// headers (0xFF runs, last type and size bytes) and every payload element
// that ffmpeg's trace prints, message by message.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"
#include "tests/hevc/field_oracle.h"

namespace {

using tarnwick_test::OracleField;
using FieldMap = std::map<std::string, int64_t>;

// Builds the key in the spelling of the trace, such as "picture_crc[1]". The lookup compares whole
// names, so both spellings have to agree exactly.
std::string indexed(const std::string& name, size_t i)
{
    return name + "[" + std::to_string(i) + "]";
}

// Enters one key per element, widened to int64_t to compare with the oracle's values. An empty
// list enters nothing, so an element that the trace has and the parser did not store fails as a
// missing field.
template <typename List>
void addList(FieldMap& map, const std::string& name, const List& list)
{
    for (size_t i = 0; i < list.size(); ++i)
        map[indexed(name, i)] = static_cast<int64_t>(list[i]);
}

// The single fields are entered whether or not the stream coded them. That does no harm, because
// expectSeiMatches() walks the oracle's elements and ignores extra keys here.
void addBufferingPeriod(FieldMap& m, const HEVC::BufferingPeriod& p)
{
    m["bp_seq_parameter_set_id"] = p.bp_seq_parameter_set_id;
    m["irap_cpb_params_present_flag"] = p.irap_cpb_params_present_flag;
    m["cpb_delay_offset"] = p.cpb_delay_offset;
    m["dpb_delay_offset"] = p.dpb_delay_offset;
    m["concatenation_flag"] = p.concatenation_flag;
    m["au_cpb_removal_delay_delta_minus1"] = p.au_cpb_removal_delay_delta_minus1;
    addList(m, "nal_initial_cpb_removal_delay", p.nal_initial_cpb_removal_delay);
    addList(m, "nal_initial_cpb_removal_offset", p.nal_initial_cpb_removal_offset);
    addList(m, "nal_initial_alt_cpb_removal_delay", p.nal_initial_alt_cpb_removal_delay);
    addList(m, "nal_initial_alt_cpb_removal_offset", p.nal_initial_alt_cpb_removal_offset);
    addList(m, "vcl_initial_cpb_removal_delay", p.vcl_initial_cpb_removal_delay);
    addList(m, "vcl_initial_cpb_removal_offset", p.vcl_initial_cpb_removal_offset);
    addList(m, "vcl_initial_alt_cpb_removal_delay", p.vcl_initial_alt_cpb_removal_delay);
    addList(m, "vcl_initial_alt_cpb_removal_offset", p.vcl_initial_alt_cpb_removal_offset);
}

// As with the buffering period, fields that were not coded may be entered too; only the names
// found in the trace are compared.
void addPicTiming(FieldMap& m, const HEVC::PicTiming& p)
{
    m["pic_struct"] = p.pic_struct;
    m["source_scan_type"] = p.source_scan_type;
    m["duplicate_flag"] = p.duplicate_flag;
    m["au_cpb_removal_delay_minus1"] = p.au_cpb_removal_delay_minus1;
    m["pic_dpb_output_delay"] = p.pic_dpb_output_delay;
    m["pic_dpb_output_du_delay"] = p.pic_dpb_output_du_delay;
    m["num_decoding_units_minus1"] = p.num_decoding_units_minus1;
    m["du_common_cpb_removal_delay_flag"] = p.du_common_cpb_removal_delay_flag;
    m["du_common_cpb_removal_delay_increment_minus1"] = p.du_common_cpb_removal_delay_increment_minus1;
    addList(m, "num_nalus_in_du_minus1", p.num_nalus_in_du_minus1);
    addList(m, "du_cpb_removal_delay_increment_minus1", p.du_cpb_removal_delay_increment_minus1);
}

void addDecodedPictureHash(FieldMap& m, const HEVC::DecodedPictureHash& p)
{
    m["hash_type"] = p.hash_type;
    // The MD5 values are a list of lists, so the keys get two indexes: byte 15 of component 1 is
    // "picture_md5[1][15]". The CRC and checksum hold one value per component and need only one.
    for (size_t c = 0; c < p.picture_md5.size(); ++c)
        addList(m, indexed("picture_md5", c), p.picture_md5[c]);
    addList(m, "picture_crc", p.picture_crc);
    addList(m, "picture_checksum", p.picture_checksum);
}

// The payload elements of the payload types x265 writes.
FieldMap payloadFields(const HEVC::SeiPayload* payload)
{
    FieldMap m;
    // dynamic_cast of a null pointer gives null, so a message without a payload object falls
    // through all the branches and returns an empty map, as does a class not listed here. A new
    // payload type in the streams needs a branch, or its first traced element fails the lookup.
    if (auto p = dynamic_cast<const HEVC::BufferingPeriod*>(payload)) {
        addBufferingPeriod(m, *p);
    } else if (auto t = dynamic_cast<const HEVC::PicTiming*>(payload)) {
        addPicTiming(m, *t);
    } else if (auto h = dynamic_cast<const HEVC::DecodedPictureHash*>(payload)) {
        addDecodedPictureHash(m, *h);
    } else if (auto u = dynamic_cast<const HEVC::UserDataUnregistered*>(payload)) {
        addList(m, "uuid_iso_iec_11578", u->uuid_iso_iec_11578);
        addList(m, "user_data_payload_byte", u->user_data_payload_byte);
    } else if (auto r = dynamic_cast<const HEVC::RecoveryPoint*>(payload)) {
        m["recovery_poc_cnt"] = r->recovery_poc_cnt;
        m["exact_match_flag"] = r->exact_match_flag;
        m["broken_link_flag"] = r->broken_link_flag;
    } else if (auto d = dynamic_cast<const HEVC::MasteringDisplayInfo*>(payload)) {
        addList(m, "display_primaries_x", d->display_primaries_x);
        addList(m, "display_primaries_y", d->display_primaries_y);
        m["white_point_x"] = d->white_point_x;
        m["white_point_y"] = d->white_point_y;
        m["max_display_mastering_luminance"] = d->max_display_mastering_luminance;
        m["min_display_mastering_luminance"] = d->min_display_mastering_luminance;
    } else if (auto l = dynamic_cast<const HEVC::ContentLightLevelInfo*>(payload)) {
        m["max_content_light_level"] = l->max_content_light_level;
        m["max_pic_average_light_level"] = l->max_pic_average_light_level;
    } else if (auto a = dynamic_cast<const HEVC::ActiveParameterSets*>(payload)) {
        m["active_video_parameter_set_id"] = a->active_video_parameter_set_id;
        m["self_contained_cvs_flag"] = a->self_contained_cvs_flag;
        m["no_parameter_set_update_flag"] = a->no_parameter_set_update_flag;
        m["num_sps_ids_minus1"] = a->num_sps_ids_minus1;
        addList(m, "active_seq_parameter_set_id", a->active_seq_parameter_set_id);
    }
    return m;
}

// The oracle's view of one message: its header and its payload elements.
struct OracleMessage {
    uint32_t typeFfCount = 0;
    uint32_t sizeFfCount = 0;
    // -1 lies outside the range of a byte, so a message whose header is cut short in the trace
    // cannot match a parsed one by chance.
    int64_t lastTypeByte = -1;
    int64_t lastSizeByte = -1;
    std::vector<OracleField> payload;
};

// Header bits, the payload's extension and alignment bits, and the rbsp
// trailing bits are no payload elements.
const std::set<std::string> kNotPayloadElements = {
    "forbidden_zero_bit", "nal_unit_type", "nuh_layer_id", "nuh_temporal_id_plus1",
    "bit_equal_to_one", "bit_equal_to_zero", "rbsp_stop_one_bit", "rbsp_alignment_zero_bit",
};

// Splits the flat list of traced fields into messages with a small state machine. The state is
// needed because the trace uses the name ff_byte for both the type run and the size run.
std::vector<OracleMessage> oracleMessages(const tarnwick_test::OracleUnit& unit)
{
    std::vector<OracleMessage> messages;
    // Starting in Payload lets the first header byte open the first message just as later ones do.
    // It also covers an empty payload, where the next header follows directly on the size byte.
    enum { Type, Size, Payload } state = Payload;
    for (const auto& field : unit.fields) {
        // Dropped before the state is looked at; otherwise alignment and trailing bits would be
        // stored as payload elements of the message before them.
        if (kNotPayloadElements.count(field.name))
            continue;
        const bool headerByte = field.name == "ff_byte" || field.name == "last_payload_type_byte";
        if (state == Payload && headerByte) {
            // The field that opens the message is not used up here: it goes on to the Type branch
            // below. For type 260 the opening ff_byte sets typeFfCount to 1, and the next field
            // stores 5 as the last byte.
            messages.emplace_back();
            state = Type;
        }
        // Fields ahead of the first message header belong to no message.
        if (messages.empty())
            continue;
        OracleMessage& m = messages.back();
        if (state == Type) {
            if (field.name == "ff_byte") {
                ++m.typeFfCount;
            } else {
                m.lastTypeByte = field.value;
                state = Size;
            }
        } else if (state == Size) {
            // An ff_byte in this state extends the size run. It cannot open a new message, because
            // that only happens from Payload.
            if (field.name == "ff_byte") {
                ++m.sizeFfCount;
            } else {
                m.lastSizeByte = field.value;
                state = Payload;
            }
        } else {
            m.payload.push_back(field);
        }
    }
    return messages;
}

// Counts what was really compared, so that a test can tell a match from a run that found nothing
// to check.
struct StreamTally {
    int units = 0;
    int messages = 0;
    int payloadElements = 0;
};

// Compares one parsed SEI with its traced unit. A failed ASSERT leaves the function at once, so
// such a unit is not added to tally.units.
void expectSeiMatches(const HEVC::SEI& sei, const tarnwick_test::OracleUnit& oracle, StreamTally& tally,
                      const std::string& where)
{
    const auto expected = oracleMessages(oracle);
    // Must hold before the loop, which uses the same index k for both lists.
    ASSERT_EQ(sei.messages.size(), expected.size()) << where;
    for (size_t k = 0; k < expected.size(); ++k) {
        const HEVC::SeiMessage& ours = sei.messages[k];
        const OracleMessage& theirs = expected[k];
        const std::string at = where + " message " + std::to_string(k);
        EXPECT_EQ(ours.payloadTypeFfCount, theirs.typeFfCount) << at;
        EXPECT_EQ(ours.payloadSizeFfCount, theirs.sizeFfCount) << at;
        EXPECT_EQ(ours.last_payload_type_byte, theirs.lastTypeByte) << at;
        EXPECT_EQ(ours.last_payload_size_byte, theirs.lastSizeByte) << at;
        // A missing payload object is accepted only when the trace shows no payload elements for
        // the message either.
        ASSERT_TRUE(ours.payload || theirs.payload.empty()) << at << ": no payload object";
        const FieldMap fields = payloadFields(ours.payload.get());
        // The oracle leads the comparison: each traced element must have a field with the same
        // value, while parser fields that the trace does not name go unnoticed.
        for (const auto& field : theirs.payload) {
            const auto found = fields.find(field.name);
            ASSERT_NE(found, fields.end()) << at << ": no field for " << field.name;
            EXPECT_EQ(found->second, field.value) << at << ": " << field.name;
            ++tally.payloadElements;
        }
        ++tally.messages;
    }
    ++tally.units;
}

// Slices are parsed too: the picture hash reads the chroma format of the
// SPS of the slice parsed last.
StreamTally checkStream(const std::string& name)
{
    StreamTally tally;
    const auto stream = tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath(name + ".hevc"));
    const auto oracle = tarnwick_test::loadOracle(tarnwick_test::hevcDataPath(name + ".fields"));
    const auto units = tarnwick_test::splitAnnexB(stream);
    // An EXPECT, since this function returns a value. The loop below therefore stops at the
    // shorter of the two lists.
    EXPECT_EQ(units.size(), oracle.size()) << name;
    // One parser serves the whole stream, because later units depend on parameter sets and slices
    // parsed before them.
    HEVC::NalUnitParser parser;
    for (size_t i = 0; i < units.size() && i < oracle.size(); ++i) {
        const unsigned type = tarnwick_test::nalUnitType(units[i]);
        const bool sei = type == 39 || type == 40;
        // The error text piles up over the stream, so only a change during this unit counts
        // against the SEI; text left by earlier units does not.
        const std::string errorsBefore = parser.m_errorText;
        // The last argument is true just for types 0 to 31, the slice data range of HEVC, and
        // false for parameter sets, SEI and the other types.
        auto unit = parser.parse(units[i].data(), static_cast<uint32_t>(units[i].size()), type, !sei && type < 32);
        if (!sei)
            continue;
        EXPECT_EQ(parser.m_errorText, errorsBefore) << name << " unit " << i;
        EXPECT_FALSE(unit->failed) << name << " unit " << i;
        // Units and oracle entries are paired by index, so the .fields file needs one entry for
        // each NAL unit of the stream, not only for the SEI units.
        expectSeiMatches(static_cast<const HEVC::SEI&>(*unit), oracle[i], tally,
                         name + " unit " + std::to_string(i));
    }
    return tally;
}

// The parameter is a file name without extension; checkStream() adds .hevc for the stream and
// .fields for the oracle.
class SeiStreamTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SeiStreamTest, EverySeiMessageMatchesTheReferenceFieldValues)
{
    const StreamTally tally = checkStream(GetParam());
    // These three guard against an empty pass: a stream without SEI units, or a trace without
    // payload elements, would otherwise compare nothing and succeed.
    EXPECT_GT(tally.units, 0);
    EXPECT_GE(tally.messages, tally.units);
    EXPECT_GT(tally.payloadElements, tally.messages);
}

// A stream added here needs both of its files in the HEVC data directory.
INSTANTIATE_TEST_SUITE_P(X265Streams, SeiStreamTest,
                         ::testing::Values("slice_420_slices4_weighted_md5", "sei_422_10bit_hrd_crc",
                                           "sei_400_checksum",
                                           "x265_camera_640x360", "x265_420_8bit_bframes_hrd"));

// The 10-bit 4:2:2 stream carries every payload type x265 writes.
TEST(SeiStreamContentTest, HrdStreamCarriesEachPayloadTypeWithItsClass)
{
    const auto stream = tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath("sei_422_10bit_hrd_crc.hevc"));
    HEVC::NalUnitParser parser;
    std::set<uint64_t> seen;
    for (const auto& unit : tarnwick_test::splitAnnexB(stream)) {
        const unsigned type = tarnwick_test::nalUnitType(unit);
        auto parsed = parser.parse(unit.data(), static_cast<uint32_t>(unit.size()), type, false);
        // The cast picks out the SEI units, prefix and suffix alike, without a look at the type
        // number.
        if (auto sei = std::dynamic_pointer_cast<HEVC::SEI>(parsed))
            for (const auto& m : sei->messages) {
                // Rebuilds the payload type from its coded form. The factor is widened first so
                // that the product is computed in 64 bits.
                seen.insert(255 * uint64_t{m.payloadTypeFfCount} + m.last_payload_type_byte);
                EXPECT_TRUE(m.payload) << "type " << int(m.last_payload_type_byte);
            }
    }
    // Comparing whole sets makes an unexpected type fail as well as a missing one. The eight types
    // are those that payloadFields() has a branch for.
    EXPECT_EQ(seen, (std::set<uint64_t>{0, 1, 5, 6, 129, 132, 137, 144}));
}

} // namespace
