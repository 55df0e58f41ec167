// Defaults and resets of the syntax model.

#include <gtest/gtest.h>

#include "hevc/nal_unit_parser.h"

// Checks the values a slice holds before any header is parsed. Elements that a header leaves out
// keep these values, so the non-zero ones matter as much as the zeros.
TEST(SyntaxModel, NewSliceDefaults)
{
    HEVC::Slice slice(19);
    EXPECT_EQ(slice.nalType(), 19u);
    EXPECT_EQ(slice.failed, 0);
    // H.265 infers 1 for both this flag and collocated_from_l0_flag when the header omits them, so
    // a zeroed slice would be wrong here.
    EXPECT_EQ(slice.pic_output_flag, 1);
    EXPECT_EQ(slice.collocated_from_l0_flag, 1);
    EXPECT_EQ(slice.PicOrderCntMsb, 0);
    EXPECT_EQ(slice.slice_type, 0u);
    EXPECT_TRUE(slice.slice_reserved_flag.empty());
    EXPECT_TRUE(slice.entry_point_offset_minus1.empty());
    EXPECT_TRUE(slice.short_term_ref_pic_set.used_by_curr_pic_flag.empty());
}

TEST(SyntaxModel, NewPpsDefaults)
{
    HEVC::PPS pps;
    EXPECT_EQ(pps.nalType(), 34u);
    // Inferred as 1 when the PPS has no tile syntax, hence not zero like most flags.
    EXPECT_EQ(pps.uniform_spacing_flag, 1);
    EXPECT_EQ(pps.loop_filter_across_tiles_enabled_flag, 0);
}

TEST(SyntaxModel, NewSpsDefaultsAndItsReset)
{
    HEVC::SPS sps;
    EXPECT_EQ(sps.nalType(), 33u);
    const auto& vui = sps.vui_parameters;
    // 5 is the "unspecified" video format, and 2 is "unspecified" for the three colour fields
    // below, so a stream without VUI claims no particular colour space.
    EXPECT_EQ(vui.video_format, 5);
    EXPECT_EQ(vui.colour_primaries, 2);
    EXPECT_EQ(vui.transfer_characteristics, 2);
    EXPECT_EQ(vui.matrix_coeffs, 2);
    EXPECT_EQ(vui.max_bytes_per_pic_denom, 2u);
    EXPECT_EQ(vui.max_bits_per_min_cu_denom, 1u);
    EXPECT_EQ(vui.log2_max_mv_length_horizontal, 15u);
    EXPECT_EQ(vui.log2_max_mv_length_vertical, 15u);
    // The fields hold the length minus one, so 23 stands for delay fields of 24 bits.
    EXPECT_EQ(vui.hrd_parameters.initial_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(vui.hrd_parameters.au_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(vui.hrd_parameters.dpb_output_delay_length_minus1, 23);

    // Every field set here differs from its default, so the checks after reset() fail if one is
    // left alone.
    sps.failed = 1;
    sps.chroma_format_idc = 3;
    sps.vui_parameters.video_format = 1;
    sps.short_term_ref_pic_set.resize(4);
    sps.profile_tier_level.sub_layer_level_idc = {1, 2};
    sps.reset();
    EXPECT_EQ(sps.failed, 1); // the base fields are not the SPS's own
    EXPECT_EQ(sps.nalType(), 33u);
    EXPECT_EQ(sps.chroma_format_idc, 0u);
    // Back to 5 rather than 0: the reset reaches the nested VUI and restores its defaults instead
    // of clearing it.
    EXPECT_EQ(sps.vui_parameters.video_format, 5);
    EXPECT_TRUE(sps.short_term_ref_pic_set.empty());
    EXPECT_TRUE(sps.profile_tier_level.sub_layer_level_idc.empty());
}

TEST(SyntaxModel, ResetsRestoreDefaults)
{
    HEVC::HrdParameters hrd;
    hrd.dpb_output_delay_length_minus1 = 4;
    hrd.cpb_cnt_minus1 = {1, 2};
    hrd.reset();
    EXPECT_EQ(hrd.dpb_output_delay_length_minus1, 23);
    EXPECT_TRUE(hrd.cpb_cnt_minus1.empty());

    HEVC::VuiParameters vui;
    vui.log2_max_mv_length_vertical = 3;
    vui.reset();
    EXPECT_EQ(vui.log2_max_mv_length_vertical, 15u);

    HEVC::ShortTermRefPicSet set;
    set.num_negative_pics = 3;
    set.use_delta_flag = {1};
    set.reset();
    EXPECT_EQ(set.num_negative_pics, 0u);
    EXPECT_TRUE(set.use_delta_flag.empty());

    HEVC::SeiMessage message;
    message.payloadTypeFfCount = 2;
    message.last_payload_type_byte = 5;
    message.payloadSizeFfCount = 1;
    message.last_payload_size_byte = 9;
    message.reset();
    // The counts were 2 and 1, so a sum of 0 shows that both were cleared; one left behind would
    // give 2 or 1.
    EXPECT_EQ(message.payloadTypeFfCount + message.payloadSizeFfCount, 0u);
    EXPECT_EQ(message.last_payload_type_byte + message.last_payload_size_byte, 0);

    HEVC::BufferingPeriod period;
    period.bp_seq_parameter_set_id = 4;
    period.vcl_initial_cpb_removal_delay = {1};
    period.reset();
    EXPECT_EQ(period.bp_seq_parameter_set_id, 0u);
    EXPECT_TRUE(period.vcl_initial_cpb_removal_delay.empty());
}
