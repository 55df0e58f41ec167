// pred_weight_table and ref_pic_lists_modification, read against the
// parameter sets in the parser's maps.

#include <gtest/gtest.h>

#include "unit_builders.h"

using namespace tarnwick_test;

namespace {

// Tests hand-written bits against the two slice header readers that depend on stored parameter
// sets. The fixture parses an SPS and then a PPS so that the parser's maps hold them, and builds
// slices directly in memory with only the fields the readers consult. Each test writes bits, calls
// a reader and compares the result, and several then read an extra ue code, which comes out right
// only if the reader stopped on the exact bit. The last test instead parses a whole slice unit.
struct Fixture {
    explicit Fixture(uint32_t chromaFormatIdc = 1)
    {
        SpsFields unit;
        unit.chromaFormatIdc = chromaFormatIdc;
        sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
        parseUnit(parser, buildPps(PpsFields{}));
    }
    std::shared_ptr<HEVC::Slice> slice(uint32_t sliceType, uint32_t l0Minus1, uint32_t l1Minus1)
    {
        auto s = std::make_shared<HEVC::Slice>(1);
        s->slice_type = sliceType;
        s->num_ref_idx_l0_active_minus1 = l0Minus1;
        s->num_ref_idx_l1_active_minus1 = l1Minus1;
        return s;
    }
    HEVC::NalUnitParser parser;
    std::shared_ptr<HEVC::SPS> sps;
};

// A slice's own explicit set with n used negative pictures.
void useNegativePictures(HEVC::Slice& slice, uint32_t n)
{
    // The count and both lists are set by hand, so they must agree. Zero in every delta means
    // steps of one: n = 3 gives pictures at -1, -2 and -3, all used, so NumPicTotalCurr is n.
    slice.short_term_ref_pic_set.num_negative_pics = n;
    slice.short_term_ref_pic_set.delta_poc_s0_minus1.assign(n, 0);
    slice.short_term_ref_pic_set.used_by_curr_pic_s0_flag.assign(n, 1);
}

} // namespace

