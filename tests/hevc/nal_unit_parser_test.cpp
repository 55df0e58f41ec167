// NalUnitParser::parse: which unit each type gets, the parameter-set maps,
// shallow mode, and the error-text convention.

#include <gtest/gtest.h>

#include "unit_builders.h"

using namespace tarnwick_test;

namespace {

// Gives the what() text of a std::exception thrown by the call, or an empty string when nothing is
// thrown. Comparing with a non-empty message therefore also fails a test whose call returned
// normally. Anything not derived from std::exception passes through and ends the test.
std::string thrownText(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Always parses in shallow mode, and hands the type over separately. The header bytes in these
// tests need not agree with it, since the parser goes by the argument.
std::shared_ptr<HEVC::NALUnit> parseBytes(HEVC::NalUnitParser& parser,
                                          const std::vector<uint8_t>& bytes, uint32_t type)
{
    return parser.parse(bytes.data(), static_cast<uint32_t>(bytes.size()), type, true);
}

} // namespace

TEST(NalUnitParser, AccessUnitDelimiter)
{
    HEVC::NalUnitParser parser;
    // The type sits in the six bits after the first: 0x46 >> 1 is 35. These two bytes are all
    // header, so the first payload read already runs out of data.
    const std::vector<uint8_t> header{0x46, 0x01};
    EXPECT_EQ(thrownText([&] { parseBytes(parser, header, 35); }),
              "BitstreamReader: not enought data");
    // 0x50 is 010 1 0000: three bits of pic_type, value 2, then the stop bit.
    auto aud = std::dynamic_pointer_cast<HEVC::AUD>(parseBytes(parser, {0x46, 0x01, 0x50}, 35));
    ASSERT_TRUE(aud);
    EXPECT_EQ(aud->pic_type, 2);
    EXPECT_EQ(aud->nalType(), 35u);
}

TEST(NalUnitParser, TypesWithoutAClassArePlainUnitsAndNeverFail)
{
    HEVC::NalUnitParser parser;
    // The header bytes 0x00 0x01 would say type 0, a slice. Getting the passed type back, and no
    // Slice, shows that the argument decides the class.
    for (uint32_t type : {10u, 15u, 22u, 23u, 31u, 36u, 38u, 41u, 47u, 63u}) {
        auto unit = parseBytes(parser, {0x00, 0x01}, type);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->nalType(), type);
        EXPECT_EQ(unit->failed, 0);
        EXPECT_FALSE(std::dynamic_pointer_cast<HEVC::Slice>(unit));
        EXPECT_FALSE(std::dynamic_pointer_cast<HEVC::SEI>(unit));
    }
    EXPECT_EQ(parser.m_errorText, "");
}

TEST(NalUnitParser, SliceAndSeiTypesGetTheirClasses)
{
    HEVC::NalUnitParser parser;
    // 0xE0 starts with three 1 bits. Types 0 and 9 use two of them, the flag and ue(v) 0; types 16
    // and 21 use all three because of their extra flag. One payload thus serves both layouts.
    for (uint32_t type : {0u, 9u, 16u, 21u}) {
        // first_slice_segment_in_pic_flag 1 (and no_output_of_prior_pics_flag for
        // IRAP types), then PPS id 0, which no map holds.
        auto unit = parseBytes(parser, {0x02, 0x01, 0xE0}, type);
        auto slice = std::dynamic_pointer_cast<HEVC::Slice>(unit);
        ASSERT_TRUE(slice) << type;
        EXPECT_EQ(slice->nalType(), type);
        EXPECT_EQ(slice->failed, 1); // no PPS: the slice reader's message
    }
    for (uint32_t type : {39u, 40u}) {
        // One empty filler message, then the trailing bits.
        auto unit = parseBytes(parser, {0x4E, 0x01, 0x03, 0x00, 0x80}, type);
        ASSERT_TRUE(std::dynamic_pointer_cast<HEVC::SEI>(unit)) << type;
        EXPECT_EQ(unit->nalType(), type);
    }
}

TEST(NalUnitParser, UnitsShorterThanTheirHeaderReadNoBytes)
{
    HEVC::NalUnitParser parser;
    const uint8_t one = 0x46;
    // The size passed must bound the reads: one byte cannot hold the header, and with a null
    // pointer and size 0 nothing may be dereferenced.
    EXPECT_EQ(thrownText([&] { parser.parse(&one, 1, 35, true); }),
              "BitstreamReader: not enought data");
    EXPECT_EQ(thrownText([&] { parser.parse(nullptr, 0, 33, false); }),
              "BitstreamReader: not enought data");
    // Type 48 yields a unit even from a single byte, so being too short is not an error for every
    // type.
    EXPECT_TRUE(parser.parse(&one, 1, 48, true));
    EXPECT_TRUE(parser.m_spsMap.empty());
}

TEST(NalUnitParser, NewParameterSetReplacesTheOldOneWhichStaysValid)
{
    HEVC::NalUnitParser parser;
    SpsFields first;
    first.width = 320;
    SpsFields second;
    second.width = 640;
    auto kept = parseAs<HEVC::SPS>(parser, buildSps(first));
    auto newer = parseAs<HEVC::SPS>(parser, buildSps(second));
    ASSERT_EQ(parser.m_spsMap.size(), 1u);
    EXPECT_EQ(parser.m_spsMap.at(0), newer);
    EXPECT_EQ(kept->pic_width_in_luma_samples, 320u);
    // A count of 1 means that only this test still holds the first SPS: the parser let go of it
    // when the second took over id 0, and the shared pointer keeps it alive.
    EXPECT_EQ(kept.use_count(), 1);
}

