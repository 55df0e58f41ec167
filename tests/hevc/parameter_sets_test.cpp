// Hand-built VPS, SPS and PPS units: what x265 never sends (explicit layer
// sets, VPS timing with HRD, long-term pictures, non-uniform tiles, absent
// common HRD info) and the defaults kept for what a unit leaves out.

#include <gtest/gtest.h>

#include <stdexcept>

#include "unit_builders.h"

using namespace tarnwick_test;

namespace {

// Writes a VPS with id 3, one sub-layer, timing and two HRD sets. maxLayerId goes into six bits,
// so it must stay within 0 to 63. The two HRD sets are written whatever the arguments; the tests
// vary the layer sets and the optional POC tick count.
std::vector<uint8_t> buildVps(bool pocProportional, unsigned maxLayerId, uint32_t numLayerSetsMinus1)
{
    BitWriter w;
    w.u(4, 3).u(2, 3).u(6, 0).u(3, 0).flag(true).u(16, 0xFFFF);
    writePtl(w, 0);
    w.flag(true).ue(4).ue(2).ue(5);
    w.u(6, maxLayerId).ue(numLayerSetsMinus1);
    // Starts at 1 because set 0 is never sent. The checkerboard makes neighbouring sets differ:
    // with maxLayerId 2, set 1 is 0 1 0 and set 2 is 1 0 1, so a slip by one flag or one set
    // shows.
    for (uint32_t i = 1; i <= numLayerSetsMinus1; ++i)
        for (unsigned j = 0; j <= maxLayerId; ++j)
            w.flag((i + j) % 2 == 0);
    w.flag(true).u(32, 1001).u(32, 60000).flag(pocProportional);
    if (pocProportional)
        w.u(5, 0b00101); // ue(v) 4
    w.ue(2);             // vps_num_hrd_parameters
    w.ue(0);             // hrd_layer_set_idx[0]; cprms_present_flag[0] is inferred 1
    // NAL HRD present, VCL and sub-picture parameters absent, then bit rate scale 0, CPB size
    // scale 1 and three delay lengths of 23. With sub-picture parameters off, no du scale may be
    // written here.
    w.flag(true).flag(false).flag(false).u(4, 0).u(4, 1).u(5, 23).u(5, 23).u(5, 23);
    // A general fixed rate of 1 implies the within-cvs flag, so that flag is not in the stream and
    // the duration follows at once.
    w.flag(true).ue(0).ue(1); // fixed rate, duration, cpb_cnt_minus1 1
    // cpb_cnt_minus1 1 means two entries, each with bit rate, CPB size and cbr flag: 1000, 2000, 0
    // and 3000, 4000, 1.
    w.ue(1000).ue(2000).flag(false).ue(3000).ue(4000).flag(true);
    w.ue(1).flag(false); // second set: no common info
    // With low delay 1 no cpb_cnt_minus1 is sent, so this set ends here and the extension flag
    // comes next.
    w.flag(false).flag(false).flag(true); // within-cvs flag read as 0, then low delay 1
    w.flag(false);                  // vps_extension_flag
    w.trailingBits();
    return w.nal(32);
}

} // namespace

