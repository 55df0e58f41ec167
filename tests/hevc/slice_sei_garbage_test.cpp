// Garbage through the slice header and SEI readers: random units, real units
// cut short at every length and real units with single bits flipped. Each
// must end in a parsed unit or one of the bit reader's errors, never in a
// crash, and under the sanitizers never in undefined behaviour.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"
#include "tests/hevc/field_oracle.h"

namespace {

const unsigned kCandidateTypes[] = {0, 1, 2, 3, 8, 9, 16, 19, 20, 21, 39, 40};

struct Outcome {
    int parsed = 0;
    int failed = 0;
    int thrown = 0;
};

void parseOne(HEVC::NalUnitParser& parser, const uint8_t* data, uint32_t size, unsigned type, Outcome& outcome)
{
    try {
        auto unit = parser.parse(data, size, type, true);
        ASSERT_TRUE(unit);
        ++(unit->failed ? outcome.failed : outcome.parsed);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "BitstreamReader: not enought data");
        ++outcome.thrown;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("BitstreamReader num=", 0), 0u) << e.what();
        ++outcome.thrown;
    }
    // The text only grows until its owner clears it, as the analyser does.
    if (parser.m_errorText.size() > 4096)
        parser.m_errorText.clear();
}

// A parser that knows the parameter sets of a real stream.
HEVC::NalUnitParser parserWithStreamParameterSets(const std::vector<std::vector<uint8_t>>& units)
{
    HEVC::NalUnitParser parser;
    for (const auto& unit : units) {
        const unsigned type = tarnwick_test::nalUnitType(unit);
        if (type >= 32 && type <= 34)
            parser.parse(unit.data(), static_cast<uint32_t>(unit.size()), type, false);
    }
    return parser;
}

// Parameter sets that switch on every optional part of the slice header,
// with sizes no range test covers.
HEVC::NalUnitParser parserWithEveryOption(uint32_t ctbLog2Diff, uint32_t width)
{
    auto sps = std::make_shared<HEVC::SPS>();
    sps->chroma_format_idc = 1;
    sps->separate_colour_plane_flag = 1;
    sps->pic_width_in_luma_samples = width;
    sps->pic_height_in_luma_samples = width / 2 + 1;
    sps->log2_diff_max_min_luma_coding_block_size = ctbLog2Diff;
    sps->log2_max_pic_order_cnt_lsb_minus4 = 12;
    sps->sps_max_dec_pic_buffering_minus1 = {15};
    sps->sample_adaptive_offset_enabled_flag = 1;
    sps->num_short_term_ref_pic_sets = 3;
    sps->short_term_ref_pic_set.resize(3);
    sps->short_term_ref_pic_set[1].num_negative_pics = 1;
    sps->short_term_ref_pic_set[1].delta_poc_s0_minus1 = {0};
    sps->short_term_ref_pic_set[1].used_by_curr_pic_s0_flag = {1};
    sps->long_term_ref_pics_present_flag = 1;
    sps->num_long_term_ref_pics_sps = 3;
    sps->lt_ref_pic_poc_lsb_sps = {1, 2, 3};
    sps->used_by_curr_pic_lt_sps_flag = {1, 0, 1};
    sps->sps_temporal_mvp_enabled_flag = 1;
    auto pps = std::make_shared<HEVC::PPS>();
    pps->dependent_slice_segments_enabled_flag = 1;
    pps->output_flag_present_flag = 1;
    pps->num_extra_slice_header_bits = 2;
    pps->cabac_init_present_flag = 1;
    pps->num_ref_idx_l0_default_active_minus1 = 3;
    pps->num_ref_idx_l1_default_active_minus1 = 2;
    pps->pps_slice_chroma_qp_offsets_present_flag = 1;
    pps->weighted_pred_flag = 1;
    pps->weighted_bipred_flag = 1;
    pps->tiles_enabled_flag = 1;
    pps->entropy_coding_sync_enabled_flag = 1;
    pps->num_tile_columns_minus1 = 3;
    pps->num_tile_rows_minus1 = 2;
    pps->pps_loop_filter_across_slices_enabled_flag = 1;
    pps->deblocking_filter_override_enabled_flag = 1;
    pps->lists_modification_present_flag = 1;
    pps->slice_segment_header_extension_present_flag = 1;
    HEVC::NalUnitParser parser;
    parser.m_spsMap[0] = sps;
    parser.m_ppsMap[0] = pps;
    return parser;
}

void feedRandomUnits(HEVC::NalUnitParser& parser, uint32_t seed, int count, Outcome& outcome)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> unit;
    for (int i = 0; i < count; ++i) {
        const unsigned type = kCandidateTypes[random() % std::size(kCandidateTypes)];
        unit.assign(2 + random() % 48, 0);
        for (auto& byte : unit)
            byte = static_cast<uint8_t>(random());
        // Mostly the parameter set id 0 the parsers know, so that the
        // readers get past the lookup.
        if (type < 32 && unit.size() > 2 && random() % 4 != 0)
            unit[2] = static_cast<uint8_t>((unit[2] & 0xC0) | 0x20);
        parseOne(parser, unit.data(), static_cast<uint32_t>(unit.size()), type, outcome);
    }
}

TEST(SliceSeiGarbageTest, RandomUnitsNeverCrash)
{
    const auto units = tarnwick_test::splitAnnexB(
        tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath("slice_420_slices4_weighted_md5.hevc")));
    HEVC::NalUnitParser real = parserWithStreamParameterSets(units);
    Outcome outcome;
    feedRandomUnits(real, 1, 20000, outcome);
    for (uint32_t diff : {1u, 2u, 29u, 60u, 0xFFFFFFF0u}) {
        for (uint32_t width : {0u, 64u, 1920u, 0xFFFFFFFFu}) {
            HEVC::NalUnitParser options = parserWithEveryOption(diff, width);
            feedRandomUnits(options, diff ^ width, 1000, outcome);
        }
    }
    EXPECT_GT(outcome.parsed + outcome.failed, 0);
    EXPECT_GT(outcome.thrown, 0);
}

// Every slice and SEI unit of the real streams, cut after every byte, and
// with each of its first 512 bits flipped.
TEST(SliceSeiGarbageTest, TruncatedAndBitFlippedRealUnitsNeverCrash)
{
    Outcome outcome;
    for (const char* name : {"slice_420_slices4_weighted_md5", "sei_422_10bit_hrd_crc"}) {
        const auto units =
            tarnwick_test::splitAnnexB(tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath(std::string(name) + ".hevc")));
        ASSERT_FALSE(units.empty()) << name;
        HEVC::NalUnitParser parser = parserWithStreamParameterSets(units);
        for (const auto& unit : units) {
            const unsigned type = tarnwick_test::nalUnitType(unit);
            if (type >= 32 && type != 39 && type != 40)
                continue;
            const uint32_t cutLimit = std::min<uint32_t>(static_cast<uint32_t>(unit.size()), 400);
            for (uint32_t size = 0; size < cutLimit; ++size)
                parseOne(parser, unit.data(), size, type, outcome);
            std::vector<uint8_t> flipped = unit;
            const size_t bits = std::min<size_t>(flipped.size() * 8, 512);
            for (size_t bit = 16; bit < bits; ++bit) {
                flipped[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
                parseOne(parser, flipped.data(), static_cast<uint32_t>(flipped.size()), type, outcome);
                flipped[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
            }
        }
    }
    EXPECT_GT(outcome.thrown, 0);
    EXPECT_GT(outcome.parsed, 0);
}

} // namespace