TEST(PredWeightTable, PSliceReadsListZeroWithChroma)
{
    Fixture f;
    BitWriter w;
    w.ue(6).se(-1);
    // The flags of all entries come before any weight: luma for entries 0 and 1, then chroma for
    // both.
    w.flag(true).flag(false);  // luma flags
    w.flag(false).flag(true);  // chroma flags
    w.se(3).se(-2);            // entry 0 luma
    // Cb takes weight 1 and offset -1, Cr weight 2 and offset 0, which the result holds as weights
    // {1, 2} and offsets {-1, 0}.
    w.se(1).se(-1).se(2).se(0); // entry 1 chroma, weight and offset alternating
    w.ue(7);                   // what follows
    OwnedReader r(w);
    // List 1 is given a count of four although this is a P slice, so its empty result must come
    // from the slice type, not from a zero count.
    const auto t = f.parser.parse_pred_weight_table(r.reader, f.slice(1, 1, 3));
    EXPECT_EQ(t.luma_log2_weight_denom, 6u);
    EXPECT_EQ(t.delta_chroma_log2_weight_denom, -1);
    EXPECT_EQ(t.luma_weight_l0_flag, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(t.chroma_weight_l0_flag, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(t.delta_luma_weight_l0, (std::vector<int32_t>{3, 0}));
    EXPECT_EQ(t.luma_offset_l0, (std::vector<int32_t>{-2, 0}));
    EXPECT_EQ(t.delta_chroma_weight_l0[1], (std::array<int32_t, 2>{1, 2}));
    EXPECT_EQ(t.delta_chroma_offset_l0[1], (std::array<int32_t, 2>{-1, 0}));
    EXPECT_EQ(t.delta_chroma_weight_l0[0], (std::array<int32_t, 2>{0, 0}));
    EXPECT_TRUE(t.luma_weight_l1_flag.empty()); // P: no list 1
    EXPECT_EQ(r.reader.readUe(), 7u);
}

TEST(PredWeightTable, BSliceReadsBothListsAndMonochromeHasNoChroma)
{
    Fixture f(0);
    BitWriter w;
    w.ue(2);                         // no chroma denominator in 4:0:0
    w.flag(true).se(4).se(5);        // list 0: one entry
    w.flag(true).flag(false).se(-6).se(7); // list 1: two entries
    w.ue(3);
    OwnedReader r(w);
    const auto t = f.parser.parse_pred_weight_table(r.reader, f.slice(0, 0, 1));
    EXPECT_EQ(t.delta_chroma_log2_weight_denom, 0);
    // The chroma flags still get one zero per entry, though none is in the bits.
    EXPECT_EQ(t.chroma_weight_l0_flag, std::vector<uint8_t>{0});
    EXPECT_EQ(t.delta_luma_weight_l0, std::vector<int32_t>{4});
    EXPECT_EQ(t.luma_weight_l1_flag, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(t.delta_luma_weight_l1, (std::vector<int32_t>{-6, 0}));
    EXPECT_EQ(t.luma_offset_l1, (std::vector<int32_t>{7, 0}));
    EXPECT_EQ(r.reader.readUe(), 3u);
}

TEST(PredWeightTable, MissingParameterSetsReadNothing)
{
    Fixture f;
    BitWriter w;
    w.ue(5);
    OwnedReader r(w);
    auto slice = f.slice(1, 0, 0);
    // The fixture stores only PPS 0, so the lookup of 9 fails; the table stays empty and the 5 is
    // still there to read.
    slice->slice_pic_parameter_set_id = 9;
    const auto t = f.parser.parse_pred_weight_table(r.reader, slice);
    EXPECT_TRUE(t.luma_weight_l0_flag.empty());
    EXPECT_EQ(r.reader.readUe(), 5u);
}

TEST(PredWeightTable, GarbageDefaultListSizeIsRefused)
{
    Fixture f;
    BitWriter w;
    w.ue(1).se(0).u(16, 0xFFFF);
    OwnedReader r(w);
    // Adding one to 0xFFFFFFFF in 32 bits wraps to 0, which would pass for an empty list, so an
    // exception is required here.
    EXPECT_THROW(f.parser.parse_pred_weight_table(r.reader, f.slice(1, 0xFFFFFFFF, 0)),
                 std::runtime_error);
}

TEST(RefPicListsModification, EntryWidthFollowsNumPicTotalCurr)
{
    struct Case {
        uint32_t pictures, bits;
    };
    // The width is Ceil(Log2(pictures)); 3 and 4 share two bits, while 5 needs a third.
    for (const Case& c : {Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 3}}) {
        Fixture f;
        auto slice = f.slice(1, 1, 0);
        useNegativePictures(*slice, c.pictures);
        BitWriter w;
        // The second entry is the highest valid index, such as 4, binary 100, for five pictures. A
        // wrong width would also shift the 9 that follows.
        w.flag(true).u(c.bits, 1).u(c.bits, c.pictures - 1).ue(9);
        OwnedReader r(w);
        const auto m = f.parser.parse_ref_pic_lists_modification(r.reader, slice);
        EXPECT_EQ(m.ref_pic_list_modification_flag_l0, 1);
        EXPECT_EQ(m.list_entry_l0, (std::vector<uint32_t>{1, c.pictures - 1})) << c.pictures;
        EXPECT_TRUE(m.list_entry_l1.empty()); // P slice
        EXPECT_EQ(r.reader.readUe(), 9u);
    }
}

TEST(RefPicListsModification, BSliceReadsListOne)
{
    Fixture f;
    auto slice = f.slice(0, 0, 2);
    useNegativePictures(*slice, 2);
    BitWriter w;
    // List 0 sends only its cleared flag. List 1 sends three one-bit entries for two pictures, so
    // an index may repeat.
    w.flag(false).flag(true).u(1, 1).u(1, 0).u(1, 1);
    OwnedReader r(w);
    const auto m = f.parser.parse_ref_pic_lists_modification(r.reader, slice);
    EXPECT_EQ(m.ref_pic_list_modification_flag_l0, 0);
    EXPECT_TRUE(m.list_entry_l0.empty());
    EXPECT_EQ(m.list_entry_l1, (std::vector<uint32_t>{1, 0, 1}));
}

// A whole P slice that takes its reference picture set from a predicted SPS
// set: the list modification is only read right when NumPicTotalCurr counts
// the derived pictures (3, so 2-bit entries).
TEST(RefPicListsModification, SliceWithPredictedSpsSetReadsItsModification)
{
    HEVC::NalUnitParser parser;
    SpsFields unit;
    unit.numShortTermSets = 3;
    unit.shortTermSets = [](BitWriter& w) {
        w.ue(2).ue(1).ue(0).flag(true).ue(1).flag(false).ue(1).flag(true);
        // Set 1 shifts set 0 (-1 used, -3 unused, +2 used) by -1, giving -2 used, -4 unused and +1
        // used; the last flag adds -1 itself as used. That makes three used pictures.
        w.flag(true).flag(true).ue(0).flag(true).flag(false).flag(true).flag(true).flag(true);
        w.flag(true).flag(false).ue(1);
        w.flag(false).flag(false).flag(false).flag(false).flag(false).flag(true).flag(true).flag(true);
    };
    ASSERT_TRUE(parseAs<HEVC::SPS>(parser, buildSps(unit)));
    PpsFields pps;
    pps.listsModification = true;
    ASSERT_TRUE(parseAs<HEVC::PPS>(parser, buildPps(pps)));

    BitWriter w;
    w.flag(true).ue(0).ue(1); // first slice, PPS 0, P
    w.u(8, 5);                // slice_pic_order_cnt_lsb
    // Three SPS sets need a two-bit index.
    w.flag(true).u(2, 1);     // SPS set 1
    w.flag(false);            // slice_temporal_mvp_enabled_flag
    w.flag(false).flag(false); // SAO
    w.flag(true).ue(2);       // three active references
    w.flag(true).u(2, 2).u(2, 0).u(2, 1);
    w.ue(2).se(0);            // five_minus_max_num_merge_cand, slice_qp_delta
    w.flag(true);             // slice_loop_filter_across_slices_enabled_flag
    w.trailingBits();
    const auto nal = w.nal(1);
    auto slice = parseAs<HEVC::Slice>(parser, nal);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->failed, 0) << parser.m_errorText;
    EXPECT_EQ(HEVC::NumPicTotalCurr(slice, parser.m_spsMap.at(0)), 3u);
    EXPECT_EQ(slice->ref_pic_lists_modification.list_entry_l0, (std::vector<uint32_t>{2, 0, 1}));
    // These later fields match only if the three two-bit entries before them were read at the
    // right width.
    EXPECT_EQ(slice->five_minus_max_num_merge_cand, 2u);
    EXPECT_EQ(slice->slice_loop_filter_across_slices_enabled_flag, 1u);
}
