// Real H.265 streams (x265 through Debian's ffmpeg, tests/data/hevc/make_streams.sh)
// parsed unit by unit and compared, element by element, with ffmpeg's
// trace_headers output kept beside each stream.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "field_dump.h"
#include "hevc/nal_unit_parser.h"
#include "tests/hevc/field_oracle.h"

using namespace tarnwick_test;

namespace {

// Elements the parser does not keep: header bits, trailing and alignment
// bits, and what later editions of H.265 carved out of reserved bits.
bool notKept(const std::string& name)
{
    static const std::set<std::string> exact = {
        "forbidden_zero_bit", "nuh_layer_id", "nuh_temporal_id_plus1", "rbsp_stop_one_bit",
        "rbsp_alignment_zero_bit", "alignment_bit_equal_to_one", "alignment_bit_equal_to_zero",
        "vps_base_layer_internal_flag", "vps_base_layer_available_flag",
        "vps_reserved_0xffff_16bits", "general_inbld_flag", "reserved_zero_2bits"};
    if (exact.count(name))
        return true;
    const std::string base = name.substr(0, name.find('['));
    for (const char* prefix : {"general_max_", "general_reserved", "sub_layer_max_",
                               "sub_layer_reserved"})
        if (base.rfind(prefix, 0) == 0)
            return true;
    for (const char* flag : {"intra_constraint_flag", "one_picture_only_constraint_flag",
                             "lower_bit_rate_constraint_flag", "inbld_flag"})
        if (base.size() >= std::string(flag).size()
            && base.compare(base.size() - std::string(flag).size(), std::string::npos, flag) == 0)
            return true;
    return false;
}

bool isSei(const OracleUnit& unit)
{
    return unit.kind().find("Supplemental") != std::string::npos;
}

// Compares the k-th traced occurrence of a name with the k-th dumped one.
void compareUnit(const OracleUnit& traced, const FieldList& dumped, const std::string& where)
{
    std::map<std::string, size_t> cursor;
    for (const auto& e : traced.fields) {
        if (notKept(e.name))
            continue;
        if (isSei(traced) && e.name != "last_payload_type_byte"
            && e.name != "last_payload_size_byte" && e.name != "nal_unit_type")
            continue; // payload contents are checked by the SEI tests
        size_t& at = cursor[e.name];
        while (at < dumped.size() && dumped[at].first != e.name)
            ++at;
        ASSERT_LT(at, dumped.size()) << where << ": no field for " << e.name;
        EXPECT_EQ(dumped[at].second, e.value) << where << ": " << e.name;
        ++at;
    }
}

// Where the trace says the unit's syntax ends (after the NAL unit header).
int64_t tracedEnd(const OracleUnit& unit, const char* marker)
{
    for (const auto& e : unit.fields)
        if (e.name == marker)
            return static_cast<int64_t>(e.bitPosition) - 16;
    return -1;
}

// Re-reads a unit on a fresh reader to learn where its reader stopped.
int64_t readerEnd(HEVC::NalUnitParser parser, const std::vector<uint8_t>& nal)
{
    HEVC::BitstreamReader reader(nal.data() + 2, static_cast<uint32_t>(nal.size() - 2));
    const uint32_t type = nalUnitType(nal);
    if (type == 32)
        parser.parse_video_parameter_set_rbsp(std::make_shared<HEVC::VPS>(), reader, false);
    else if (type == 33)
        parser.parse_seq_parameter_set_rbsp(std::make_shared<HEVC::SPS>(), reader, false);
    else if (type == 34)
        parser.parse_pic_parameter_set_rbsp(std::make_shared<HEVC::PPS>(), reader, false);
    else
        parser.parse_slice_segment_header(std::make_shared<HEVC::Slice>(type), reader, false);
    return static_cast<int64_t>(rbspBitsConsumed(nal.data() + 2, static_cast<uint32_t>(nal.size() - 2), reader));
}

struct StreamCounts {
    size_t units = 0;
    std::map<uint32_t, size_t> byType;
};

void checkStream(const std::string& name, StreamCounts& counts)
{
    const auto nals = splitAnnexB(readFileBytes(hevcDataPath(name + ".hevc")));
    const auto traced = loadOracle(hevcDataPath(name + ".fields"));
    EXPECT_FALSE(nals.empty());
    EXPECT_EQ(nals.size(), traced.size()) << name;

    HEVC::NalUnitParser parser;
    for (size_t i = 0; i < nals.size() && i < traced.size(); ++i) {
        const auto& nal = nals[i];
        const uint32_t type = nalUnitType(nal);
        const std::string where = name + " unit " + std::to_string(i) + " (" + traced[i].kind() + ")";
        auto unit = parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), type, false);
        ASSERT_TRUE(unit) << where;
        EXPECT_EQ(unit->failed, 0) << where << ": " << parser.m_errorText;
        EXPECT_EQ(parser.m_errorText, "") << where;
        compareUnit(traced[i], dumpFields(*unit), where);

