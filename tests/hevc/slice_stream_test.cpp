// Slice segment headers of real x265 streams against ffmpeg's field values:
// every element ffmpeg's trace prints must have the same value in the parsed
// slice, and the reader must stop exactly where byte_alignment() begins.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"
#include "tests/hevc/field_dump.h"
#include "tests/hevc/field_oracle.h"

namespace {

using tarnwick_test::OracleUnit;

const std::set<std::string> kNotSliceElements = {
    "forbidden_zero_bit", "nal_unit_type", "nuh_layer_id", "nuh_temporal_id_plus1",
    "alignment_bit_equal_to_one", "alignment_bit_equal_to_zero",
};

struct StreamTally {
    int slices = 0;
    int elements = 0;
};

// Compares one parsed slice with its oracle entry; the reader must have
// consumed exactly the bits before byte_alignment().
void expectSliceMatches(const HEVC::Slice& slice, const OracleUnit& oracle, uint64_t bitsConsumed,
                        StreamTally& tally, const std::string& where)
{
    const tarnwick_test::FieldMap ours = tarnwick_test::fieldMap(slice);
    uint64_t alignmentStart = 0;
    for (const auto& field : oracle.fields) {
        if (field.name == "alignment_bit_equal_to_one")
            alignmentStart = field.bitPosition;
        if (kNotSliceElements.count(field.name))
            continue;
        const auto found = ours.find(field.name);
        ASSERT_NE(found, ours.end()) << where << ": no field for " << field.name;
        EXPECT_EQ(found->second, field.value) << where << ": " << field.name;
        ++tally.elements;
    }
    ASSERT_NE(alignmentStart, 0u) << where;
    EXPECT_EQ(bitsConsumed + 16, alignmentStart) << where << ": reader stopped elsewhere";
    ++tally.slices;
}

StreamTally checkStream(const std::string& name)
{
    StreamTally tally;
    const auto stream = tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath(name + ".hevc"));
    const auto oracle = tarnwick_test::loadOracle(tarnwick_test::hevcDataPath(name + ".fields"));
    const auto units = tarnwick_test::splitAnnexB(stream);
    EXPECT_FALSE(units.empty()) << name;
    EXPECT_EQ(units.size(), oracle.size()) << name;
    HEVC::NalUnitParser parser;
    for (size_t i = 0; i < units.size() && i < oracle.size(); ++i) {
        const auto& unit = units[i];
        const unsigned type = tarnwick_test::nalUnitType(unit);
        const std::string where = name + " unit " + std::to_string(i);
        if (type > 21 || (type > 9 && type < 16)) {
            parser.parse(unit.data(), static_cast<uint32_t>(unit.size()), type, false);
            continue;
        }
        auto slice = std::make_shared<HEVC::Slice>(type);
        HEVC::BitstreamReader reader(unit.data() + 2, static_cast<uint32_t>(unit.size() - 2));
        parser.parse_slice_segment_header(slice, reader, true);
        EXPECT_FALSE(slice->failed) << where << ": " << parser.m_errorText;
        expectSliceMatches(*slice, oracle[i],
                           tarnwick_test::rbspBitsConsumed(unit.data() + 2,
                                                           static_cast<uint32_t>(unit.size() - 2), reader),
                           tally, where);
    }
    EXPECT_EQ(parser.m_errorText, "") << name;
    return tally;
}

class SliceStreamTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SliceStreamTest, EverySliceHeaderMatchesTheReferenceFieldValues)
{
    const StreamTally tally = checkStream(GetParam());
    EXPECT_GT(tally.slices, 0);
    EXPECT_GT(tally.elements, 10 * tally.slices);
}

INSTANTIATE_TEST_SUITE_P(X265Streams, SliceStreamTest,
                         ::testing::Values("slice_420_slices4_weighted_md5", "slice_420_temporal_layers",
                                           "sei_422_10bit_hrd_crc", "x265_camera_640x360",
                                           "x265_420_8bit_bframes_hrd", "x265_422_10bit_wpp",
                                           "x265_444_scaling_list"));

// The chroma SAO flag is read whatever the chroma format, so a monochrome
// stream's slice headers are misread from there on: after the luma flag the
// reader takes the bit that the stream spends on the next element.
TEST(SliceStreamMonochromeTest, ChromaSaoFlagIsReadInAMonochromeStreamToo)
{
    const auto stream = tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath("sei_400_checksum.hevc"));
    const auto oracle = tarnwick_test::loadOracle(tarnwick_test::hevcDataPath("sei_400_checksum.fields"));
    const auto units = tarnwick_test::splitAnnexB(stream);
    ASSERT_EQ(units.size(), oracle.size());
    HEVC::NalUnitParser parser;
    int checked = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const unsigned type = tarnwick_test::nalUnitType(units[i]);
        auto unit = parser.parse(units[i].data(), static_cast<uint32_t>(units[i].size()), type, false);
        auto slice = std::dynamic_pointer_cast<HEVC::Slice>(unit);
        if (!slice)
            continue;
        ASSERT_EQ(parser.m_spsMap.at(0)->chroma_format_idc, 0u);
        // In the stream the bit after slice_sao_luma_flag begins the next element.
        int64_t nextBit = -1;
        for (size_t k = 0; k + 1 < oracle[i].fields.size(); ++k)
            if (oracle[i].fields[k].name == "slice_sao_luma_flag") {
                const uint64_t at = oracle[i].fields[k].bitPosition + 1 - 16;
                HEVC::BitstreamReader bits(units[i].data() + 2, static_cast<uint32_t>(units[i].size() - 2));
                bits.skipBits(at);
                nextBit = bits.readBit();
            }
        ASSERT_NE(nextBit, -1);
        EXPECT_EQ(slice->slice_sao_chroma_flag, nextBit) << "unit " << i;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace
