// Short-term reference picture sets (explicit and predicted, in the SPS and in
// a slice), their checks and messages, and NumPicTotalCurr.

#include <gtest/gtest.h>

#include "unit_builders.h"

using namespace tarnwick_test;

namespace {

// Set 0: S0 deltas -1 (used), -3 (unused); S1 delta +2 (used).
// Set 1, predicted from set 0 with deltaRps -1: S0 -1, -2 (used), -4 (unused); S1 +1 (used).
// Set 2, predicted from set 1 with deltaRps +2: S0 -2 (unused); S1 +2, +3 (used).
void writeThreeSets(BitWriter& w)
{
    w.ue(2).ue(1).ue(0).flag(true).ue(1).flag(false).ue(1).flag(true);
    w.flag(true).flag(true).ue(0);
    w.flag(true).flag(false).flag(true).flag(true).flag(true);
    w.flag(true).flag(false).ue(1);
    w.flag(false).flag(false).flag(false).flag(false).flag(false).flag(true).flag(true).flag(true);
}

std::shared_ptr<HEVC::SPS> spsWithThreeSets(HEVC::NalUnitParser& parser)
{
    SpsFields unit;
    unit.numShortTermSets = 3;
    unit.shortTermSets = writeThreeSets;
    return parseAs<HEVC::SPS>(parser, buildSps(unit));
}

std::shared_ptr<HEVC::Slice> sliceUsingSpsSet(uint8_t idx)
{
    auto slice = std::make_shared<HEVC::Slice>(1);
    slice->short_term_ref_pic_set_sps_flag = 1;
    slice->short_term_ref_pic_set_idx = idx;
    return slice;
}

std::string thrownText(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ShortTermRefPicSet, ExplicitAndPredictedSetsOfTheSps)
{
    HEVC::NalUnitParser parser;
    auto sps = spsWithThreeSets(parser);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->failed, 0);
    ASSERT_EQ(sps->short_term_ref_pic_set.size(), 3u);
    const auto& s0 = sps->short_term_ref_pic_set[0];
    EXPECT_EQ(s0.num_negative_pics, 2u);
    EXPECT_EQ(s0.delta_poc_s0_minus1, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(s0.used_by_curr_pic_s0_flag, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(s0.delta_poc_s1_minus1, std::vector<uint32_t>{1});
    const auto& s1 = sps->short_term_ref_pic_set[1];
    EXPECT_EQ(s1.inter_ref_pic_set_prediction_flag, 1);
    EXPECT_EQ(s1.delta_idx_minus1, 0u); // not sent in the SPS
    EXPECT_EQ(s1.delta_rps_sign, 1);
    EXPECT_EQ(s1.used_by_curr_pic_flag, (std::vector<uint8_t>{1, 0, 1, 1}));
    EXPECT_EQ(s1.use_delta_flag, (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(s1.num_negative_pics, 0u); // the derived lists are not stored
    EXPECT_TRUE(s1.delta_poc_s0_minus1.empty());
    const auto& s2 = sps->short_term_ref_pic_set[2];
    EXPECT_EQ(s2.abs_delta_rps_minus1, 1u);
    EXPECT_EQ(s2.used_by_curr_pic_flag, (std::vector<uint8_t>{0, 0, 0, 1, 1}));
    EXPECT_EQ(s2.use_delta_flag, (std::vector<uint8_t>{0, 0, 1, 1, 1}));
    // The fields after the sets are read in step.
    EXPECT_EQ(sps->sps_temporal_mvp_enabled_flag, 1);
    EXPECT_EQ(sps->strong_intra_smoothing_enabled_flag, 1);
}

TEST(ShortTermRefPicSet, SliceSetPredictedFromBeforeTheFirstSet)
{
    HEVC::NalUnitParser parser;
    SpsFields unit;
    unit.numShortTermSets = 2;
    unit.shortTermSets = [](BitWriter& w) {
        w.ue(1).ue(0).ue(0).flag(true);
        w.flag(false).ue(1).ue(0).ue(0).flag(true);
    };
    auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
    ASSERT_TRUE(sps);
    BitWriter w;
    w.flag(true).ue(5).flag(false).ue(0).flag(true);
    OwnedReader r(w);
    auto slice = std::make_shared<HEVC::Slice>(1);
    const auto set = parser.parse_st_ref_pic_set(2, 2, sps->short_term_ref_pic_set, sps, r.reader, slice);
    EXPECT_EQ(slice->failed, 1);
    EXPECT_EQ(parser.m_errorText,
              "Slice: m_spsMap[spsId]->short_term_ref_pic_set[-4] invalid index size=2; ");
    EXPECT_EQ(set.delta_idx_minus1, 5u);
    EXPECT_TRUE(set.used_by_curr_pic_flag.empty());
}

TEST(ShortTermRefPicSet, CountsAreComparedWithTheBufferLimitOneByOne)
{
    struct Case {
        uint32_t negative, positive;
        const char* message;
    };
    for (const Case& c :
         {Case{4, 4, ""},
          Case{5, 0, "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1; "},
          Case{0, 5, "ShortTermRefPicSet: num_positive_pics > sps_max_dec_pic_buffering_minus1; "}}) {
        HEVC::NalUnitParser parser;
        SpsFields unit; // limit 4
        auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
        BitWriter w;
        w.ue(c.negative).ue(c.positive);
        for (uint32_t i = 0; i < c.negative + c.positive; ++i)
            w.ue(i).flag(true);
        OwnedReader r(w);
        auto slice = std::make_shared<HEVC::Slice>(1);
        const auto set = parser.parse_st_ref_pic_set(0, 0, {}, sps, r.reader, slice);
        EXPECT_EQ(parser.m_errorText, c.message);
        EXPECT_EQ(slice->failed, c.message[0] ? 1 : 0);
        EXPECT_EQ(set.num_negative_pics, c.negative);
        EXPECT_EQ(set.delta_poc_s0_minus1.size(), c.message[0] ? 0u : c.negative);
    }
}

TEST(ShortTermRefPicSet, FailedSetMarksTheSpsWhichIsStillStored)
{
    HEVC::NalUnitParser parser;
    SpsFields unit;
    unit.id = 4;
    unit.numShortTermSets = 2;
    unit.shortTermSets = [](BitWriter& w) {
        w.ue(9).ue(0);                         // fails: 9 > 4, nothing more read for it
        w.flag(false).ue(1).ue(0).ue(0).flag(true);
    };
    auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->failed, 1);
    EXPECT_EQ(parser.m_errorText,
              "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1; ");
    EXPECT_EQ(parser.m_spsMap.at(4), sps);
    EXPECT_EQ(sps->short_term_ref_pic_set[1].num_negative_pics, 1u);
    EXPECT_EQ(sps->sps_temporal_mvp_enabled_flag, 1); // read on to the end
}

TEST(ShortTermRefPicSet, GarbageCountsCannotSizeListsBeyondTheUnit)
{
    HEVC::NalUnitParser parser;
    // A huge count of sets.
    SpsFields many;
    many.numShortTermSets = 0x7FFFFFFF;
    EXPECT_EQ(thrownText([&] { parseUnit(parser, buildSps(many)); }),
              "BitstreamReader: not enought data");
    // A set that failed its check with a huge count, then a set predicted from
    // it: NumDeltaPocs + 1 flags cannot fit.
    SpsFields chained;
    chained.maxDecPicBufferingMinus1 = 0xFFFFFFFE;
    chained.numShortTermSets = 2;
    chained.shortTermSets = [](BitWriter& w) {
        w.ue(0xFFFFFFFE).ue(0xFFFFFFFE);
        w.flag(true).flag(false).ue(0).flag(true);
    };
    EXPECT_EQ(thrownText([&] { parseUnit(parser, buildSps(chained)); }),
              "BitstreamReader: not enought data");
    EXPECT_TRUE(parser.m_spsMap.empty());
}

TEST(NumPicTotalCurr, SpsSetsCountTheirDerivedPictures)
{
    HEVC::NalUnitParser parser;
    auto sps = spsWithThreeSets(parser);
    ASSERT_TRUE(sps);
    // Set 1 is predicted: its three used pictures come from equations 7-61/7-62.
    EXPECT_EQ(HEVC::NumPicTotalCurr(sliceUsingSpsSet(0), sps), 2u);
    EXPECT_EQ(HEVC::NumPicTotalCurr(sliceUsingSpsSet(1), sps), 3u);
    EXPECT_EQ(HEVC::NumPicTotalCurr(sliceUsingSpsSet(2), sps), 2u);
    EXPECT_EQ(HEVC::NumPicTotalCurr(sliceUsingSpsSet(3), sps), 0u); // no such set
}

TEST(NumPicTotalCurr, SliceOwnSetsExplicitAndPredicted)
{
    HEVC::NalUnitParser parser;
    auto sps = spsWithThreeSets(parser);
    ASSERT_TRUE(sps);
    auto slice = std::make_shared<HEVC::Slice>(1);
    auto& own = slice->short_term_ref_pic_set;
    own.num_negative_pics = 2;
    own.delta_poc_s0_minus1 = {0, 0};
    own.used_by_curr_pic_s0_flag = {1, 1};
    own.num_positive_pics = 1;
    own.delta_poc_s1_minus1 = {0};
    own.used_by_curr_pic_s1_flag = {0};
    EXPECT_EQ(HEVC::NumPicTotalCurr(slice, sps), 2u); // the SPS sets do not count

    // Predicted from SPS set 1 (delta_idx_minus1 1) with deltaRps -1, every flag set:
    // S0 gets -1, -2, -3, -5; the S1 picture at +1 lands on 0 and drops out.
    BitWriter w;
    w.flag(true).ue(1).flag(true).ue(0);
    for (int j = 0; j < 5; ++j)
        w.flag(true);
    OwnedReader r(w);
    slice->short_term_ref_pic_set =
        parser.parse_st_ref_pic_set(3, 3, sps->short_term_ref_pic_set, sps, r.reader, slice);
    EXPECT_EQ(slice->failed, 0);
    EXPECT_EQ(slice->short_term_ref_pic_set.used_by_curr_pic_flag.size(), 5u);
    EXPECT_EQ(HEVC::NumPicTotalCurr(slice, sps), 4u);
}

TEST(NumPicTotalCurr, LongTermPicturesAndIndicesPastTheLists)
{
    HEVC::NalUnitParser parser;
    SpsFields unit;
    unit.longTermPresent = true;
    unit.longTermPics = {{1, true}, {2, false}, {3, true}};
    auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
    ASSERT_TRUE(sps);
    auto slice = std::make_shared<HEVC::Slice>(1);
    slice->num_long_term_sps = 2;
    slice->num_long_term_pics = 1;
    slice->lt_idx_sps = {0, 5, 0}; // 5 has no SPS entry: not used
    slice->used_by_curr_pic_lt_flag = {0, 0, 7};
    EXPECT_EQ(HEVC::NumPicTotalCurr(slice, sps), 2u);

    // Counts beyond what the lists hold read nothing outside them.
    slice->num_long_term_sps = 0xFFFFFFF0;
    slice->num_long_term_pics = 0xFFFFFFF0;
    EXPECT_EQ(HEVC::NumPicTotalCurr(slice, sps), 2u); // the three lt_idx_sps entries
    auto failedSet = std::make_shared<HEVC::Slice>(1);
    failedSet->short_term_ref_pic_set.num_negative_pics = 9; // failed its check: lists empty
    failedSet->short_term_ref_pic_set.num_positive_pics = 9;
    EXPECT_EQ(HEVC::NumPicTotalCurr(failedSet, sps), 0u);
    EXPECT_EQ(HEVC::NumPicTotalCurr(nullptr, sps), 0u);
}