        const bool parameterSet = type >= 32 && type <= 34;
        const bool slice = type <= 9 || (type >= 16 && type <= 21);
        if (parameterSet || slice) {
            const int64_t end =
                tracedEnd(traced[i], parameterSet ? "rbsp_stop_one_bit" : "alignment_bit_equal_to_one");
            EXPECT_EQ(readerEnd(parser, nal), end) << where << ": reader stopped elsewhere";
        }
        ++counts.units;
        ++counts.byType[type];
    }
}

} // namespace

// One stream and what its encoder settings must have put into it.
struct X265Stream {
    const char* name;
    std::map<uint32_t, size_t> unitsOfType; // exactly so many units of these types
    std::vector<std::vector<uint32_t>> someOf; // at least one unit of one of these types
    size_t moreUnitsThan = 0;
};

void PrintTo(const X265Stream& stream, std::ostream* out)
{
    *out << stream.name;
}

class X265StreamTest : public ::testing::TestWithParam<X265Stream> {};

TEST_P(X265StreamTest, EveryUnitMatchesTheTrace)
{
    const X265Stream& stream = GetParam();
    StreamCounts counts;
    checkStream(stream.name, counts);
    for (const auto& [type, n] : stream.unitsOfType)
        EXPECT_EQ(counts.byType[type], n) << "units of type " << type;
    for (const auto& types : stream.someOf) {
        size_t n = 0;
        for (uint32_t type : types)
            n += counts.byType[type];
        EXPECT_GT(n, 0u) << "no unit of type " << types.front() << " and the others";
    }
    EXPECT_GT(counts.units, stream.moreUnitsThan);
}

// The scan's way: parameter sets loaded in full (as from an hvcC block),
// then slices and SEI units parsed shallow; nothing is refused.
TEST_P(X265StreamTest, ShallowParseAfterFullParameterSetsAcceptsEveryUnit)
{
    const char* name = GetParam().name;
    HEVC::NalUnitParser parser;
    const auto nals = splitAnnexB(readFileBytes(hevcDataPath(std::string(name) + ".hevc")));
    ASSERT_FALSE(nals.empty());
    for (const auto& nal : nals)
        if (nalUnitType(nal) >= 32 && nalUnitType(nal) <= 34)
            parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), nalUnitType(nal), false);
    for (const auto& nal : nals) {
        if (nalUnitType(nal) >= 32 && nalUnitType(nal) <= 34)
            continue;
        auto unit = parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), nalUnitType(nal), true);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->failed, 0) << name << ": " << parser.m_errorText;
    }
    EXPECT_EQ(parser.m_errorText, "") << name;
}

INSTANTIATE_TEST_SUITE_P(
    X265Streams, X265StreamTest,
    ::testing::Values(
        // Repeated headers, an access unit delimiter before each of the ten pictures, B-frames.
        X265Stream{"x265_420_8bit_bframes_hrd", {{32, 2}, {35, 10}}, {{0, 1}}},
        X265Stream{"x265_422_10bit_wpp", {}, {{19, 20}}}, // closed GOP: IDR pictures
        X265Stream{"x265_444_scaling_list", {}, {}},
        X265Stream{"x265_camera_640x360", {}, {}, 60}), // two seconds at 30 pictures a second
    [](const auto& info) { return std::string(info.param.name); });