TEST(VideoParameterSet, LayerSetsTimingAndHrdParameters)
{
    HEVC::NalUnitParser parser;
    auto vps = parseAs<HEVC::VPS>(parser, buildVps(true, 2, 2));
    ASSERT_TRUE(vps);
    EXPECT_EQ(vps->failed, 0);
    EXPECT_EQ(vps->vps_video_parameter_set_id, 3);
    EXPECT_EQ(vps->vps_max_dec_pic_buffering_minus1, std::vector<uint32_t>{4});
    ASSERT_EQ(vps->layer_id_included_flag.size(), 3u);
    // Set 0 keeps an empty place so that index i is layer set i.
    EXPECT_TRUE(vps->layer_id_included_flag[0].empty());
    EXPECT_EQ(vps->layer_id_included_flag[1], (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_EQ(vps->layer_id_included_flag[2], (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(vps->vps_num_units_in_tick, 1001u);
    EXPECT_EQ(vps->vps_time_scale, 60000u);
    EXPECT_EQ(vps->vps_num_ticks_poc_diff_one_minus1, 4u);
    EXPECT_EQ(vps->vps_num_hrd_parameters, 2u);
    // The second set sends its own flag as 0; only the first has it inferred.
    EXPECT_EQ(vps->hrd_layer_set_idx, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(vps->cprms_present_flag, (std::vector<uint8_t>{1, 0}));
    ASSERT_EQ(vps->hrd_parameters.size(), 2u);
    const auto& first = vps->hrd_parameters[0];
    EXPECT_EQ(first.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(first.cpb_size_scale, 1);
    EXPECT_EQ(first.cpb_cnt_minus1, std::vector<uint32_t>{1});
    ASSERT_EQ(first.nal_sub_layer_hrd_parameters.size(), 1u);
    EXPECT_EQ(first.nal_sub_layer_hrd_parameters[0].bit_rate_value_minus1,
              (std::vector<uint32_t>{1000, 3000}));
    EXPECT_EQ(first.nal_sub_layer_hrd_parameters[0].cbr_flag, (std::vector<uint8_t>{0, 1}));
    EXPECT_TRUE(first.vcl_sub_layer_hrd_parameters.empty());
    // Without common info nothing says an HRD is present: no sub-layer parameters.
    const auto& second = vps->hrd_parameters[1];
    EXPECT_EQ(second.nal_hrd_parameters_present_flag, 0);
    // This set carried no delay lengths, so 23 is the value given to a length that was not sent.
    EXPECT_EQ(second.initial_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(second.low_delay_hrd_flag, std::vector<uint8_t>{1});
    EXPECT_TRUE(second.nal_sub_layer_hrd_parameters.empty());
    EXPECT_EQ(parser.m_vpsMap.at(3), vps);
}

TEST(VideoParameterSet, ShallowStopsAfterTheLayerSets)
{
    HEVC::NalUnitParser parser;
    auto vps = parseAs<HEVC::VPS>(parser, buildVps(false, 1, 1), true);
    ASSERT_TRUE(vps);
    EXPECT_EQ(vps->layer_id_included_flag.size(), 2u);
    // The unit does send this flag as 1 with a time scale of 60000. Seeing 0 for both shows that
    // reading ended before them.
    EXPECT_EQ(vps->vps_timing_info_present_flag, 0);
    EXPECT_EQ(vps->vps_time_scale, 0u);
    EXPECT_TRUE(vps->hrd_parameters.empty());
}

TEST(ProfileTierLevel, WithoutSubLayersReads96Bits)
{
    BitWriter w;
    writePtl(w, 0, 120);
    // Extra bits behind the structure, so that reading too far shows up as a count above 96
    // instead of an out-of-data error.
    w.u(8, 0xAA);
    OwnedReader r(w);
    HEVC::NalUnitParser parser;
    const auto ptl = parser.parse_profile_tier_level(0, r.reader);
    // 8 bits of profile space, tier and idc, 32 compatibility flags, 48 bits of constraint flags
    // and reserved bits, and 8 bits of level make 96.
    EXPECT_EQ(r.bitsRead(), 96u);
    EXPECT_EQ(ptl.general_profile_idc, 1);
    EXPECT_EQ(ptl.general_profile_compatibility_flag[1], 1);
    EXPECT_EQ(ptl.general_profile_compatibility_flag[3], 0);
    EXPECT_EQ(ptl.general_frame_only_constraint_flag, 1);
    EXPECT_EQ(ptl.general_level_idc, 120);
}

TEST(ProfileTierLevel, AbsentSubLayerLevelIsOne)
{
    BitWriter w;
    writePtl(w, 1);
    OwnedReader r(w);
    HEVC::NalUnitParser parser;
    const auto ptl = parser.parse_profile_tier_level(1, r.reader);
    // One sub-layer sends two presence flags. As soon as there is a sub-layer, the flags are
    // padded to eight pairs, which adds 7 x 2 = 14 bits.
    EXPECT_EQ(r.bitsRead(), 96u + 2 + 14);
    EXPECT_EQ(ptl.sub_layer_profile_present_flag, std::vector<uint8_t>{0});
    EXPECT_EQ(ptl.sub_layer_level_idc, std::vector<uint8_t>{1});
}

TEST(ProfileTierLevel, PresentSubLayerProfileAndLevel)
{
    // Two sub-layers below the top: the first with profile and level, the second with neither.
    BitWriter x;
    // General part: tier 1, profile 2, compatibility flag 2 alone, progressive and frame-only
    // flags, 44 remaining bits, level 150.
    x.u(2, 0).flag(true).u(5, 2);
    for (int j = 0; j < 32; ++j)
        x.flag(j == 2);
    x.flag(true).flag(false).flag(false).flag(true).u(32, 0).u(12, 0).u(8, 150);
    // Presence flags come in pairs, profile then level, for all sub-layers before any sub-layer
    // data. The loop below pads pairs 2 to 7.
    x.flag(true).flag(true).flag(false).flag(false);
    for (int i = 2; i < 8; ++i)
        x.u(2, 0);
    // Data of the first sub-layer only. Profile space 1 and interlaced 1 differ from the general
    // part above, so mixing up the two would be noticed.
    x.u(2, 1).flag(true).u(5, 2);
    for (int j = 0; j < 32; ++j)
        x.flag(j == 2 || j == 31);
    x.flag(false).flag(true).flag(false).flag(false).u(32, 0).u(12, 0);
    x.u(8, 90);
    OwnedReader r(x);
    HEVC::NalUnitParser parser;
    const auto ptl = parser.parse_profile_tier_level(2, r.reader);
    EXPECT_EQ(ptl.general_tier_flag, 1);
    // The second sub-layer still gets an entry in each of these lists, keeping them indexed by
    // sub-layer: zeros here, an empty compatibility list, and level 1.
    EXPECT_EQ(ptl.sub_layer_profile_space, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(ptl.sub_layer_tier_flag, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(ptl.sub_layer_profile_idc, (std::vector<uint8_t>{2, 0}));
    ASSERT_EQ(ptl.sub_layer_profile_compatibility_flag[0].size(), 32u);
    EXPECT_EQ(ptl.sub_layer_profile_compatibility_flag[0][31], 1);
    EXPECT_TRUE(ptl.sub_layer_profile_compatibility_flag[1].empty());
    EXPECT_EQ(ptl.sub_layer_interlaced_source_flag, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(ptl.sub_layer_level_idc, (std::vector<uint8_t>{90, 1}));
    // 96 general bits, 16 presence and padding bits, 88 of sub-layer profile and 8 of level: 208
    // in all.
    EXPECT_EQ(r.bitsRead(), x.bitCount());
}

TEST(SequenceParameterSet, FieldsDefaultsAndMapEntry)
{
    SpsFields unit;
    unit.id = 2;
    unit.maxSubLayersMinus1 = 2;
    // With this flag off, one triple is sent for all three sub-layers.
    unit.orderingInfoPresent = false;
    HEVC::NalUnitParser parser;
    auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->failed, 0);
    EXPECT_EQ(sps->sps_seq_parameter_set_id, 2u);
    EXPECT_EQ(sps->separate_colour_plane_flag, 0);
    EXPECT_EQ(sps->pic_width_in_luma_samples, 64u);
    EXPECT_EQ(sps->log2_max_pic_order_cnt_lsb_minus4, 4u);
    // Only the top sub-layer is sent; the lower entries stay 0.
    EXPECT_EQ(sps->sps_max_dec_pic_buffering_minus1, (std::vector<uint32_t>{0, 0, 4}));
    EXPECT_EQ(sps->sps_max_num_reorder_pics, (std::vector<uint32_t>{0, 0, 2}));
    EXPECT_EQ(sps->log2_diff_max_min_luma_coding_block_size, 3u);
    EXPECT_EQ(sps->sample_adaptive_offset_enabled_flag, 1);
    EXPECT_EQ(sps->sps_temporal_mvp_enabled_flag, 1);
    // 5 and 2 are the standard's codes for "unspecified", the same values the VUI tests below
    // expect where no signal type or colour description is sent.
    EXPECT_EQ(sps->vui_parameters.video_format, 5);
    EXPECT_EQ(sps->vui_parameters.matrix_coeffs, 2);
    EXPECT_EQ(sps->vui_parameters.hrd_parameters.dpb_output_delay_length_minus1, 23);
    EXPECT_EQ(parser.m_spsMap.at(2), sps);
}

TEST(SequenceParameterSet, LongTermPicturesOfTheSps)
{
    SpsFields unit;
    unit.log2MaxPocLsbMinus4 = 2; // 6-bit lsb
    unit.longTermPresent = true;
    // 63 fills all six bits and 0 uses none, so a wrong value width would change these entries or
    // what follows them.
    unit.longTermPics = {{5, true}, {63, false}, {0, true}};
    HEVC::NalUnitParser parser;
    auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->num_long_term_ref_pics_sps, 3u);
    EXPECT_EQ(sps->lt_ref_pic_poc_lsb_sps, (std::vector<uint32_t>{5, 63, 0}));
    EXPECT_EQ(sps->used_by_curr_pic_lt_sps_flag, (std::vector<uint8_t>{1, 0, 1}));
    // This flag comes after the long-term list, so it confirms that the list used up exactly its
    // own bits.
    EXPECT_EQ(sps->sps_temporal_mvp_enabled_flag, 1);
}

TEST(SequenceParameterSet, LongTermLsbWidthAbove32IsTheReadersCountErrorWhateverTheCount)
{
    // log2_max_pic_order_cnt_lsb_minus4 29: 33-bit lsb values. With one
    // picture or with more than the unit could hold, the first entry's width
    // is what fails; nothing is stored.
    for (uint32_t count : {1u, 0xFFFFFFFEu}) {
        BitWriter w;
        w.u(4, 0).u(3, 0).flag(true);
        writePtl(w, 0);
        // The 29 is log2_max_pic_order_cnt_lsb_minus4, giving a width of 29 + 4 = 33. The values
        // around it are ordinary, so parsing gets as far as the long-term list.
        w.ue(0).ue(1).ue(64).ue(64).flag(false).ue(0).ue(0).ue(29).flag(true).ue(4).ue(2).ue(5);
        w.ue(0).ue(3).ue(0).ue(3).ue(1).ue(1).flag(false).flag(false).flag(true).flag(false);
        // The 64 zero bits are more than one 33-bit value needs. The failure for count 1 can then
        // only come from the width, not from missing data.
        w.ue(0).flag(true).ue(count).u(32, 0).u(32, 0);
        w.trailingBits();
        HEVC::NalUnitParser parser;
        try {
            parseUnit(parser, w.nal(33));
            // Reached only when parsing returns. A std::runtime_error, the reader's out-of-data
            // error, is not caught below and would fail the test too, so the kind of error matters
            // as well as its text.
            ADD_FAILURE() << count << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "BitstreamReader num=33") << count;
        }
        EXPECT_TRUE(parser.m_spsMap.empty()) << count;
    }
}

TEST(SequenceParameterSet, ShallowStopsAfterScalingListEnabledFlag)
{
    SpsFields unit;
    unit.scalingListEnabled = true;
    unit.numShortTermSets = 1;
    // A set that would fail its count check, were it read.
    unit.shortTermSets = [](BitWriter& w) { w.ue(9).ue(0); };
    HEVC::NalUnitParser parser;
    auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit), true);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->failed, 0);
    // The last field that shallow mode reads; the fields checked below come later in the unit and
    // keep their defaults.
    EXPECT_EQ(sps->scaling_list_enabled_flag, 1);
    EXPECT_EQ(sps->sps_scaling_list_data_present_flag, 0);
    EXPECT_EQ(sps->sample_adaptive_offset_enabled_flag, 0);
    EXPECT_EQ(sps->num_short_term_ref_pic_sets, 0u);
    EXPECT_TRUE(sps->short_term_ref_pic_set.empty());
    EXPECT_EQ(parser.m_errorText, "");
}

TEST(SequenceParameterSet, FourFourFourReadsTheSeparatePlaneFlag)
{
    SpsFields unit;
    // Only format 3 carries the extra flag before the width. If its 0 bit were left unread, it
    // would join the leading zeros of the width's code, and the width would no longer come out as
    // 64.
    unit.chromaFormatIdc = 3;
    HEVC::NalUnitParser parser;
    auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->chroma_format_idc, 3u);
    EXPECT_EQ(sps->separate_colour_plane_flag, 0);
    EXPECT_EQ(sps->pic_width_in_luma_samples, 64u);
}

namespace {

// Every matrix predicted (pred_mode_flag 0) with delta = matrix index % 2.
void writePredictedScalingLists(BitWriter& w)
{
    // Three sizes with six matrices and the 32x32 size with two make 20. A delta is ue(v), so the
    // alternating 0 and 1 take one and three bits, 60 bits in all with the flags.
    for (int sizeId = 0; sizeId < 4; ++sizeId)
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m)
            w.flag(false).ue(m % 2);
}

// Every matrix explicit: DC for 16x16 and 32x32, then coefNum deltas.
void writeExplicitScalingLists(BitWriter& w)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId)
        for (int m = 0; m < (sizeId == 3 ? 2 : 6); ++m) {
            w.flag(true);
            // Each matrix gets its own DC value: size 2 gives 12 to 17 and size 3 gives 22 and 23.
            // An entry stored under the wrong matrix is then visible.
            if (sizeId > 1)
                w.se(sizeId * 10 + m - 8);
            // 4x4 matrices have 16 coefficients; the larger sizes send 64, however big the block.
            const int coefNum = sizeId == 0 ? 16 : 64;
            // The deltas repeat -2, -1, 0, 1, 2, covering both signs and zero of the signed code.
            for (int i = 0; i < coefNum; ++i)
                w.se((i % 5) - 2);
        }
}

} // namespace

