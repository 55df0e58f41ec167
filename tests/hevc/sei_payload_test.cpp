// Each SEI payload reader on payloads built bit by bit: widths, conditions,
// the parameter sets the HRD and hash payloads follow, and counts that the
// unit cannot hold.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"
#include "tests/hevc/bit_writer.h"

namespace {

using tarnwick_test::BitWriter;

// Base of the payload tests. A test writes a payload bit by bit, names the parser's member
// function for it, and checks the fields of the payload object that comes back. Googletest builds
// a new fixture for each test, so parameter sets put into the parser do not leak into the next
// one.
class SeiPayloadTest : public ::testing::Test {
protected:
    // Runs a payload reader over the bits written so far (padded to a byte).
    template <typename Payload, typename Reader>
    std::shared_ptr<Payload> read(BitWriter w, Reader reader)
    {
        // The writer is passed by value, so padding it here leaves the caller's copy unpadded.
        w.alignZero();
        // Kept in a member because the reader works from a pointer to these bytes. An exception
        // from the payload reader is not caught here and fails the test.
        m_bytes = w.ebsp();
        auto payload = std::make_shared<Payload>();
        (parser.*reader)(payload, HEVC::BitstreamReader(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        return payload;
    }

    // For tests that need just the error text; the payload object is dropped. Use readInto where
    // the state left behind after the error matters.
    template <typename Payload, typename Reader>
    std::string readError(BitWriter w, Reader reader)
    {
        return readInto(std::make_shared<Payload>(), std::move(w), reader);
    }

    // The error text of a payload reader run on a payload object the test keeps.
    template <typename Payload, typename Reader>
    std::string readInto(std::shared_ptr<Payload> payload, BitWriter w, Reader reader)
    {
        w.alignZero();
        m_bytes = w.ebsp();
        // The payload belongs to the caller, so whatever the reader had filled in before throwing
        // can still be inspected.
        try {
            (parser.*reader)(payload, HEVC::BitstreamReader(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        } catch (const std::exception& e) {
            return e.what();
        }
        // A reader that unexpectedly succeeds yields this text, which then shows up in the failed
        // comparison.
        return "no error";
    }

    // Tests fill its parameter set maps directly, without parsing parameter set units first.
    HEVC::NalUnitParser parser;
    std::vector<uint8_t> m_bytes;
};

using P = HEVC::NalUnitParser;

TEST_F(SeiPayloadTest, RecoveryPoint)
{
    BitWriter w;
    // A negative count checks the signed coding. In HEVC's signed Exp-Golomb code -7 maps to code
    // number 14, which takes seven bits, so the two flags that follow straddle a byte boundary.
    w.se(-7).flag(0).flag(1);
    auto p = read<HEVC::RecoveryPoint>(w, &P::parse_recovery_point);
    EXPECT_EQ(p->recovery_poc_cnt, -7);
    EXPECT_EQ(p->exact_match_flag, 0);
    EXPECT_EQ(p->broken_link_flag, 1);
}

TEST_F(SeiPayloadTest, SceneInfoReadsTheSecondSceneForTransitionsAboveThree)
{
    BitWriter w;
    // Transition type 4 is above 3, so the value after it, 13, is the second scene's id.
    w.flag(1).flag(1).ue(12).ue(4).ue(13);
    auto p = read<HEVC::SceneInfo>(w, &P::parse_scene_info);
    EXPECT_EQ(p->prev_scene_id_valid_flag, 1);
    EXPECT_EQ(p->scene_id, 12u);
    EXPECT_EQ(p->scene_transition_type, 4u);
    EXPECT_EQ(p->second_scene_id, 13u);

    BitWriter three;
    // Type 3 is the last one without a second scene. The 9 is in the payload but must stay unread,
    // leaving second_scene_id at 0.
    three.flag(1).flag(0).ue(1).ue(3).ue(9);
    EXPECT_EQ(read<HEVC::SceneInfo>(three, &P::parse_scene_info)->second_scene_id, 0u);
    BitWriter absent;
    // The leading 0 says that no scene information follows. The 1 and the 5 behind it are bait:
    // reading on would set the valid flag and the scene id.
    absent.flag(0).flag(1).ue(5);
    auto none = read<HEVC::SceneInfo>(absent, &P::parse_scene_info);
    EXPECT_EQ(none->prev_scene_id_valid_flag, 0);
    EXPECT_EQ(none->scene_id, 0u);
}

TEST_F(SeiPayloadTest, SnapshotAndProgressiveRefinement)
{
    EXPECT_EQ(read<HEVC::FullFrameSnapshot>(BitWriter().ue(77), &P::parse_picture_snapshot)->snapshot_id, 77u);
    // The start payload carries an id and an order count delta; the end payload below carries the
    // id alone.
    auto start = read<HEVC::ProgressiveRefinementSegmentStart>(
        BitWriter().ue(3).ue(40), &P::parse_progressive_refinement_segment_start);
    EXPECT_EQ(start->progressive_refinement_id, 3u);
    EXPECT_EQ(start->pic_order_cnt_delta, 40u);
    EXPECT_EQ(read<HEVC::ProgressiveRefinementSegmentEnd>(BitWriter().ue(3),
                                                          &P::parse_progressive_refinement_segment_end)
                  ->progressive_refinement_id,
              3u);
}

TEST_F(SeiPayloadTest, FramePackingReadsGridPositionsUnlessQuincunxOrTemporal)
{
    BitWriter w;
    // Id 2, not cancelled, arrangement type 3 in seven bits, no quincunx sampling, interpretation
    // 1 in six bits. This combination makes the grid positions present.
    w.ue(2).flag(0).u(7, 3).flag(0).u(6, 1);
    // The six flags alternate, so a reader that is off by one flag would see zeros where the three
    // checks below expect ones.
    w.flag(1).flag(0).flag(1).flag(0).flag(1).flag(0);
    // The grid positions run x then y for frame 0, then the same for frame 1. With the values 1 to
    // 4, frame0 x is 1 and frame1 y is 4.
    w.u(4, 1).u(4, 2).u(4, 3).u(4, 4).u(8, 0xA5).flag(1).flag(1);
    auto p = read<HEVC::FramePacking>(w, &P::parse_frame_packing_arrangement);
    EXPECT_EQ(p->frame_packing_arrangement_id, 2u);
    EXPECT_EQ(p->frame_packing_arrangement_type, 3);
    EXPECT_EQ(p->content_interpretation_type, 1);
    EXPECT_EQ(p->spatial_flipping_flag, 1);
    EXPECT_EQ(p->field_views_flag, 1);
    EXPECT_EQ(p->frame0_self_contained_flag, 1);
    EXPECT_EQ(p->frame0_grid_position_x, 1);
    EXPECT_EQ(p->frame1_grid_position_y, 4);
    EXPECT_EQ(p->frame_packing_arrangement_reserved_byte, 0xA5);
    EXPECT_EQ(p->frame_packing_arrangement_persistence_flag, 1);
    EXPECT_EQ(p->upsampled_aspect_ratio_flag, 1);

    BitWriter temporal;
    // Type 5 is temporal interleaving, so the reserved byte 0x3C follows the six flags directly. A
    // reader that took four grid positions here would swallow 16 bits and miss it.
    temporal.ue(0).flag(0).u(7, 5).flag(0).u(6, 0).u(6, 0).u(8, 0x3C).flag(0).flag(1);
    auto t = read<HEVC::FramePacking>(temporal, &P::parse_frame_packing_arrangement);
    EXPECT_EQ(t->frame0_grid_position_x, 0);
    EXPECT_EQ(t->frame_packing_arrangement_reserved_byte, 0x3C);
    EXPECT_EQ(t->upsampled_aspect_ratio_flag, 1);

    BitWriter cancelled;
    // With the cancel flag set, the fields up to the persistence flag are absent, but
    // upsampled_aspect_ratio_flag is still read, which is why it must come out as 1.
    cancelled.ue(1).flag(1).flag(1);
    auto c = read<HEVC::FramePacking>(cancelled, &P::parse_frame_packing_arrangement);
    EXPECT_EQ(c->frame_packing_arrangement_type, 0);
    EXPECT_EQ(c->upsampled_aspect_ratio_flag, 1);
}

TEST_F(SeiPayloadTest, DisplayOrientationAndSegmentedRectPacking)
{
    // The rotation is a fraction of a full turn in 16 bits: 0x4000 of 0x10000 is a quarter turn.
    // Vertical flip, between the horizontal one and the rotation, is 0.
    auto d = read<HEVC::DisplayOrientation>(BitWriter().flag(0).flag(1).flag(0).u(16, 0x4000).flag(1),
                                            &P::parse_display_orientation);
    EXPECT_EQ(d->hor_flip, 1);
    EXPECT_EQ(d->anticlockwise_rotation, 0x4000);
    EXPECT_EQ(d->display_orientation_persistence_flag, 1);
    // The second 1 stands where hor_flip would be; after a cancel flag it must not be read.
    EXPECT_EQ(read<HEVC::DisplayOrientation>(BitWriter().flag(1).flag(1), &P::parse_display_orientation)->hor_flip,
              0);

    // Not cancelled, then a two-bit interpretation type and the persistence flag.
    auto s = read<HEVC::SegmRectFramePacking>(BitWriter().flag(0).u(2, 2).flag(1),
                                              &P::parse_segmented_rect_frame_packing_arrangement);
    EXPECT_EQ(s->segmented_rect_content_interpretation_type, 2);
    EXPECT_EQ(s->segmented_rect_frame_packing_arrangement_persistence, 1);
}

TEST_F(SeiPayloadTest, StructureOfPicturesSkipsTheSetIndexOfIdrEntries)
{
    BitWriter w;
    // The count is stored minus one, so 2 announces three entries.
    w.ue(0).ue(2);
    w.u(6, 19).u(3, 0);                          // IDR: no set index, first: no delta
    // Type 1 is no IDR and not the first entry, so it has both a set index, 4, and an order count
    // delta, -3.
    w.u(6, 1).u(3, 1).ue(4).se(-3);
    // Type 20 is the other IDR type: the set index is skipped again, but as a later entry it does
    // have a delta.
    w.u(6, 20).u(3, 2).se(5);
    auto p = read<HEVC::SOPDescription>(w, &P::parse_structure_of_pictures_info);
    EXPECT_EQ(p->sop_vcl_nut, (std::vector<uint8_t>{19, 1, 20}));
    EXPECT_EQ(p->sop_temporal_id, (std::vector<uint8_t>{0, 1, 2}));
    // The lists keep one slot per entry, with 0 where the field is absent, so one index addresses
    // the same picture in all four.
    EXPECT_EQ(p->sop_short_term_rps_idx, (std::vector<uint32_t>{0, 4, 0}));
    EXPECT_EQ(p->sop_poc_delta, (std::vector<int32_t>{0, -3, 5}));
}

TEST_F(SeiPayloadTest, ActiveParameterSetsReadsEverySpsIdAndNothingAfter)
{
    // The count minus one is 1, so two ids follow, 3 and 0. Comparing the whole list below would
    // also show an id read from the padding.
    auto p = read<HEVC::ActiveParameterSets>(BitWriter().u(4, 9).flag(1).flag(0).ue(1).ue(3).ue(0),
                                             &P::parse_active_parameter_sets);
    EXPECT_EQ(p->active_video_parameter_set_id, 9);
    EXPECT_EQ(p->self_contained_cvs_flag, 1);
    EXPECT_EQ(p->num_sps_ids_minus1, 1u);
    EXPECT_EQ(p->active_seq_parameter_set_id, (std::vector<uint32_t>{3, 0}));
}

TEST_F(SeiPayloadTest, TimeCodeWithFullAndPartialTimestamps)
{
    BitWriter w;
    // Two clock timestamps follow, each with a presence flag of its own in front.
    w.u(2, 2);
    // After the presence flag: units_field_based_flag 0, counting type 4, full timestamp 1,
    // discontinuity 0, dropped 1, and the frame number in nine bits, which 300 needs.
    w.flag(1).flag(0).u(5, 4).flag(1).flag(0).flag(1).u(9, 300);    // clock 0: full
    // A full timestamp has seconds, minutes and hours without flags between them. The five-bit
    // offset length, 4, then sets the width of the offset value.
    w.u(6, 59).u(6, 30).u(5, 23).u(5, 4).u(4, 0xF);                 // time offset 4 bits
    w.flag(1).flag(1).u(5, 0).flag(0).flag(1).flag(0).u(9, 7);       // clock 1: partial
    // In a partial timestamp a flag precedes each part. Seconds 12 and minutes 34 are present, the
    // hours flag is 0, and an offset length of 0 means that no offset bits follow.
    w.flag(1).u(6, 12).flag(1).u(6, 34).flag(0).u(5, 0);
    auto p = read<HEVC::TimeCode>(w, &P::parse_time_code);
    ASSERT_EQ(p->num_clock_ts, 2);
    ASSERT_EQ(p->n_frames.size(), 2u);
    EXPECT_EQ(p->counting_type[0], 4);
    EXPECT_EQ(p->cnt_dropped_flag[0], 1);
    EXPECT_EQ(p->n_frames[0], 300);
    EXPECT_EQ(p->seconds_value[0], 59);
    EXPECT_EQ(p->hours_value[0], 23);
    EXPECT_EQ(p->time_offset_length[0], 4);
    EXPECT_EQ(p->time_offset_value[0], 0xFu);   // unsigned, not sign-extended
    EXPECT_EQ(p->units_field_based_flag[1], 1);
    EXPECT_EQ(p->discontinuity_flag[1], 1);
    EXPECT_EQ(p->seconds_value[1], 12);
    EXPECT_EQ(p->minutes_value[1], 34);
    EXPECT_EQ(p->hours_flag[1], 0);
    // No bits were coded for this offset, yet its slot exists and holds 0, in step with the other
    // per-clock lists.
    EXPECT_EQ(p->time_offset_value[1], 0u);
}

TEST_F(SeiPayloadTest, MasteringDisplayAndContentLightLevel)
{
    BitWriter w;
    // Three x, y pairs for the primaries, then the white point. The fifth value, 34000, is
    // therefore the x of primary 2, and the last one the white point's y.
    for (unsigned v : {13250u, 34500u, 7500u, 3000u, 34000u, 16000u, 15635u, 16450u})
        w.u(16, v);
    // The maximum luminance comes before the minimum. Both are in steps of 0.0001 candela per
    // square metre, so 10000000 stands for 1000.
    w.u(32, 10000000).u(32, 1);
    auto m = read<HEVC::MasteringDisplayInfo>(w, &P::parse_mastering_display_colour_volume);
    EXPECT_EQ(m->display_primaries_x[0], 13250);
    EXPECT_EQ(m->display_primaries_y[0], 34500);
    EXPECT_EQ(m->display_primaries_x[2], 34000);
    EXPECT_EQ(m->white_point_y, 16450);
    EXPECT_EQ(m->max_display_mastering_luminance, 10000000u);
    EXPECT_EQ(m->min_display_mastering_luminance, 1u);

    auto c = read<HEVC::ContentLightLevelInfo>(BitWriter().u(16, 1000).u(16, 400),
                                               &P::parse_content_light_level_info);
    EXPECT_EQ(c->max_content_light_level, 1000);
    EXPECT_EQ(c->max_pic_average_light_level, 400);
}

TEST_F(SeiPayloadTest, KneeFunctionPoints)
{
    BitWriter w;
    // Id 1, not cancelled, persistent. The input range and its display luminance precede the
    // output pair, and the final count minus one of 1 announces two knee points.
    w.ue(1).flag(0).flag(1).u(32, 1000).u(32, 100).u(32, 2000).u(32, 200).ue(1);
    // Input and output values alternate in the payload, ten bits each, and are split into two
    // lists: (100, 200) and (1023, 512) become {100, 1023} and {200, 512}. 1023 is the largest
    // value ten bits can hold.
    w.u(10, 100).u(10, 200).u(10, 1023).u(10, 512);
    auto k = read<HEVC::KneeFunctionInfo>(w, &P::parse_knee_function_info);
    EXPECT_EQ(k->input_d_range, 1000u);
    EXPECT_EQ(k->output_disp_luminance, 200u);
    EXPECT_EQ(k->input_knee_point, (std::vector<uint16_t>{100, 1023}));
    EXPECT_EQ(k->output_knee_point, (std::vector<uint16_t>{200, 512}));
}

TEST_F(SeiPayloadTest, ChromaResamplingFiltersOfIdcOne)
{
    BitWriter w;
    // Both filter idcs are 1, the value that makes explicit filters follow. The target format, 2,
    // comes before them.
    w.u(8, 1).u(8, 1).flag(1).ue(2);
    // The first 2 is the number of filters. A tap length minus one of 0 brings the single
    // coefficient 5; a length minus one of 1 brings -1 and 2. The rows of the coefficient table
    // thus differ in length.
    w.ue(2).ue(0).se(5).ue(1).se(-1).se(2);      // two vertical filters
    // The horizontal filters have their own count and the same layout: a length minus one of 2
    // gives three coefficients.
    w.ue(1).ue(2).se(1).se(2).se(3);             // one horizontal filter
    auto c = read<HEVC::ChromaResamplingFilterHint>(w, &P::parse_chroma_resampling_filter_hint);
    EXPECT_EQ(c->target_format_idc, 2u);
    EXPECT_EQ(c->ver_tap_length_minus1, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(c->ver_filter_coeff, (std::vector<std::vector<int32_t>>{{5}, {-1, 2}}));
    EXPECT_EQ(c->hor_filter_coeff, (std::vector<std::vector<int32_t>>{{1, 2, 3}}));

    // Neither idc is 1, so the target format and the filter lists are absent. The 7 is left unread
    // and the fields keep 0.
    auto none = read<HEVC::ChromaResamplingFilterHint>(BitWriter().u(8, 2).u(8, 0).flag(0).ue(7),
                                                       &P::parse_chroma_resampling_filter_hint);
    EXPECT_EQ(none->target_format_idc, 0u);
    EXPECT_EQ(none->num_vertical_filters, 0u);
}

TEST_F(SeiPayloadTest, ColourRemappingWithLutsAndMatrix)
{
    BitWriter w;
    w.ue(4).flag(0).flag(1);
    w.flag(1).flag(1).u(8, 9).u(8, 16).u(8, 9);          // signal info
    w.u(8, 10).u(8, 8);                                   // input 10 bits, output 8 bits
    // The width of a table value is its bit depth rounded up to whole bytes: input depth 10 gives
    // 16 bits for the coded values, output depth 8 gives 8 bits for the targets. The leading 1 is
    // a count minus one, hence two pairs.
    w.u(8, 1).u(16, 64).u(8, 16).u(16, 940).u(8, 235);    // pre LUT 0: two pairs of 16 + 8 bits
    // The other two pre tables have a count minus one of 0, which means no pairs at all rather
    // than one; the list for table 1 must be empty.
    w.u(8, 0).u(8, 0);
    // The matrix is present, with a four-bit denominator exponent of 6.
    w.flag(1).u(4, 6);
    // Nine signed coefficients, row by row, from -4 to 4. The first and last are checked, so a
    // wrong count or order shows at the corners.
    for (int i = 0; i < 9; ++i)
        w.se(i - 4);
    // Table 0 is empty and table 1 holds the pairs (1, 2) and (3, 0).
    w.u(8, 0).u(8, 1).u(8, 1).u(8, 2).u(8, 3).u(8, 0);    // post LUT 1: pairs of 8 + 8 bits
    w.u(8, 0);
    auto c = read<HEVC::ColourRemappingInfo>(w, &P::parse_colour_remapping_info);
    EXPECT_EQ(c->colour_remap_id, 4u);
    EXPECT_EQ(c->colour_remap_transfer_function, 16);
    EXPECT_EQ(c->colour_remap_input_bit_depth, 10);
    EXPECT_EQ(c->pre_lut_coded_value[0], (std::vector<uint32_t>{64, 940}));
    EXPECT_EQ(c->pre_lut_target_value[0], (std::vector<uint32_t>{16, 235}));
    EXPECT_TRUE(c->pre_lut_coded_value[1].empty());
    EXPECT_EQ(c->log2_matrix_denom, 6);
    EXPECT_EQ(c->colour_remap_coeffs[0][0], -4);
    EXPECT_EQ(c->colour_remap_coeffs[2][2], 4);
    EXPECT_EQ(c->post_lut_coded_value[1], (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(c->post_lut_target_value[1], (std::vector<uint32_t>{2, 0}));
}

TEST_F(SeiPayloadTest, ToneMappingModels)
{
    // Model 0 carries a minimum and a maximum of 32 bits each, whatever the two bit depths are.
    auto linear = read<HEVC::ToneMapping>(BitWriter().ue(0).flag(0).flag(1).u(8, 10).u(8, 8).ue(0).u(32, 5).u(32, 1000),
                                          &P::parse_tone_mapping_info);
    EXPECT_EQ(linear->tone_map_persistence_flag, 1);
    EXPECT_EQ(linear->min_value, 5u);
    EXPECT_EQ(linear->max_value, 1000u);

    // Model 1 has two 32-bit values, the midpoint 7 and then the width 9.
    auto sigmoid = read<HEVC::ToneMapping>(BitWriter().ue(0).flag(0).flag(0).u(8, 8).u(8, 8).ue(1).u(32, 7).u(32, 9),
                                           &P::parse_tone_mapping_info);
    EXPECT_EQ(sigmoid->sigmoid_width, 9u);

    BitWriter intervals;
    // Model 2 has one interval start per target value: a target depth of 2 gives 1 << 2 = 4
    // starts. The coded depth of 10 makes each of them 16 bits wide.
    intervals.ue(0).flag(0).flag(0).u(8, 10).u(8, 2).ue(2);
    for (unsigned v : {10u, 20u, 30u, 40u})
        intervals.u(16, v);
    auto model2 = read<HEVC::ToneMapping>(intervals, &P::parse_tone_mapping_info);
    EXPECT_EQ(model2->start_of_coded_interval, (std::vector<uint32_t>{10, 20, 30, 40}));

    // Coded depth 10 gives 16-bit coded values, target depth 8 gives 8-bit ones.
    BitWriter pivots;
    // The pivot count is stored as it is, not minus one. The pairs (512, 128) and (1023, 255)
    // follow, each coded value before its target.
    pivots.ue(0).flag(0).flag(0).u(8, 10).u(8, 8).ue(3).u(16, 2).u(16, 512).u(8, 128).u(16, 1023).u(8, 255);
    auto model3 = read<HEVC::ToneMapping>(pivots, &P::parse_tone_mapping_info);
    EXPECT_EQ(model3->num_pivots, 2);
    EXPECT_EQ(model3->coded_pivot_value, (std::vector<uint32_t>{512, 1023}));
    EXPECT_EQ(model3->target_pivot_value, (std::vector<uint32_t>{128, 255}));

    BitWriter exposure;
    // Camera speed idc 255 announces an explicit 32-bit speed, 6400. Exposure index idc 3 stands
    // for itself, so no value follows it and exposure_index_value stays 0. The last flag is the
    // sign of the exposure compensation.
    exposure.ue(0).flag(0).flag(0).u(8, 8).u(8, 8).ue(4).u(8, 255).u(32, 6400).u(8, 3).flag(1);
    // Compensation 2 over 3, then the reference and extended white luminances, and last the three
    // code levels for black, white and extended white.
    exposure.u(16, 2).u(16, 3).u(32, 100).u(32, 800).u(16, 16).u(16, 235).u(16, 255);
    auto model4 = read<HEVC::ToneMapping>(exposure, &P::parse_tone_mapping_info);
    EXPECT_EQ(model4->camera_iso_speed_value, 6400u);
    EXPECT_EQ(model4->exposure_index_idc, 3);
    EXPECT_EQ(model4->exposure_index_value, 0u);
    EXPECT_EQ(model4->exposure_compensation_value_denom_idc, 3);
    EXPECT_EQ(model4->extended_range_white_level, 800u);
    EXPECT_EQ(model4->extended_white_level_code_value, 255);

    // A cancelled payload ends after the flag, so the 1 behind it must not turn up as the
    // persistence flag.
    auto cancelled = read<HEVC::ToneMapping>(BitWriter().ue(3).flag(1).flag(1).u(8, 8),
                                             &P::parse_tone_mapping_info);
    EXPECT_EQ(cancelled->tone_map_id, 3u);
    EXPECT_EQ(cancelled->tone_map_persistence_flag, 0);
}

TEST_F(SeiPayloadTest, ToneMappingValueWidthAbove32IsTheReadersCountError)
{
    BitWriter pivots;
    // A coded depth of 40 asks for 40-bit values, more than the reader takes in one call. The 200
    // zero bits keep the data long enough, so the width is what raises the error.
    pivots.ue(0).flag(0).flag(0).u(8, 40).u(8, 8).ue(3).u(16, 1).zeros(200);
    EXPECT_EQ(readError<HEVC::ToneMapping>(pivots, &P::parse_tone_mapping_info), "BitstreamReader num=40");
    BitWriter intervals;
    // Depth 33 is already beyond 32 and is rounded up to 40 bits, hence the same text as above.
    intervals.ue(0).flag(0).flag(0).u(8, 33).u(8, 1).ue(2).zeros(200);
    EXPECT_EQ(readError<HEVC::ToneMapping>(intervals, &P::parse_tone_mapping_info), "BitstreamReader num=40");
}

// Counts whose entries cannot fit in what is left of the unit are refused
// before their lists are sized: after the error the lists are still empty,
// although the unit holds a few well-formed entries.
TEST_F(SeiPayloadTest, CountsBeyondTheUnitRaiseTheDataErrorBeforeSizing)
{
    // Compared as a whole with the exception's text, so rewording the reader's message breaks
    // these checks.
    const std::string exhausted = "BitstreamReader: not enought data";
    auto tone = std::make_shared<HEVC::ToneMapping>();
    // A target depth of 200 asks for 2 to the power 200 interval starts, a count no integer type
    // here can hold, so it has to be refused before it is used as a size.
    EXPECT_EQ(readInto(tone, BitWriter().ue(0).flag(0).flag(0).u(8, 8).u(8, 200).ue(2).u(64, ~0ull),
                       &P::parse_tone_mapping_info),
              exhausted);
    EXPECT_TRUE(tone->start_of_coded_interval.empty());
    // A depth of 30 gives a count that does fit an integer, 1073741824 one-byte starts, but only
    // eight bytes are left.
    EXPECT_EQ(readInto(tone, BitWriter().ue(0).flag(0).flag(0).u(8, 8).u(8, 30).ue(2).u(64, ~0ull),
                       &P::parse_tone_mapping_info),
              exhausted);
    EXPECT_TRUE(tone->start_of_coded_interval.empty());

    auto sop = std::make_shared<HEVC::SOPDescription>();
    // The count minus one is 0xFFFFFFFE, so 4294967295 entries are announced with 64 bits left.
    EXPECT_EQ(readInto(sop, BitWriter().ue(0).ue(0xFFFFFFFEull).u(64, ~0ull), &P::parse_structure_of_pictures_info),
              exhausted);
    EXPECT_TRUE(sop->sop_vcl_nut.empty());

    auto active = std::make_shared<HEVC::ActiveParameterSets>();
    // 100001 ids are announced. An id takes at least one bit, so 64 bits could hold 64 of them at
    // best.
    EXPECT_EQ(readInto(active, BitWriter().u(4, 0).flag(0).flag(0).ue(100000).u(64, ~0ull),
                       &P::parse_active_parameter_sets),
              exhausted);
    EXPECT_TRUE(active->active_seq_parameter_set_id.empty());

    auto knee = std::make_shared<HEVC::KneeFunctionInfo>();
    // The four 32-bit range fields are present and read normally; the count after them announces
    // 2^30 + 1 points of 20 bits each.
    EXPECT_EQ(readInto(knee,
                       BitWriter().ue(0).flag(0).flag(0).u(32, 0).u(32, 0).u(32, 0).u(32, 0).ue(1u << 30).u(64, 0),
                       &P::parse_knee_function_info),
              exhausted);
    EXPECT_TRUE(knee->input_knee_point.empty());

    auto filters = std::make_shared<HEVC::ChromaResamplingFilterHint>();
    // Here the number of vertical filters is too large, so not even the list of tap lengths may be
    // sized.
    EXPECT_EQ(readInto(filters, BitWriter().u(8, 1).u(8, 0).flag(0).ue(0).ue(1u << 28).u(64, ~0ull),
                       &P::parse_chroma_resampling_filter_hint),
              exhausted);
    EXPECT_TRUE(filters->ver_tap_length_minus1.empty());
    auto taps = std::make_shared<HEVC::ChromaResamplingFilterHint>();
    // One filter is plausible and gets its row; its tap length of 2^28 + 1 is not. The check
    // therefore has to be made again at the inner count.
    EXPECT_EQ(readInto(taps, BitWriter().u(8, 1).u(8, 0).flag(0).ue(0).ue(1).ue(1u << 28).u(64, ~0ull),
                       &P::parse_chroma_resampling_filter_hint),
              exhausted);
    // ASSERT rather than EXPECT, because the next line indexes row 0.
    ASSERT_EQ(taps->ver_filter_coeff.size(), 1u);
    EXPECT_TRUE(taps->ver_filter_coeff[0].empty());
}

// --- payloads that follow the parameter sets -----------------------------------

class SeiHrdPayloadTest : public SeiPayloadTest {
protected:
    // Prepares an SPS with id 2 whose HRD gives each delay field a different width, so a field
    // read with another one's width shifts what follows. The SPS is not put into the parser here:
    // each test decides under which id it is found, or whether it is found at all.
    void SetUp() override
    {
        sps = std::make_shared<HEVC::SPS>();
        sps->sps_seq_parameter_set_id = 2;
        HEVC::VuiParameters& vui = sps->vui_parameters;
        // Makes a picture timing payload begin with the picture structure, scan type and duplicate
        // flag.
        vui.frame_field_info_present_flag = 1;
        HEVC::HrdParameters& hrd = vui.hrd_parameters;
        hrd.nal_hrd_parameters_present_flag = 1;
        hrd.vcl_hrd_parameters_present_flag = 1;
        hrd.initial_cpb_removal_delay_length_minus1 = 9;   // 10 bits
        hrd.au_cpb_removal_delay_length_minus1 = 6;        // 7 bits
        hrd.dpb_output_delay_length_minus1 = 4;            // 5 bits
        hrd.dpb_output_delay_du_length_minus1 = 2;         // 3 bits
        hrd.du_cpb_removal_delay_increment_length_minus1 = 3; // 4 bits
        // A count minus one of 1, hence two CPBs for the NAL as well as the VCL parameters.
        hrd.cpb_cnt_minus1 = {1};
    }

    // Shared with the parser's map once a test has stored it there, so changes made through this
    // pointer reach the parser too.
    std::shared_ptr<HEVC::SPS> sps;
};

TEST_F(SeiHrdPayloadTest, BufferingPeriodFollowsTheHrdOfItsSps)
{
    // The map key has to match the id at the start of the payload, 2.
    parser.m_spsMap[2] = sps;
    BitWriter w;
    // SPS id 2 and the IRAP flag, which brings the two offsets in 7 and 5 bits. The concatenation
    // flag and the 7-bit delta follow.
    w.ue(2).flag(1).u(7, 100).u(5, 17).flag(1).u(7, 55);
    // A CPB's four values are delay, offset, alternative delay and alternative offset. NAL CPB 0
    // gets 10 to 40 and CPB 1 gets 50 to 80, so the NAL delays are {10, 50}; the VCL values go on
    // from 90 to 160.
    for (unsigned v = 1; v <= 16; ++v)           // NAL then VCL: 2 CPBs x 4 values each
        w.u(10, 10 * v);
    auto p = read<HEVC::BufferingPeriod>(w, &P::parse_buffering_period);
    EXPECT_EQ(p->irap_cpb_params_present_flag, 1);
    EXPECT_EQ(p->cpb_delay_offset, 100u);
    EXPECT_EQ(p->dpb_delay_offset, 17u);
    EXPECT_EQ(p->concatenation_flag, 1);
    EXPECT_EQ(p->au_cpb_removal_delay_delta_minus1, 55u);
    EXPECT_EQ(p->nal_initial_cpb_removal_delay, (std::vector<uint32_t>{10, 50}));
    EXPECT_EQ(p->nal_initial_cpb_removal_offset, (std::vector<uint32_t>{20, 60}));
    EXPECT_EQ(p->nal_initial_alt_cpb_removal_delay, (std::vector<uint32_t>{30, 70}));
    EXPECT_EQ(p->nal_initial_alt_cpb_removal_offset, (std::vector<uint32_t>{40, 80}));
    EXPECT_EQ(p->vcl_initial_cpb_removal_delay, (std::vector<uint32_t>{90, 130}));
    EXPECT_EQ(p->vcl_initial_alt_cpb_removal_offset, (std::vector<uint32_t>{120, 160}));
}

TEST_F(SeiHrdPayloadTest, BufferingPeriodWithSubPictureParametersReadsNoIrapFlag)
{
    // With sub-picture parameters the IRAP flag is not coded, yet the alternative delays and
    // offsets are still present.
    sps->vui_parameters.hrd_parameters.sub_pic_hrd_params_present_flag = 1;
    sps->vui_parameters.hrd_parameters.vcl_hrd_parameters_present_flag = 0;
    sps->vui_parameters.hrd_parameters.cpb_cnt_minus1 = {0};
    parser.m_spsMap[2] = sps;
    BitWriter w;
    // The 0 after the id is the concatenation flag. One CPB and no VCL parameters leave four
    // values, the last of which is the alternative offset 4.
    w.ue(2).flag(0).u(7, 3).u(10, 1).u(10, 2).u(10, 3).u(10, 4);
    auto p = read<HEVC::BufferingPeriod>(w, &P::parse_buffering_period);
    EXPECT_EQ(p->irap_cpb_params_present_flag, 0);
    EXPECT_EQ(p->au_cpb_removal_delay_delta_minus1, 3u);
    EXPECT_EQ(p->nal_initial_alt_cpb_removal_offset, (std::vector<uint32_t>{4}));
    EXPECT_TRUE(p->vcl_initial_cpb_removal_delay.empty());
}

TEST_F(SeiHrdPayloadTest, BufferingPeriodWithoutItsSpsReadsOnlyTheId)
{
    // Stored under id 0 while the payload names id 2: the reader must not fall back on another
    // SPS.
    parser.m_spsMap[0] = sps;
    auto p = read<HEVC::BufferingPeriod>(BitWriter().ue(2).flag(1).u(7, 100), &P::parse_buffering_period);
    EXPECT_EQ(p->bp_seq_parameter_set_id, 2u);
    // The payload has a 1 at this place; a 0 here shows that reading stopped after the id.
    EXPECT_EQ(p->irap_cpb_params_present_flag, 0);
}

TEST_F(SeiHrdPayloadTest, BufferingPeriodCpbCountBeyondTheUnitRaisesTheDataError)
{
    // Adding one to this count in 32 bits would wrap to 0 and read no CPBs without complaint. The
    // expected data error requires the full count to be compared with what is left of the unit.
    sps->vui_parameters.hrd_parameters.cpb_cnt_minus1 = {0xFFFFFFFF};
    parser.m_spsMap[2] = sps;
    auto bp = std::make_shared<HEVC::BufferingPeriod>();
    EXPECT_EQ(readInto(bp, BitWriter().ue(2).flag(0).flag(0).u(7, 0).u(64, ~0ull), &P::parse_buffering_period),
              "BitstreamReader: not enought data");
    EXPECT_TRUE(bp->nal_initial_cpb_removal_delay.empty());
}

TEST_F(SeiHrdPayloadTest, PictureTimingFollowsTheSpsWithTheSmallestId)
{
    HEVC::HrdParameters& hrd = sps->vui_parameters.hrd_parameters;
    hrd.sub_pic_hrd_params_present_flag = 1;
    // Both sub-picture flags are needed for the decoding unit part of the payload.
    hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = 1;
    parser.m_spsMap[2] = sps;
    // A second SPS under a higher id. The payload names none, so the reader has to pick one, and
    // the values below fit just the SPS stored under 2.
    parser.m_spsMap[7] = std::make_shared<HEVC::SPS>();
    BitWriter w;
    w.u(4, 3).u(2, 1).flag(1);                   // frame-field information
    // The widths come from the HRD set up above: 7 bits for the removal delay, 5 for the output
    // delay, 3 for the decoding unit output delay.
    w.u(7, 99).u(5, 30).u(3, 6);                 // delays
    w.ue(2).flag(0);                             // three decoding units, own increments
    // NAL unit counts and 4-bit increments alternate, but the last decoding unit has no increment:
    // three counts, 4, 5 and 6, and two increments, 9 and 10.
    w.ue(4).u(4, 9).ue(5).u(4, 10).ue(6);
    auto p = read<HEVC::PicTiming>(w, &P::parse_pic_timing);
    EXPECT_EQ(p->pic_struct, 3);
    EXPECT_EQ(p->source_scan_type, 1);
    EXPECT_EQ(p->duplicate_flag, 1);
    EXPECT_EQ(p->au_cpb_removal_delay_minus1, 99u);
    EXPECT_EQ(p->pic_dpb_output_delay, 30u);
    EXPECT_EQ(p->pic_dpb_output_du_delay, 6u);
    EXPECT_EQ(p->num_decoding_units_minus1, 2u);
    EXPECT_EQ(p->num_nalus_in_du_minus1, (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(p->du_cpb_removal_delay_increment_minus1, (std::vector<uint32_t>{9, 10}));
}

TEST_F(SeiHrdPayloadTest, PictureTimingWithACommonIncrement)
{
    HEVC::HrdParameters& hrd = sps->vui_parameters.hrd_parameters;
    hrd.sub_pic_hrd_params_present_flag = 1;
    hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = 1;
    // Without frame-field information the payload begins directly with the delays, and pic_struct
    // keeps its 0.
    sps->vui_parameters.frame_field_info_present_flag = 0;
    parser.m_spsMap[2] = sps;
    BitWriter w;
    // After the three delays come a count minus one of 1, the common flag and one shared 4-bit
    // increment, 12. The two NAL unit counts, 0 and 8, then stand without increments between them.
    w.u(7, 1).u(5, 2).u(3, 3).ue(1).flag(1).u(4, 12).ue(0).ue(8);
    auto p = read<HEVC::PicTiming>(w, &P::parse_pic_timing);
    EXPECT_EQ(p->pic_struct, 0);
    EXPECT_EQ(p->au_cpb_removal_delay_minus1, 1u);
    EXPECT_EQ(p->du_common_cpb_removal_delay_increment_minus1, 12u);
    EXPECT_EQ(p->num_nalus_in_du_minus1, (std::vector<uint32_t>{0, 8}));
    EXPECT_TRUE(p->du_cpb_removal_delay_increment_minus1.empty());
}

TEST_F(SeiHrdPayloadTest, PictureTimingWithoutHrdOrSpsReadsLittleOrNothing)
{
    // No SPS is stored, so even the picture structure, 3 in the payload, must stay unread.
    auto nothing = read<HEVC::PicTiming>(BitWriter().u(4, 3).u(8, 0xFF), &P::parse_pic_timing);
    EXPECT_EQ(nothing->pic_struct, 0);

    // Clears the HRD but leaves the frame-field flag set, so seven bits are read and the 0xFF
    // behind them is not taken for a delay.
    sps->vui_parameters.hrd_parameters.reset();
    parser.m_spsMap[2] = sps;
    auto fieldsOnly = read<HEVC::PicTiming>(BitWriter().u(4, 3).u(2, 2).flag(0).u(8, 0xFF), &P::parse_pic_timing);
    EXPECT_EQ(fieldsOnly->pic_struct, 3);
    EXPECT_EQ(fieldsOnly->au_cpb_removal_delay_minus1, 0u);
}

TEST_F(SeiHrdPayloadTest, PictureTimingDecodingUnitCountBeyondTheUnitRaisesTheDataError)
{
    HEVC::HrdParameters& hrd = sps->vui_parameters.hrd_parameters;
    hrd.sub_pic_hrd_params_present_flag = 1;
    hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = 1;
    parser.m_spsMap[2] = sps;
    BitWriter w;
    // The count announces 0xFFFFFFFF decoding units. The common flag and increment are well
    // formed, and the 32 one bits could pass for a few counts of 0, so the refusal must come from
    // the size check.
    w.u(4, 0).u(2, 0).flag(0).u(7, 0).u(5, 0).u(3, 0).ue(0xFFFFFFFEull).flag(1).u(4, 0).u(32, ~0ull);
    auto timing = std::make_shared<HEVC::PicTiming>();
    EXPECT_EQ(readInto(timing, w, &P::parse_pic_timing), "BitstreamReader: not enought data");
    EXPECT_TRUE(timing->num_nalus_in_du_minus1.empty());
}

// The hash covers one colour component for monochrome, three otherwise; the
// chroma format comes from the SPS of the slice parsed last.
class SeiPictureHashTest : public SeiPayloadTest {
protected:
    // Puts the parser into the state that a parsed slice leaves. The hash reader goes from the
    // recorded PPS id to the PPS, from there to its SPS, and takes the chroma format. The PPS
    // keeps its default SPS id, which has to agree with key 0. A second call replaces the stored
    // sets, so one test can switch formats.
    void useSliceSps(uint32_t chromaFormatIdc)
    {
        auto sps = std::make_shared<HEVC::SPS>();
        sps->chroma_format_idc = chromaFormatIdc;
        auto pps = std::make_shared<HEVC::PPS>();
        pps->pps_pic_parameter_set_id = 1;
        parser.m_spsMap[0] = sps;
        parser.m_ppsMap[1] = pps;
        parser.m_haveLastSlicePps = true;
        parser.m_lastSlicePpsId = 1;
    }
};

TEST_F(SeiPictureHashTest, Md5PerComponent)
{
    useSliceSps(1);
    BitWriter w;
    // Hash type 0 is MD5: 16 bytes for each of three components, 48 in all.
    w.u(8, 0);
    for (unsigned i = 0; i < 48; ++i)
        w.u(8, i);
    auto p = read<HEVC::DecodedPictureHash>(w, &P::parse_decoded_picture_hash);
    ASSERT_EQ(p->picture_md5.size(), 3u);
    EXPECT_EQ(p->picture_md5[0][0], 0);
    // Component 2, byte 15 is byte 2 * 16 + 15 = 47 of the hash data.
    EXPECT_EQ(p->picture_md5[2][15], 47);
    EXPECT_TRUE(p->picture_crc.empty());
}

TEST_F(SeiPictureHashTest, CrcAndChecksumForMonochromeAndColour)
{
    useSliceSps(0);
    // Type 1 is a 16-bit CRC per component. Monochrome has one component, so 0x1234 must not be
    // taken.
    auto crc = read<HEVC::DecodedPictureHash>(BitWriter().u(8, 1).u(16, 0xBEEF).u(16, 0x1234),
                                              &P::parse_decoded_picture_hash);
    EXPECT_EQ(crc->picture_crc, (std::vector<uint16_t>{0xBEEF}));

    useSliceSps(2);
    // Type 2 is a 32-bit checksum per component. Format 2 still has three components; the format
    // changes their size, not their number.
    auto sum = read<HEVC::DecodedPictureHash>(BitWriter().u(8, 2).u(32, 1).u(32, 2).u(32, 3),
                                              &P::parse_decoded_picture_hash);
    EXPECT_EQ(sum->picture_checksum, (std::vector<uint32_t>{1, 2, 3}));

    // A type outside the three known ones is kept in hash_type, and the bits behind it are
    // ignored.
    auto other = read<HEVC::DecodedPictureHash>(BitWriter().u(8, 3).u(32, 1), &P::parse_decoded_picture_hash);
    EXPECT_EQ(other->hash_type, 3);
    EXPECT_TRUE(other->picture_checksum.empty());
}

TEST_F(SeiPictureHashTest, WithoutASliceNothingIsRead)
{
    // Without a recorded slice the number of components is unknown, so not even the type byte, 2,
    // is stored.
    auto p = read<HEVC::DecodedPictureHash>(BitWriter().u(8, 2).u(32, 1), &P::parse_decoded_picture_hash);
    EXPECT_EQ(p->hash_type, 0);
    EXPECT_TRUE(p->picture_checksum.empty());
}

TEST_F(SeiPictureHashTest, TheSliceReaderRecordsItsPps)
{
    // Gives the SPS a small non-empty picture, enough for the slice header to be read against it.
    auto sps = std::make_shared<HEVC::SPS>();
    sps->log2_diff_max_min_luma_coding_block_size = 1;
    sps->pic_width_in_luma_samples = sps->pic_height_in_luma_samples = 16;
    auto pps = std::make_shared<HEVC::PPS>();
    pps->pps_pic_parameter_set_id = 4;
    parser.m_spsMap[0] = sps;
    parser.m_ppsMap[4] = pps;
    BitWriter w;
    // First segment of the picture, the output flag that IRAP types carry, PPS id 4, slice type 2
    // (I) and a QP delta of 0. An IDR slice has no order count bits in between.
    w.flag(1).flag(0).ue(4).ue(2).se(0).trailingBits();
    const auto nal = w.nal(19);
    parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), 19, true);
    EXPECT_TRUE(parser.m_haveLastSlicePps);
    EXPECT_EQ(parser.m_lastSlicePpsId, 4u);

    // A slice whose PPS is missing leaves the record as it was.
    BitWriter other;
    // PPS id 9 is not in the map, so the header cannot be read past this id and the record has to
    // stay at 4.
    other.flag(1).flag(0).ue(9).trailingBits();
    const auto missing = other.nal(19);
    parser.parse(missing.data(), static_cast<uint32_t>(missing.size()), 19, true);
    EXPECT_EQ(parser.m_lastSlicePpsId, 4u);
}

} // namespace
