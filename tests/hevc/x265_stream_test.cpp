// Real H.265 streams (x265 through Debian's ffmpeg, and the corpus reference
// recording) parsed unit by unit and compared, element by element, with
// ffmpeg's trace_headers output kept beside each stream (see
// tests/data/hevc/make_streams.sh).

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "annexb.h"
#include "field_dump.h"
#include "hevc/nal_unit_parser.h"

using namespace tarnwick_test;

namespace {

const std::string kDataDir = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/hevc/";

struct TracedElement {
    uint64_t bit;
    std::string name;
    int64_t value;
};

struct TracedUnit {
    std::string kind;
    std::vector<TracedElement> elements;
};

const std::set<std::string> kUnitKinds = {
    "Video Parameter Set", "Sequence Parameter Set", "Picture Parameter Set",
    "Access Unit Delimiter", "Slice Segment Header",
    "Prefix Supplemental Enhancement Information", "Suffix Supplemental Enhancement Information"};

std::vector<TracedUnit> readTrace(const std::string& path)
{
    std::vector<TracedUnit> units;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '@') {
            // Other headings are SEI payload titles or trace notes inside a unit.
            if (kUnitKinds.count(line.substr(1)))
                units.push_back({line.substr(1), {}});
            continue;
        }
        std::istringstream fields(line);
        TracedElement e;
        fields >> e.bit >> e.name >> e.value;
        if (!units.empty())
            units.back().elements.push_back(e);
    }
    return units;
}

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

bool isSei(const TracedUnit& unit)
{
    return unit.kind.find("Supplemental") != std::string::npos;
}

// Compares the k-th traced occurrence of a name with the k-th dumped one.
void compareUnit(const TracedUnit& traced, const FieldList& dumped, const std::string& where)
{
    std::map<std::string, size_t> cursor;
    for (const auto& e : traced.elements) {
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

uint64_t rbspBitsRead(const HEVC::BitstreamReader& r)
{
    uint64_t preventionBytes = 0;
    for (uint32_t p = 2; p < r.bytePos && p < r.size; ++p)
        if (r.data[p - 2] == 0 && r.data[p - 1] == 0 && r.data[p] == 3)
            ++preventionBytes;
    return (uint64_t{r.bytePos} - preventionBytes) * 8 + (7 - r.bitIndex);
}

// Where the trace says the unit's syntax ends (after the NAL unit header).
int64_t tracedEnd(const TracedUnit& unit, const char* marker)
{
    for (const auto& e : unit.elements)
        if (e.name == marker)
            return static_cast<int64_t>(e.bit) - 16;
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
    return static_cast<int64_t>(rbspBitsRead(reader));
}

struct StreamCounts {
    size_t units = 0;
    std::map<uint32_t, size_t> byType;
};

void checkStream(const std::string& name, StreamCounts& counts)
{
    const auto bytes = readFileBytes(kDataDir + name + ".hevc");
    const auto nals = splitAnnexB(bytes);
    const auto traced = readTrace(kDataDir + name + ".fields");
    EXPECT_FALSE(nals.empty());
    EXPECT_EQ(nals.size(), traced.size()) << name;

    HEVC::NalUnitParser parser;
    for (size_t i = 0; i < nals.size() && i < traced.size(); ++i) {
        const auto& nal = nals[i];
        const uint32_t type = nalUnitType(nal);
        const std::string where = name + " unit " + std::to_string(i) + " (" + traced[i].kind + ")";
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

TEST(X265Streams, EightBit420WithBFramesHrdAudAndTwoSlicesMatchesTrace)
{
    StreamCounts counts;
    checkStream("x265_420_8bit_bframes_hrd", counts);
    EXPECT_EQ(counts.byType[32], 2u); // repeated headers
    EXPECT_EQ(counts.byType[35], 10u);
    EXPECT_GT(counts.byType[0] + counts.byType[1], 0u);
}

TEST(X265Streams, TenBit422WavefrontsTwoTemporalLayersMatchesTrace)
{
    StreamCounts counts;
    checkStream("x265_422_10bit_wpp", counts);
    EXPECT_GT(counts.byType[19] + counts.byType[20], 0u); // closed GOP: IDR
}

TEST(X265Streams, FourFourFourWithExplicitScalingListsMatchesTrace)
{
    StreamCounts counts;
    checkStream("x265_444_scaling_list", counts);
}

TEST(X265Streams, CorpusReferenceRecordingMatchesTrace)
{
    StreamCounts counts;
    checkStream("corpus_reference_640x360", counts);
    EXPECT_GT(counts.units, 60u); // two seconds at 30 frames a second
}

// The scan's way: parameter sets loaded in full (as from an hvcC block),
// then slices and SEI units parsed shallow; nothing is refused.
TEST(X265Streams, ShallowParseAfterFullParameterSetsAcceptsEveryUnit)
{
    for (const char* name : {"x265_420_8bit_bframes_hrd", "x265_422_10bit_wpp",
                             "x265_444_scaling_list", "corpus_reference_640x360"}) {
        HEVC::NalUnitParser parser;
        const auto nals = splitAnnexB(readFileBytes(kDataDir + name + ".hevc"));
        for (const auto& nal : nals)
            if (nalUnitType(nal) >= 32 && nalUnitType(nal) <= 34)
                parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), nalUnitType(nal), false);
        for (const auto& nal : nals) {
            if (nalUnitType(nal) >= 32 && nalUnitType(nal) <= 34)
                continue;
            auto unit = parser.parse(nal.data(), static_cast<uint32_t>(nal.size()),
                                     nalUnitType(nal), true);
            EXPECT_EQ(unit->failed, 0) << name << ": " << parser.m_errorText;
        }
        EXPECT_EQ(parser.m_errorText, "") << name;
    }
}