TEST(ScalingListData, AllPredictedReads20FlagsAnd20Deltas)
{
    BitWriter w;
    writePredictedScalingLists(w);
    OwnedReader r(w);
    HEVC::NalUnitParser parser;
    const auto lists = parser.parse_scaling_list_data(r.reader);
    EXPECT_EQ(r.bitsRead(), w.bitCount());
    ASSERT_EQ(lists.scaling_list_pred_mode_flag.size(), 4u);
    EXPECT_EQ(lists.scaling_list_pred_mode_flag[3].size(), 2u);
    EXPECT_EQ(lists.scaling_list_pred_matrix_id_delta[2], (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(lists.scaling_list_pred_matrix_id_delta[3], (std::vector<uint32_t>{0, 1}));
    // A predicted matrix sends no coefficients, so its list stays empty instead of being filled
    // with zeros.
    for (const auto& size : lists.scaling_list_delta_coef)
        for (const auto& matrix : size)
            EXPECT_TRUE(matrix.empty());
}

TEST(ScalingListData, ExplicitListsInSpsAndPps)
{
    SpsFields unit;
    unit.scalingListEnabled = true;
    unit.scalingList = [](BitWriter& w) {
        // The SPS callback writes the data-present flag itself, before the lists. The PPS callback
        // further down writes the lists alone.
        w.flag(true);
        writeExplicitScalingLists(w);
    };
    HEVC::NalUnitParser parser;
    auto sps = parseAs<HEVC::SPS>(parser, buildSps(unit));
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->sps_scaling_list_data_present_flag, 1);
    const auto& lists = sps->scaling_list_data;
    EXPECT_EQ(lists.scaling_list_delta_coef[0][5].size(), 16u);
    EXPECT_EQ(lists.scaling_list_delta_coef[1][0].size(), 64u);
    EXPECT_EQ(lists.scaling_list_delta_coef[3][1].size(), 64u);
    EXPECT_EQ(lists.scaling_list_delta_coef[2][4][0], -2);
    EXPECT_EQ(lists.scaling_list_delta_coef[2][4][4], 2);
    // Only the two larger sizes have DC values, so this list is indexed by sizeId - 2: entry 0 is
    // 16x16, entry 1 is 32x32.
    EXPECT_EQ(lists.scaling_list_dc_coef_minus8[0], (std::vector<int32_t>{12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(lists.scaling_list_dc_coef_minus8[1], (std::vector<int32_t>{22, 23}));
    // What follows the lists is read in step.
    EXPECT_EQ(sps->sample_adaptive_offset_enabled_flag, 1);
    EXPECT_EQ(sps->sps_temporal_mvp_enabled_flag, 1);

    PpsFields pps;
    pps.scalingList = writePredictedScalingLists;
    auto p = parseAs<HEVC::PPS>(parser, buildPps(pps));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pps_scaling_list_data_present_flag, 1);
    EXPECT_EQ(p->scaling_list_data.scaling_list_pred_matrix_id_delta[0][1], 1u);
    EXPECT_EQ(p->pps_extension_flag, 0);
}

TEST(PictureParameterSet, WithoutTilesAndWithDisabledDeblocking)
{
    PpsFields unit;
    unit.id = 7;
    unit.initQpMinus26 = -4;
    unit.deblockingControl = true;
    unit.deblockingDisabled = true;
    HEVC::NalUnitParser parser;
    auto pps = parseAs<HEVC::PPS>(parser, buildPps(unit));
    ASSERT_TRUE(pps);
    EXPECT_EQ(pps->pps_pic_parameter_set_id, 7u);
    EXPECT_EQ(pps->init_qp_minus26, -4);
    EXPECT_EQ(pps->diff_cu_qp_delta_depth, 1u);
    // With tiles off, neither this flag nor the next is sent; both are inferred as 1, not 0.
    EXPECT_EQ(pps->uniform_spacing_flag, 1);
    EXPECT_EQ(pps->loop_filter_across_tiles_enabled_flag, 1);
    EXPECT_EQ(pps->pps_deblocking_filter_disabled_flag, 1);
    // A disabled filter sends no offsets, so both stay 0.
    EXPECT_EQ(pps->pps_beta_offset_div2, 0);
    EXPECT_EQ(pps->pps_tc_offset_div2, 0);
    EXPECT_EQ(parser.m_ppsMap.at(7), pps);
}

TEST(PictureParameterSet, NonUniformTilesAndDeblockingOffsets)
{
    PpsFields unit;
    unit.tiles = true;
    unit.tileColumnsMinus1 = 2;
    unit.tileRowsMinus1 = 1;
    unit.uniformSpacing = false;
    // Three columns need only two widths and two rows one height, because the last of each takes
    // what remains of the picture.
    unit.columnWidths = {3, 4};
    unit.rowHeights = {5};
    unit.deblockingControl = true;
    unit.deblockingOverride = true;
    unit.betaOffsetDiv2 = -3;
    unit.tcOffsetDiv2 = 6;
    unit.listsModification = true;
    HEVC::NalUnitParser parser;
    auto pps = parseAs<HEVC::PPS>(parser, buildPps(unit));
    ASSERT_TRUE(pps);
    EXPECT_EQ(pps->num_tile_columns_minus1, 2u);
    EXPECT_EQ(pps->num_tile_rows_minus1, 1u);
    EXPECT_EQ(pps->uniform_spacing_flag, 0);
    EXPECT_EQ(pps->column_width_minus1, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(pps->row_height_minus1, std::vector<uint32_t>{5});
    // Read from the unit here: a default left in place would be 1, as in the test without tiles.
    EXPECT_EQ(pps->loop_filter_across_tiles_enabled_flag, 0);
    EXPECT_EQ(pps->deblocking_filter_override_enabled_flag, 1);
    EXPECT_EQ(pps->pps_beta_offset_div2, -3);
    EXPECT_EQ(pps->pps_tc_offset_div2, 6);
    EXPECT_EQ(pps->lists_modification_present_flag, 1);
}

TEST(VuiParameters, AbsentSignalTypeKeepsItsDefaults)
{
    BitWriter w;
    // Only aspect ratio code 255 is followed by an explicit width and height, here 4 and 3.
    w.flag(true).u(8, 255).u(16, 4).u(16, 3); // EXTENDED_SAR
    w.flag(true).flag(true);                  // overscan
    w.flag(false);                            // no video signal type
    w.flag(true).ue(1).ue(2);                 // chroma location
    w.flag(false).flag(false).flag(true);
    // Four different offsets, so that two read in the wrong order would be caught.
    w.flag(true).ue(8).ue(9).ue(10).ue(11); // default display window
    w.flag(false);                          // no timing
    // Bitstream restriction present: three flags, then minimum segmentation 0, the two size
    // denominators 3 and 4, and the motion vector lengths 12 and 13.
    w.flag(true).flag(true).flag(false).flag(true).ue(0).ue(3).ue(4).ue(12).ue(13);
    OwnedReader r(w);
    HEVC::NalUnitParser parser;
    const auto vui = parser.parse_vui_parameters(0, r.reader);
    EXPECT_EQ(r.bitsRead(), w.bitCount());
    EXPECT_EQ(vui.sar_width, 4);
    EXPECT_EQ(vui.sar_height, 3);
    EXPECT_EQ(vui.overscan_appropriate_flag, 1);
    // The signal type flag was 0, so these four are not in the stream and must read as
    // unspecified, not as 0.
    EXPECT_EQ(vui.video_format, 5);
    EXPECT_EQ(vui.colour_primaries, 2);
    EXPECT_EQ(vui.transfer_characteristics, 2);
    EXPECT_EQ(vui.matrix_coeffs, 2);
    EXPECT_EQ(vui.chroma_sample_loc_type_bottom_field, 2u);
    EXPECT_EQ(vui.frame_field_info_present_flag, 1);
    EXPECT_EQ(vui.def_disp_win_bottom_offset, 11u);
    EXPECT_EQ(vui.max_bytes_per_pic_denom, 3u);
    EXPECT_EQ(vui.max_bits_per_min_cu_denom, 4u);
    EXPECT_EQ(vui.log2_max_mv_length_vertical, 13u);
}

TEST(VuiParameters, SignalTypeWithoutColourDescription)
{
    BitWriter w;
    w.flag(false).flag(false);
    w.flag(true).u(3, 1).flag(true).flag(false); // video_format 1, full range, no colours
    // Five absent parts in a row: chroma location, neutral chroma, field sequence, frame field
    // info and default display window.
    w.flag(false).flag(false).flag(false).flag(false).flag(false);
    w.flag(true).u(32, 1).u(32, 50).flag(false).flag(false); // timing, no HRD
    w.flag(false);
    OwnedReader r(w);
    HEVC::NalUnitParser parser;
    const auto vui = parser.parse_vui_parameters(0, r.reader);
    EXPECT_EQ(r.bitsRead(), w.bitCount());
    EXPECT_EQ(vui.video_format, 1);
    EXPECT_EQ(vui.video_full_range_flag, 1);
    EXPECT_EQ(vui.colour_primaries, 2);
    EXPECT_EQ(vui.vui_time_scale, 50u);
    // Without the bitstream restriction part these limits take the standard's inferred values, 2
    // and 15, instead of 0.
    EXPECT_EQ(vui.max_bytes_per_pic_denom, 2u);
    EXPECT_EQ(vui.log2_max_mv_length_horizontal, 15u);
}

TEST(HrdParameters, SubPictureParametersAndBothHrds)
{
    BitWriter w;
    w.flag(true).flag(true).flag(true);        // nal, vcl, sub-pic
    w.u(8, 100).u(5, 7).flag(true).u(5, 9);     // sub-pic timing
    // Bit rate scale 2, CPB size scale 3, then the du scale 4, which is in the stream only because
    // sub-picture parameters are on; the three delay lengths follow.
    w.u(4, 2).u(4, 3).u(4, 4).u(5, 10).u(5, 11).u(5, 12);
    for (int i = 0; i < 2; ++i) { // two sub-layers
        // All three flags 0, then cpb_cnt_minus1 0, so each HRD below has one entry.
        w.flag(false).flag(false).flag(false).ue(0);
        // For each sub-layer the NAL values come first, then the VCL ones. Sub-picture parameters
        // add two du values, 30 and 40, before the cbr flag, which is 1 only for VCL. The bit rate
        // 10 + i tells the sub-layers apart, so index 1 must hold 11.
        for (int hrd = 0; hrd < 2; ++hrd)
            w.ue(10 + i).ue(20).ue(30).ue(40).flag(hrd == 1);
    }
    OwnedReader r(w);
    HEVC::NalUnitParser parser;
    const auto hrd = parser.parse_hrd_parameters(true, 1, r.reader);
    EXPECT_EQ(r.bitsRead(), w.bitCount());
    EXPECT_EQ(hrd.tick_divisor_minus2, 100);
    EXPECT_EQ(hrd.sub_pic_cpb_params_in_pic_timing_sei_flag, 1);
    EXPECT_EQ(hrd.cpb_size_du_scale, 4);
    EXPECT_EQ(hrd.dpb_output_delay_length_minus1, 12);
    ASSERT_EQ(hrd.vcl_sub_layer_hrd_parameters.size(), 2u);
    EXPECT_EQ(hrd.nal_sub_layer_hrd_parameters[1].bit_rate_value_minus1, std::vector<uint32_t>{11});
    EXPECT_EQ(hrd.vcl_sub_layer_hrd_parameters[0].cpb_size_du_value_minus1, std::vector<uint32_t>{30});
    EXPECT_EQ(hrd.vcl_sub_layer_hrd_parameters[0].cbr_flag, std::vector<uint8_t>{1});
    EXPECT_EQ(hrd.fixed_pic_rate_within_cvs_flag, (std::vector<uint8_t>{0, 0}));
}

TEST(HrdParameters, WithoutCommonInfoReadsOnlyTheSubLayerTimings)
{
    BitWriter w;
    // The 1 also means that no low delay flag is sent, so cpb_cnt_minus1 follows the duration
    // directly: 1 + 5 + 3 = 9 bits in all.
    w.flag(true).ue(5); // general fixed rate: within-cvs inferred 1, duration
    w.ue(2);            // cpb_cnt_minus1
    OwnedReader r(w);
    HEVC::NalUnitParser parser;
    const auto hrd = parser.parse_hrd_parameters(false, 0, r.reader);
    EXPECT_EQ(r.bitsRead(), w.bitCount());
    EXPECT_EQ(hrd.nal_hrd_parameters_present_flag, 0);
    EXPECT_EQ(hrd.vcl_hrd_parameters_present_flag, 0);
    EXPECT_EQ(hrd.au_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(hrd.fixed_pic_rate_within_cvs_flag, std::vector<uint8_t>{1});
    EXPECT_EQ(hrd.elemental_duration_in_tc_minus1, std::vector<uint32_t>{5});
    EXPECT_EQ(hrd.cpb_cnt_minus1, std::vector<uint32_t>{2});
    // The CPB count was read as 2, yet with neither NAL nor VCL marked present there are no
    // entries to read for it.
    EXPECT_TRUE(hrd.nal_sub_layer_hrd_parameters.empty());
}