TEST(NalUnitParser, MapsAreOrderedByAscendingId)
{
    HEVC::NalUnitParser parser;
    SpsFields three;
    three.id = 3;
    SpsFields one;
    one.id = 1;
    // Id 3 goes in before id 1, so finding 1 at the front shows order by id and not by arrival.
    parseUnit(parser, buildSps(three));
    parseUnit(parser, buildSps(one));
    ASSERT_EQ(parser.m_spsMap.size(), 2u);
    EXPECT_EQ(parser.m_spsMap.begin()->first, 1u);
    EXPECT_EQ(parser.m_spsMap.begin()->second->sps_seq_parameter_set_id, 1u);
    PpsFields high;
    high.id = 63;
    PpsFields huge;
    huge.id = 1000; // stored as read, no range check
    parseUnit(parser, buildPps(high));
    parseUnit(parser, buildPps(huge));
    EXPECT_EQ(parser.m_ppsMap.rbegin()->first, 1000u);
}

TEST(NalUnitParser, TruncatedPpsIsNotStoredAndTheOldOneStays)
{
    HEVC::NalUnitParser parser;
    PpsFields unit;
    unit.id = 5;
    unit.initQpMinus26 = 3;
    auto old = parseAs<HEVC::PPS>(parser, buildPps(unit));
    ASSERT_TRUE(old);
    auto cut = buildPps(unit);
    // Leaves the two header bytes and 16 bits of payload. The reader throws before the PPS is
    // complete, and the map must change only after a complete read.
    cut.resize(4);
    EXPECT_EQ(thrownText([&] { parseUnit(parser, cut); }), "BitstreamReader: not enought data");
    EXPECT_EQ(parser.m_ppsMap.at(5), old);
    EXPECT_EQ(parser.m_ppsMap.at(5)->init_qp_minus26, 3);
}

TEST(NalUnitParser, ShallowSpsReplacesAFullOne)
{
    HEVC::NalUnitParser parser;
    SpsFields unit;
    unit.numShortTermSets = 1;
    // One negative picture, no positive ones, delta_poc_s0_minus1 0, used by the current picture.
    // The first set of an SPS carries no inter prediction flag, so none is written.
    unit.shortTermSets = [](BitWriter& w) { w.ue(1).ue(0).ue(0).flag(true); };
    parseUnit(parser, buildSps(unit), false);
    EXPECT_EQ(parser.m_spsMap.at(0)->num_short_term_ref_pic_sets, 1u);
    parseUnit(parser, buildSps(unit), true);
    // The latest SPS wins even when it holds less. Fields past the point where shallow reading
    // stops are back at their defaults, not carried over from the full one.
    const auto& shallow = parser.m_spsMap.at(0);
    EXPECT_EQ(shallow->log2_max_pic_order_cnt_lsb_minus4, 4u);
    EXPECT_EQ(shallow->num_short_term_ref_pic_sets, 0u);
    EXPECT_EQ(shallow->sample_adaptive_offset_enabled_flag, 0);
    EXPECT_EQ(shallow->vui_parameters.video_format, 5);
}

TEST(NalUnitParser, ErrorTextConvention)
{
    HEVC::NalUnitParser parser;
    auto unit = std::make_shared<HEVC::NALUnit>(1);
    parser.recordError("first", unit);
    EXPECT_EQ(unit->failed, 1);
    // The arguments run value, maximum, minimum, while the text prints the minimum first: 3, 2, 0
    // becomes "=3 ... (0-2)".
    parser.reportOutOfRange(unit, "slice_type", 3, 2, 0);
    parser.reportOutOfRange(unit, "collocated_ref_idx", static_cast<int32_t>(0xFFFFFFFFu), 14, 0);
    EXPECT_EQ(parser.m_errorText,
              "first; Slice: slice_type=3, but must be in range (0-2); "
              "Slice: collocated_ref_idx=-1, but must be in range (0-14); ");
    // A null unit is allowed: the text is still appended, with the same "; " ending, and there is
    // just no unit to mark.
    parser.recordError("no unit", nullptr);
    EXPECT_EQ(parser.m_errorText.substr(parser.m_errorText.size() - 9), "no unit; ");
}

TEST(FormatMessage, FormatsIntoTextOfTheExactLength)
{
    EXPECT_EQ(HEVC::formatMessage("a=%d b=%s", -5, "x"), "a=-5 b=x");
    EXPECT_EQ(HEVC::formatMessage("plain"), "plain");
    // 5000 characters plus "=7" make 5002, so the last four, from index 4998, are "nn=7". A result
    // cut to a smaller buffer would fail both checks.
    const std::string longName(5000, 'n');
    const std::string text = HEVC::formatMessage("%s=%d", longName.c_str(), 7);
    EXPECT_EQ(text.size(), 5002u);
    EXPECT_EQ(text.substr(4998), "nn=7");
}

TEST(FloorLog2, LargestPowerNotAbove)
{
    struct Case {
        uint32_t x, log2, ceilBits;
    };
    // The columns are x, the rounded-down and the rounded-up logarithm. They agree at powers of
    // two and differ by one between them: 5 gives 2 and 3. Zero gives 0 for both, and 0xFFFFFFFF
    // needs 32, one more than the highest shift a 32-bit value allows.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{2, 1, 1}, Case{3, 1, 2}, Case{4, 2, 2},
                          Case{5, 2, 3}, Case{255, 7, 8}, Case{256, 8, 8}, Case{257, 8, 9},
                          Case{65535, 15, 16}, Case{65536, 16, 16}, Case{0x80000000u, 31, 31},
                          Case{0xFFFFFFFFu, 31, 32}}) {
        EXPECT_EQ(HEVC::floorLog2(c.x), c.log2) << c.x;
        EXPECT_EQ(HEVC::ceilLog2Bits(c.x), c.ceilBits) << c.x;
    }
}
