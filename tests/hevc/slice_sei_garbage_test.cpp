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
#include "tests/hevc/garbage_parse.h"
#include "tests/support/garbage.h"

namespace {

using tarnwick_test::GarbageOutcome;
using tarnwick_test::parseGarbage;

const unsigned kCandidateTypes[] = {0, 1, 2, 3, 8, 9, 16, 19, 20, 21, 39, 40};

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

void feedRandomUnits(HEVC::NalUnitParser& parser, uint32_t seed, int count, GarbageOutcome& outcome)
{
    garbage::Source random(seed);
    for (int i = 0; i < count; ++i) {
        const unsigned type = kCandidateTypes[random.below(std::size(kCandidateTypes))];
        garbage::Bytes unit = random.bytes(2 + random.below(48));
        // Mostly the parameter set id 0 the parsers know, so that the
        // readers get past the lookup.
        if (type < 32 && unit.size() > 2 && random.below(4) != 0)
            unit[2] = static_cast<uint8_t>((unit[2] & 0xC0) | 0x20);
        parseGarbage(parser, unit, type, true, outcome);
    }
}

TEST(SliceSeiGarbageTest, RandomUnitsNeverCrash)
{
    const auto units = tarnwick_test::splitAnnexB(
        tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath("slice_420_slices4_weighted_md5.hevc")));
    HEVC::NalUnitParser real = tarnwick_test::parserKnowing(units);
    GarbageOutcome outcome;
    feedRandomUnits(real, 1, 20000, outcome);
    for (uint32_t diff : {1u, 2u, 29u, 60u, 0xFFFFFFF0u}) {
        for (uint32_t width : {0u, 64u, 1920u, 0xFFFFFFFFu}) {
            HEVC::NalUnitParser options = parserWithEveryOption(diff, width);
            feedRandomUnits(options, diff ^ width, 1000, outcome);
        }
    }
    EXPECT_GT(outcome.parsed + outcome.failed, 0u);
    EXPECT_GT(outcome.refused, 0u);
}

// Every slice and SEI unit of the real streams, cut after every byte, and
// with each of its first 512 bits flipped.
TEST(SliceSeiGarbageTest, TruncatedAndBitFlippedRealUnitsNeverCrash)
{
    GarbageOutcome outcome;
    for (const char* name : {"slice_420_slices4_weighted_md5", "sei_422_10bit_hrd_crc"}) {
        const auto units =
            tarnwick_test::splitAnnexB(tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath(std::string(name) + ".hevc")));
        ASSERT_FALSE(units.empty()) << name;
        HEVC::NalUnitParser parser = tarnwick_test::parserKnowing(units);
        for (const auto& unit : units) {
            const unsigned type = tarnwick_test::nalUnitType(unit);
            if (type >= 32 && type != 39 && type != 40)
                continue;
            const auto parse = [&](const garbage::Bytes& bytes) { parseGarbage(parser, bytes, type, true, outcome); };
            garbage::forEachCut(unit, 0, 400, 1, parse);
            garbage::forEachBitFlip(unit, 16, 512, parse);
        }
    }
    EXPECT_GT(outcome.refused, 0u);
    EXPECT_GT(outcome.parsed, 0u);
}

} // namespace
