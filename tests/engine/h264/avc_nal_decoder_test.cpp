/*
 * Writes H.264 NAL units bit by bit, feeds them to AvcNalDecoder and checks both the return value
 * of decode() and the fields it stores, above all the picture order count. For slices, 1 means
 * that a new picture starts and 0 that the current one goes on; refused unit types give -1. The
 * decoder carries state between calls and reads slice headers with the field widths of the
 * parameter sets before them, so primed() feeds an SPS and a PPS first, and makeSlice() must get
 * the same SpsFields. A last test checks the start-code rules on raw payload bytes.
 */
#include "engine/h264/avc_nal_decoder.h"
#include "engine/h264/stream_slice_fit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bit_writer.h"
#include "container/config_records.h"
#include "tests/engine/log/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a small frame-only stream: 10 by 6 macroblocks, which is 160x96 pixels,
// with order count type 0. The minus4 fields at 0 give frame_num and pic_order_cnt_lsb 4 bits
// each, so both wrap at 16.
struct SpsFields {
    uint32_t profile = 66;
    uint32_t constraintByte = 0;
    uint32_t level = 30;
    uint32_t log2FrameNumMinus4 = 0;
    uint32_t pocType = 0;
    uint32_t log2LsbMinus4 = 0;
    uint32_t deltaAlwaysZero = 0;
    int32_t offsetNonRef = 0;
    int32_t offsetTopToBottom = 0;
    // The offset_for_ref_frame entries, written only for order count type 1.
    std::vector<int32_t> cycle;
    uint32_t frameMbsOnly = 1;
    uint32_t widthMbs = 10;
    // Counts macroblock rows when frameMbsOnly is 1 and pairs of rows when it is 0, which doubles
    // the picture height.
    uint32_t heightMapUnits = 6;
    uint32_t chromaFormat = 1;  // in the SPS of the high profiles
    uint32_t bitDepthMinus8 = 0;
};

// Must agree with the profiles for which the decoder reads these fields. One profile too many or
// too few here shifts every later field of the SPS.
bool carriesChromaFormat(uint32_t profile) {
    for (uint32_t high : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
        if (profile == high) return true;
    }
    return false;
}

// Adds no emulation prevention bytes. A payload that contains 00 00 followed by 0 to 3 needs its
// 03 inserted by the caller.
Bytes withHeader(uint8_t header, const Bytes& rbsp) {
    Bytes nal{header};
    nal.insert(nal.end(), rbsp.begin(), rbsp.end());
    return nal;
}

// Writes the SPS up to and including the cropping flag. The caller goes on with
// vui_parameters_present_flag, which lets the tests append a VUI of their own.
void writeSpsBody(BitWriter& w, const SpsFields& f) {
    w.u(8, f.profile).u(8, f.constraintByte).u(8, f.level).ue(0);
    if (carriesChromaFormat(f.profile)) {
        w.ue(f.chromaFormat);
        if (f.chromaFormat == 3) w.u(1, 0);  // separate_colour_plane_flag
        w.ue(f.bitDepthMinus8).ue(f.bitDepthMinus8).u(1, 0).u(1, 0);
    }
    w.ue(f.log2FrameNumMinus4).ue(f.pocType);
    if (f.pocType == 0) w.ue(f.log2LsbMinus4);
    if (f.pocType == 1) {
        w.u(1, f.deltaAlwaysZero).se(f.offsetNonRef).se(f.offsetTopToBottom);
        w.ue(static_cast<uint32_t>(f.cycle.size()));
        for (int32_t v : f.cycle) w.se(v);
    }
    w.ue(1).u(1, 0).ue(f.widthMbs - 1).ue(f.heightMapUnits - 1).u(1, f.frameMbsOnly);
    // mb_adaptive_frame_field_flag exists only in streams that may hold fields.
    if (!f.frameMbsOnly) w.u(1, 0);
    w.u(1, 1).u(1, 0);
}

Bytes makeSps(const SpsFields& f) {
    BitWriter w;
    writeSpsBody(w, f);
    w.u(1, 0).trailing();  // no VUI
    return withHeader(0x67, w.bytes());
}

Bytes makePps(bool picOrderPresent) {
    BitWriter w;
    // Stops after num_slice_groups_minus1. The field that matters here is the fourth, which
    // announces a second order count value in frame slices.
    w.ue(0).ue(0).u(1, 1).u(1, picOrderPresent ? 1 : 0).ue(0).trailing();
    return withHeader(0x68, w.bytes());
}

// The defaults give a reference, non-IDR slice. The field and picOrderPresent members must match
// the SPS and PPS the decoder has seen, because they decide which optional header fields are
// written.
struct SliceFields {
    uint8_t refIdc = 2;
    uint8_t type = 1;
    uint32_t firstMb = 0;
    uint32_t sliceType = 0;
    uint32_t ppsId = 0;
    uint32_t frameNum = 0;
    uint32_t idrPicId = 0;
    uint32_t lsb = 0;
    int32_t deltaBottom = 0;
    int32_t delta0 = 0;
    int32_t delta1 = 0;
    int field = -1;  // -1 frame-only stream, 0 frame, 1 top field, 2 bottom field
    bool picOrderPresent = false;
};

// Follows the field order of the H.264 slice header. A field written without its condition in the
// parameter sets would make the decoder read all later ones from the wrong bits.
Bytes makeSlice(const SpsFields& sps, const SliceFields& s) {
    BitWriter w;
    w.ue(s.firstMb).ue(s.sliceType).ue(s.ppsId).u(sps.log2FrameNumMinus4 + 4, s.frameNum);
    const bool isField = s.field > 0;
    // field_pic_flag is present only when frame_mbs_only_flag is 0, so s.field must be 0 or more
    // for such an SPS and stay -1 for the others.
    if (s.field >= 0) {
        w.u(1, isField ? 1 : 0);
        if (isField) w.u(1, s.field == 2 ? 1 : 0);
    }
    if (s.type == 5) w.ue(s.idrPicId);
    if (sps.pocType == 0) {
        w.u(sps.log2LsbMinus4 + 4, s.lsb);
        if (s.picOrderPresent && !isField) w.se(s.deltaBottom);
    }
    if (sps.pocType == 1 && !sps.deltaAlwaysZero) {
        w.se(s.delta0);
        if (s.picOrderPresent && !isField) w.se(s.delta1);
    }
    w.u(32, 0x12345678).u(32, 0x9ABCDEF0).trailing();  // stands in for the slice data
    // The header byte is nal_ref_idc in bits 5 and 6 and the type in the low five: 2 and 1 give
    // 0x41, an IDR slice with 3 and 5 gives 0x65.
    return withHeader(static_cast<uint8_t>((s.refIdc << 5) | s.type), w.bytes());
}

int32_t decode(AvcNalDecoder& decoder, const Bytes& nal) {
    return decoder.decode(nal.data(), static_cast<uint32_t>(nal.size()));
}

// Leaves a PPS as the last unit, so the first slice a test decodes returns 0. Uses EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
AvcNalDecoder primed(const SpsFields& sps, bool picOrderPresent = false) {
    AvcNalDecoder decoder;
    decoder.reset();
    EXPECT_EQ(decode(decoder, makeSps(sps)), 1);
    EXPECT_EQ(decode(decoder, makePps(picOrderPresent)), 1);
    return decoder;
}

SliceFields idr(uint32_t lsb = 0) {
    SliceFields s;
    s.type = 5;
    s.sliceType = 7;
    s.refIdc = 3;
    s.lsb = lsb;
    return s;
}

// Slice type 5 is a P slice in a picture holding only P slices. A refIdc of 0 makes it a
// non-reference picture, which the order count tests use.
SliceFields pSlice(uint32_t frameNum, uint32_t lsb, uint8_t refIdc = 2) {
    SliceFields s;
    s.frameNum = frameNum;
    s.lsb = lsb;
    s.refIdc = refIdc;
    s.sliceType = 5;
    return s;
}

TEST(AvcNalDecoderTest, ResetLeavesNoState) {
    AvcNalDecoder decoder;
    decoder.reset();
    EXPECT_FALSE(decoder.hasState());
    SpsFields sps;
    decode(decoder, makeSps(sps));
    // An SPS alone already counts as state.
    EXPECT_TRUE(decoder.hasState());
    EXPECT_EQ(decoder.width, 160u);
    EXPECT_EQ(decoder.height, 96u);
    decoder.reset();
    EXPECT_FALSE(decoder.hasState());
    EXPECT_EQ(decoder.width, 0u);
}

TEST(AvcNalDecoderTest, SpsOfHighProfileAndInterlacedSize) {
    SpsFields sps;
    sps.profile = 100;
    sps.frameMbsOnly = 0;
    sps.log2FrameNumMinus4 = 5;
    sps.log2LsbMinus4 = 2;
    AvcNalDecoder decoder;
    EXPECT_EQ(decode(decoder, makeSps(sps)), 1);
    EXPECT_EQ(decoder.profile_idc, 100);
    EXPECT_EQ(decoder.level_idc, 30);
    EXPECT_EQ(decoder.chroma_format_idc, 1u);
    EXPECT_EQ(decoder.log2_max_frame_num_minus4, 5u);
    EXPECT_EQ(decoder.log2_max_pic_order_cnt_lsb_minus4, 2u);
    EXPECT_EQ(decoder.frame_mbs_only_flag, 0);
    // One map unit covers two macroblock rows here, so 6 units give 192 lines.
    EXPECT_EQ(decoder.height, 2u * 6u * 16u);
}

// Every profile whose SPS carries the chroma format and bit depths (H.264 7.3.2.1.1) has them
// read before the fields behind them: 4:4:4 of High 4:4:4 Predictive and of CAVLC 4:4:4
// Intra, 4:2:2 at 10 bits.
TEST(AvcNalDecoderTest, SpsOfEachHighProfileReadsItsChromaFormat) {
    const struct {
        uint32_t profile;
        uint32_t chromaFormat;
        uint32_t bitDepthMinus8;
    } cases[] = {{244, 3, 0}, {44, 3, 2}, {122, 2, 2}, {110, 1, 2}};
    for (const auto& c : cases) {
        SpsFields sps;
        sps.profile = c.profile;
        sps.chromaFormat = c.chromaFormat;
        sps.bitDepthMinus8 = c.bitDepthMinus8;
        sps.log2FrameNumMinus4 = 5;
        AvcNalDecoder decoder;
        EXPECT_EQ(decode(decoder, makeSps(sps)), 1) << c.profile;
        EXPECT_EQ(decoder.chroma_format_idc, c.chromaFormat) << c.profile;
        EXPECT_EQ(decoder.bit_depth_luma_minus8, c.bitDepthMinus8) << c.profile;
        EXPECT_EQ(decoder.log2_max_frame_num_minus4, 5u) << c.profile;
        // The height lies behind all the fields that depend on the profile, so it is right only if
        // those were read with their exact lengths, including the extra separate_colour_plane_flag
        // of chroma format 3.
        EXPECT_EQ(decoder.height, 6u * 16u) << c.profile;
    }
}

// Bit 0x08 of the constraint byte is constraint_set4_flag. The refusal returns 0, not -1, and
// comes before the picture size is read, so the width stays 0.
TEST(AvcNalDecoderTest, SpsWithConstraintSet4IsRefused) {
    LogCapture log;
    SpsFields sps;
    sps.constraintByte = 0x08;
    AvcNalDecoder decoder;
    EXPECT_EQ(decode(decoder, makeSps(sps)), 0);
    EXPECT_EQ(decoder.profile_idc, 66);  // stored before the refusal
    EXPECT_EQ(decoder.width, 0u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "[ERROR] NALDEC : seq_param_set zero expected!");
}

TEST(AvcNalDecoderTest, SpsEmulationPreventionBytesAreRemoved) {
    // profile 66, constraints 0, level 0 and a seq_parameter_set_id code that starts with
    // 0x02: the payload holds 00 00 02, which a writer must escape as 00 00 03 02.
    BitWriter w;
    // ue(63) is six zeros followed by 1000000, so its first byte is 0000 0010, the 0x02 behind the
    // two zero bytes. Order count type 2 adds no fields of its own, and 21 and 11 are the width
    // and height in macroblocks, less one.
    w.u(8, 66).u(8, 0).u(8, 0).ue(63).ue(0).ue(2).ue(1).u(1, 0).ue(21).ue(11).u(1, 1).u(1, 1).u(1, 0).u(1, 0);
    Bytes rbsp = w.trailing().bytes();
    ASSERT_EQ(rbsp[1], 0);
    ASSERT_EQ(rbsp[2], 0);
    ASSERT_LE(rbsp[3], 3);
    // Puts the escape between the zeros and the 0x02. A decoder that kept this byte would read the
    // later fields eight bits too early and get another picture size.
    rbsp.insert(rbsp.begin() + 3, 0x03);
    AvcNalDecoder decoder;
    EXPECT_EQ(decode(decoder, withHeader(0x67, rbsp)), 1);
    EXPECT_EQ(decoder.width, 22u * 16u);
    EXPECT_EQ(decoder.height, 12u * 16u);
}

TEST(AvcNalDecoderTest, SlicesOfOnePictureAndTheNext) {
    SpsFields sps;
    AvcNalDecoder decoder = primed(sps);
    SliceFields first = pSlice(1, 2);
    EXPECT_EQ(decode(decoder, makeSlice(sps, first)), 0);  // follows a PPS
    SliceFields second = first;
    // Another first macroblock only marks a further slice of the same picture.
    second.firstMb = 30;
    EXPECT_EQ(decode(decoder, makeSlice(sps, second)), 0);
    EXPECT_EQ(decode(decoder, makeSlice(sps, pSlice(2, 4))), 1);
}

TEST(AvcNalDecoderTest, EachComparedFieldStartsAPicture) {
    SpsFields sps;
    struct Case {
        const char* what;
        SliceFields next;
        int32_t expected;
    };
    // Each case changes one field of this slice and decodes the pair on a new decoder, so no case
    // depends on an earlier one. For nal_ref_idc only the step between zero and nonzero counts: 2
    // to 0 starts a picture, 2 to 3 does not.
    SliceFields base = pSlice(3, 6);
    std::vector<Case> cases;
    cases.push_back({"same", base, 0});
    SliceFields lsb = base;
    lsb.lsb = 8;
    cases.push_back({"pic_order_cnt_lsb", lsb, 1});
    SliceFields nonRef = base;
    nonRef.refIdc = 0;
    cases.push_back({"nal_ref_idc to 0", nonRef, 1});
    SliceFields otherRef = base;
    otherRef.refIdc = 3;
    cases.push_back({"nal_ref_idc 2 to 3", otherRef, 0});
    SliceFields otherPps = base;
    otherPps.ppsId = 1;
    cases.push_back({"pic_parameter_set_id", otherPps, 0});
    for (const Case& c : cases) {
        AvcNalDecoder decoder = primed(sps);
        decode(decoder, makeSlice(sps, base));
        EXPECT_EQ(decode(decoder, makeSlice(sps, c.next)), c.expected) << c.what;
    }
}

TEST(AvcNalDecoderTest, DeltaBottomChangeStartsAPicture) {
    SpsFields sps;
    // The PPS must announce the bottom delta, otherwise the decoder would not read the one field
    // in which the two slices differ.
    AvcNalDecoder decoder = primed(sps, true);
    SliceFields a = pSlice(1, 2);
    a.picOrderPresent = true;
    a.deltaBottom = 1;
    decode(decoder, makeSlice(sps, a));
    SliceFields b = a;
    b.deltaBottom = 0;
    EXPECT_EQ(decode(decoder, makeSlice(sps, b)), 1);
}

TEST(AvcNalDecoderTest, IdrAfterIdrWithAnotherIdrPicId) {
    SpsFields sps;
    AvcNalDecoder decoder = primed(sps);
    decode(decoder, makeSlice(sps, idr()));
    // Two IDR pictures in a row can agree in frame_num and lsb, both 0 here, so a different
    // idr_pic_id is what tells them apart.
    EXPECT_EQ(decode(decoder, makeSlice(sps, idr())), 0);
    SliceFields other = idr();
    other.idrPicId = 1;
    EXPECT_EQ(decode(decoder, makeSlice(sps, other)), 1);
}

TEST(AvcNalDecoderTest, TwoFieldsOfOneFrameStayOnePicture) {
    SpsFields sps;
    sps.frameMbsOnly = 0;
    AvcNalDecoder decoder = primed(sps);
    SliceFields top = pSlice(1, 4);
    top.field = 1;
    decode(decoder, makeSlice(sps, top));
    // The second slice differs only in bottom_field_flag, which does not start a picture: both
    // fields belong to one frame.
    SliceFields bottom = top;
    bottom.field = 2;
    EXPECT_EQ(decode(decoder, makeSlice(sps, bottom)), 0);
    SliceFields frame = pSlice(2, 8);
    frame.field = 0;
    EXPECT_EQ(decode(decoder, makeSlice(sps, frame)), 1);  // field_pic_flag and frame_num differ
}

TEST(AvcNalDecoderTest, HeadersAfterASliceThenSeiAndIdr) {
    SpsFields sps;
    AvcNalDecoder decoder = primed(sps);
    decode(decoder, makeSlice(sps, pSlice(5, 10)));
    // The result for an SEI depends on the unit before it: it opens a picture after a slice, but
    // after a PPS the picture is already open. Each step below therefore relies on the calls
    // before it.
    const Bytes sei = {0x06, 0x05, 0x01, 0x00, 0x80};
    EXPECT_EQ(decode(decoder, makeSps(sps)), 1);
    EXPECT_EQ(decode(decoder, makePps(false)), 1);
    EXPECT_EQ(decode(decoder, sei), 0);  // follows a PPS
    EXPECT_EQ(decode(decoder, makeSlice(sps, idr())), 0);  // follows an SEI
    EXPECT_EQ(decode(decoder, sei), 1);  // follows a slice
    EXPECT_EQ(decode(decoder, makeSlice(sps, idr())), 0);
    EXPECT_EQ(decode(decoder, Bytes{0x0C, 0xFF, 0x80}), -1);  // filler pads the picture
    EXPECT_EQ(decode(decoder, sei), 1);  // still follows a slice
    // The access unit delimiter and the end of sequence and end of stream units return 1 even when
    // no slice came before them.
    const Bytes aud = {0x09, 0xF0};
    EXPECT_EQ(decode(decoder, aud), 1);
    EXPECT_EQ(decode(decoder, Bytes{0x0A}), 1);
    EXPECT_EQ(decode(decoder, Bytes{0x0B}), 1);
}

TEST(AvcNalDecoderTest, RefusedUnitsAreLogged) {
    // Must exist before the first decode() so that it catches every message; the test expects one
    // line per refused unit, in call order.
    LogCapture log;
    AvcNalDecoder decoder;
    EXPECT_EQ(decode(decoder, Bytes{0x0C, 0xFF}), -1);
    // Filler leaves the unit before it as the last one; other refused types are stored.
    EXPECT_EQ(decoder.nal_unit_type, 0);
    // 0x85 has the top bit set, which H.264 requires to be zero, and is refused for that before
    // its type matters.
    EXPECT_EQ(decode(decoder, Bytes{0x85, 0x00}), -1);
    // An empty unit has no header byte to read and is reported as type 0.
    EXPECT_EQ(decode(decoder, Bytes{}), -1);
    EXPECT_EQ(decode(decoder, Bytes{0x14, 0x00}), -1);
    EXPECT_EQ(decoder.nal_unit_type, 20);
    const std::vector<std::string> expected = {
        "[ERROR] NALDEC : Unsupported NAL-type - 12!", "[ERROR] NALDEC : first bit not zero!",
        "[ERROR] NALDEC : Unsupported NAL-type - 0!", "[ERROR] NALDEC : Unsupported NAL-type - 20!"};
    EXPECT_EQ(log.lines, expected);
}

TEST(AvcNalDecoderTest, FailReturnsMinusOneWithoutALogger) {
    EXPECT_EQ(AvcNalDecoder::fail("nothing listens"), -1);
}

TEST(AvcNalDecoderTest, PocType0LsbWrapCarriesTheMsb) {
    SpsFields sps;  // 4 lsb bits: MaxPicOrderCntLsb 16
    AvcNalDecoder decoder = primed(sps);
    decode(decoder, makeSlice(sps, idr(0)));
    EXPECT_EQ(decoder.PicOrderCnt, 0);
    // The lsb climbs in steps of at most 6. A direct jump from 0 to 14 would exceed half the range
    // of 16 and count as a step back.
    decode(decoder, makeSlice(sps, pSlice(1, 6)));
    decode(decoder, makeSlice(sps, pSlice(2, 10)));
    decode(decoder, makeSlice(sps, pSlice(3, 14)));
    EXPECT_EQ(decoder.PicOrderCnt, 14);
    // From 14 to 2 the lsb falls by 12, at least half the range, so it counts as a wrap: the msb
    // rises to 16 and the order count is 16 + 2.
    decode(decoder, makeSlice(sps, pSlice(4, 2)));
    EXPECT_EQ(decoder.PicOrderCntMsb, 16);
    EXPECT_EQ(decoder.PicOrderCnt, 18);
    // And back: a step up of more than half the range lowers the msb again.
    decode(decoder, makeSlice(sps, pSlice(5, 12)));
    EXPECT_EQ(decoder.PicOrderCntMsb, 0);
    EXPECT_EQ(decoder.PicOrderCnt, 12);
}

TEST(AvcNalDecoderTest, PocType0NonReferencePicturesDoNotMoveThePrevious) {
    SpsFields sps;
    AvcNalDecoder decoder = primed(sps);
    decode(decoder, makeSlice(sps, idr(0)));
    decode(decoder, makeSlice(sps, pSlice(1, 6)));
    decode(decoder, makeSlice(sps, pSlice(2, 12, 0)));  // non-reference
    EXPECT_EQ(decoder.PicOrderCnt, 12);
    // From 6 to 2 is a fall of 4, so the msb stays 0. Had the non-reference picture with 12 become
    // the previous one, the fall of 10 would count as a wrap and give 18.
    decode(decoder, makeSlice(sps, pSlice(2, 2, 0)));   // prev lsb is still 6, not 12
    EXPECT_EQ(decoder.PicOrderCnt, 2);
}

TEST(AvcNalDecoderTest, PocType0FrameTakesTheSmallerOfTopAndBottom) {
    SpsFields sps;
    AvcNalDecoder decoder = primed(sps, true);
    SliceFields s = pSlice(1, 8);
    s.picOrderPresent = true;
    // The bottom field is the top plus this delta: 8 - 3 gives 5, the smaller one. With +3 the
    // bottom is 11 and the top's 8 is kept.
    s.deltaBottom = -3;
    decode(decoder, makeSlice(sps, s));
    EXPECT_EQ(decoder.PicOrderCnt, 5);
    s.frameNum = 2;
    s.deltaBottom = 3;
    decode(decoder, makeSlice(sps, s));
    EXPECT_EQ(decoder.PicOrderCnt, 8);
}

// The avcC block of a track whose first SPS and, when given, first PPS are these.
AvcConfig avcConfigOf(const Bytes& sps, const Bytes& pps) {
    AvcConfig avcC;
    avcC.numSps = 1;
    avcC.spsLen[0] = static_cast<uint16_t>(sps.size());
    std::memcpy(avcC.sps[0], sps.data(), sps.size());
    // Returns before the copy because data() of an empty vector may be null, which memcpy does not
    // allow even for a length of 0.
    if (pps.empty()) return avcC;
    avcC.numPps = 1;
    avcC.ppsLen[0] = static_cast<uint16_t>(pps.size());
    std::memcpy(avcC.pps[0], pps.data(), pps.size());
    return avcC;
}

// Interlaced streams (frame_mbs_only_flag 0) whose PPS sets
// bottom_field_pic_order_in_frame_present_flag: a frame's order count is the earlier of its
// fields', read from the frame slice's second order-count field, which only the PPS announces.
TEST(AvcNalDecoderTest, PrimingWithTheAvcConfigReadsTheBottomFieldsOrderCount) {
    const struct {
        uint32_t pocType;
        int32_t bottomDelta;  // delta_pic_order_cnt_bottom (type 0) or delta_pic_order_cnt[1] (type 1)
        bool ppsInAvcC;
        int32_t poc;
    } cases[] = {
        {0, -1, true, 4},   // top 5, bottom 4
        {0, 2, true, 5},    // top 5, bottom 7
        {0, 0, false, 5},   // no PPS, no second field
        {1, -1, true, 3},   // top 4 (two cycle steps of 2), bottom 3
        {1, 0, false, 4},
    };
    for (const auto& c : cases) {
        SpsFields sps;
        sps.frameMbsOnly = 0;
        sps.pocType = c.pocType;
        // Gives the lsb 6 bits, so the value 5 used below lies far from a wrap.
        sps.log2LsbMinus4 = 2;
        sps.cycle = {2};
        const AvcConfig avcC = avcConfigOf(makeSps(sps), c.ppsInAvcC ? makePps(true) : Bytes{});
        AvcNalDecoder decoder;
        decoder.reset();
        // Takes the parameter sets from the avcC block instead of through decode(), so the slice
        // below is the first unit this decoder is given.
        decoder.prime(firstParameterSets(avcC));
        EXPECT_EQ(decoder.pic_order_present_flag, c.ppsInAvcC ? 1 : 0);
        SliceFields frame = pSlice(2, 5);
        frame.field = 0;
        frame.picOrderPresent = c.ppsInAvcC;
        // Both deltas can be set because makeSlice() writes only the one that belongs to the order
        // count type.
        frame.deltaBottom = c.bottomDelta;
        frame.delta1 = c.bottomDelta;
        decode(decoder, makeSlice(sps, frame));
        EXPECT_EQ(decoder.PicOrderCnt, c.poc) << "type " << c.pocType << " delta " << c.bottomDelta;
    }
}

TEST(AvcNalDecoderTest, PocType1FollowsTheReferenceCycle) {
    SpsFields sps;
    sps.pocType = 1;
    sps.offsetNonRef = -2;
    sps.offsetTopToBottom = 0;
    sps.cycle = {2, 4};
    AvcNalDecoder decoder = primed(sps);
    EXPECT_EQ(decoder.num_ref_frames_in_pic_order_cnt_cycle, 2u);
    SliceFields first = idr();
    decode(decoder, makeSlice(sps, first));
    EXPECT_EQ(decoder.PicOrderCnt, 0);
    // The cycle 2, 4 adds 2 for the first reference frame, 4 for the second and 2 again for the
    // third: 2, 6, 8. Frame 4 is not a reference, so it counts only the three frames before it,
    // then adds offsetNonRef and delta0: 8 - 2 + 1 = 7.
    const struct {
        uint32_t frameNum;
        uint8_t refIdc;
        int32_t delta0;
        int32_t poc;
    } steps[] = {{1, 2, 0, 2}, {2, 2, 0, 6}, {3, 2, 0, 8}, {4, 0, 1, 7}};
    for (const auto& step : steps) {
        SliceFields s = pSlice(step.frameNum, 0, step.refIdc);
        s.delta0 = step.delta0;
        decode(decoder, makeSlice(sps, s));
        EXPECT_EQ(decoder.PicOrderCnt, step.poc) << "frame_num " << step.frameNum;
    }
}

TEST(AvcNalDecoderTest, PocType2CountsFramesAndWrapsFrameNum) {
    SpsFields sps;
    sps.pocType = 2;  // 4 frame_num bits: MaxFrameNum 16
    AvcNalDecoder decoder = primed(sps);
    decode(decoder, makeSlice(sps, idr()));
    EXPECT_EQ(decoder.PicOrderCnt, 0);
    // Type 2 derives the order from frame_num alone: twice the running frame number for a
    // reference picture.
    for (uint32_t fn = 1; fn < 16; ++fn) {
        decode(decoder, makeSlice(sps, pSlice(fn, 0)));
        EXPECT_EQ(decoder.PicOrderCnt, static_cast<int32_t>(2 * fn));
    }
    // frame_num falls from 15 to 0, which adds MaxFrameNum to the offset: 2 * (16 + 0) = 32. The
    // non-reference picture after it gets one less than double, 2 * 17 - 1 = 33.
    decode(decoder, makeSlice(sps, pSlice(0, 0)));
    EXPECT_EQ(decoder.FrameNumOffset, 16u);
    EXPECT_EQ(decoder.PicOrderCnt, 32);
    decode(decoder, makeSlice(sps, pSlice(1, 0, 0)));  // non-reference
    EXPECT_EQ(decoder.PicOrderCnt, 33);
}

TEST(AvcNalDecoderTest, HugePocCycleStopsAtTheEndOfTheData) {
    // A corrupt SPS claims about four billion cycle entries: the read stops with the data
    // and the order count sums only the stored slots.
    BitWriter w;
    w.u(8, 66).u(8, 0).u(8, 30).ue(0).ue(0).ue(1).u(1, 0).se(0).se(0).ue(0xFFFFFFF0u);
    // Far fewer entries than claimed, but more than the slots up to index 254 that are checked
    // below.
    for (int i = 0; i < 300; ++i) w.se(1);
    AvcNalDecoder decoder;
    EXPECT_EQ(decode(decoder, withHeader(0x67, w.trailing().bytes())), 1);
    // The claimed count is stored as read, so code that walks the cycle has to limit itself to the
    // stored entries.
    EXPECT_EQ(decoder.num_ref_frames_in_pic_order_cnt_cycle, 0xFFFFFFF0u);
    EXPECT_EQ(decoder.offset_for_ref_frame[0], 1);
    EXPECT_EQ(decoder.offset_for_ref_frame[254], 1);
    EXPECT_EQ(decoder.frame_mbs_only_flag, 0);  // read past the data as zero
    SpsFields sps;
    sps.pocType = 1;
    decode(decoder, makePps(false));
    SliceFields s = pSlice(9, 0);
    // The SPS ended up with frame_mbs_only_flag 0, so the slice must carry a field_pic_flag
    // although the SpsFields given to makeSlice() say frames only.
    s.field = 0;
    decode(decoder, makeSlice(sps, s));
    EXPECT_EQ(decoder.PicOrderCnt, 9);  // nine ones of the cycle
}

TEST(AvcNalDecoderTest, HrdLoopWithACorruptCountEnds) {
    SpsFields sps;
    BitWriter w;
    writeSpsBody(w, sps);
    w.u(1, 1);                        // vui_parameters_present_flag
    // The five VUI flags before the HRD are off: aspect ratio, overscan, video signal type, chroma
    // location and timing.
    w.u(1, 0).u(1, 0).u(1, 0).u(1, 0).u(1, 0);
    w.u(1, 1);                        // nal_hrd_parameters_present_flag
    w.ue(0xFFFFFFFEu).u(4, 0).u(4, 0);  // cpb_cnt_minus1 out of any range
    // These few codes are all the loop can read before the data ends. The SPS is still accepted,
    // since the picture size comes before the VUI.
    for (int i = 0; i < 50; ++i) w.ue(3);
    AvcNalDecoder decoder;
    EXPECT_EQ(decode(decoder, withHeader(0x67, w.trailing().bytes())), 1);
    EXPECT_EQ(decoder.width, 160u);
}

TEST(AvcNalDecoderTest, SpsWithVuiAndScalingMatricesParses) {
    SpsFields sps;
    sps.profile = 100;
    BitWriter w;
    w.u(8, 100).u(8, 0).u(8, 40).ue(0).ue(1).ue(0).ue(0).u(1, 0);
    w.u(1, 1);  // seq_scaling_matrix_present_flag
    for (int i = 0; i < 8; ++i) {
        w.u(1, i % 2);
        if (i % 2) {
            // The first six lists are 4x4 with 16 entries, the last two 8x8 with 64.
            const int size = i < 6 ? 16 : 64;
            // Entries are coded as differences from a start value of 8, so this gives 16
            // throughout. The scale never becomes 0, which would end the list early, so each
            // listed delta has to be read.
            for (int j = 0; j < size; ++j) w.se(j == 0 ? 8 : 0);
        }
    }
    // The fields checked below lie behind the scaling lists and come out right only if these were
    // consumed to the last bit: 29 and 16 stand for 30 by 17 macroblocks, 480x272.
    w.ue(2).ue(0).ue(3).ue(1).u(1, 0).ue(29).ue(16).u(1, 1).u(1, 1).u(1, 0);
    w.u(1, 1);                                        // VUI
    w.u(1, 1).u(8, 255).u(16, 1).u(16, 1);           // aspect ratio, extended SAR
    w.u(1, 0).u(1, 1).u(3, 5).u(1, 0).u(1, 1).u(8, 1).u(8, 1).u(8, 1);
    w.u(1, 0).u(1, 1).u(32, 1001).u(32, 60000).u(1, 1);
    w.u(1, 0).u(1, 0).u(1, 0).u(1, 1).u(1, 1).ue(0).ue(0).ue(16).ue(16).ue(2).ue(4);
    AvcNalDecoder decoder;
    EXPECT_EQ(decode(decoder, withHeader(0x67, w.trailing().bytes())), 1);
    EXPECT_EQ(decoder.log2_max_frame_num_minus4, 2u);
    EXPECT_EQ(decoder.log2_max_pic_order_cnt_lsb_minus4, 3u);
    EXPECT_EQ(decoder.width, 480u);
    EXPECT_EQ(decoder.height, 272u);
}

TEST(AvcNalDecoderTest, ParseSliceInfoReadsWithoutChangingTheDecoder) {
    SpsFields sps;
    sps.log2FrameNumMinus4 = 2;
    AvcNalDecoder decoder = primed(sps);
    SliceFields s = idr(6);
    s.frameNum = 0;
    s.idrPicId = 3;
    s.sliceType = 7;
    s.ppsId = 1;
    s.firstMb = 12;
    const Bytes nal = makeSlice(sps, s);
    // A copy of the decoder from before the call. The slice's type and idr_pic_id differ from the
    // decoder's own, so a parser that stored them would be noticed.
    const AvcNalDecoder before = decoder;
    AvcSliceInfo info;
    ASSERT_TRUE(decoder.parseSliceInfo(nal.data(), static_cast<uint32_t>(nal.size()), info));
    EXPECT_EQ(info.nal_ref_idc, 3);
    EXPECT_EQ(info.nal_unit_type, 5);
    EXPECT_EQ(info.first_mb_in_slice, 12u);
    EXPECT_EQ(info.slice_type, 7u);
    EXPECT_EQ(info.pic_parameter_set_id, 1u);
    EXPECT_EQ(info.idr_pic_id, 3u);
    EXPECT_EQ(info.pic_order_cnt_lsb, 6u);
    EXPECT_EQ(decoder.nal_unit_type, before.nal_unit_type);
    EXPECT_EQ(decoder.frame_num, before.frame_num);
    EXPECT_EQ(decoder.idr_pic_id, before.idr_pic_id);
}

TEST(AvcNalDecoderTest, ParseSliceInfoRefusals) {
    SpsFields sps;
    AvcNalDecoder decoder = primed(sps);
    AvcSliceInfo info;
    SliceFields badType = pSlice(1, 2);
    // Slice types run from 0 to 9.
    badType.sliceType = 11;
    Bytes nal = makeSlice(sps, badType);
    EXPECT_FALSE(decoder.parseSliceInfo(nal.data(), static_cast<uint32_t>(nal.size()), info));
    nal = makeSps(sps);
    EXPECT_FALSE(decoder.parseSliceInfo(nal.data(), static_cast<uint32_t>(nal.size()), info));
    nal = makeSlice(sps, pSlice(1, 2));
    // Sets the forbidden bit of an otherwise valid slice.
    nal[0] |= 0x80;
    EXPECT_FALSE(decoder.parseSliceInfo(nal.data(), static_cast<uint32_t>(nal.size()), info));
    nal = makeSlice(sps, pSlice(1, 2));
    // The one payload byte holds first_mb_in_slice, slice_type, the PPS id and a single bit of the
    // 4-bit frame_num. The same unit at full length is accepted next, so the cut alone causes the
    // refusal.
    EXPECT_FALSE(decoder.parseSliceInfo(nal.data(), 2, info));  // header cut short
    EXPECT_TRUE(decoder.parseSliceInfo(nal.data(), static_cast<uint32_t>(nal.size()), info));
}

}  // namespace

namespace {

// With escapeBytesToo, an escape byte must also be followed by a byte an encoder escapes
// (0 to 3), or end the unit.
TEST(StreamSliceFitTest, StartCodePatternsAreNeverInAUnit) {
    // Two zero bytes in a row must not be followed by 0, 1 or 2, but may be followed by 3 or end
    // the unit. In 45 00 00 03 04 the escape is followed by 4, a byte that needed none, so only
    // the stricter check rejects it.
    const struct {
        std::vector<uint8_t> payload;
        bool escaped;
        bool escapedWithEscapeBytes;
    } cases[] = {
        {{}, true, true},
        {{0x00, 0x00}, true, true},
        {{0x12, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, true, true},
        {{0x12, 0x00, 0x00, 0x00}, false, false},
        {{0x00, 0x00, 0x01, 0x45}, false, false},
        {{0x45, 0x00, 0x00, 0x02}, false, false},
        {{0x45, 0x00, 0x01, 0x00, 0x02}, true, true},
        {{0x45, 0x00, 0x00, 0x03, 0x03}, true, true},
        {{0x45, 0x00, 0x00, 0x03, 0x04}, true, false},
        {{0x00, 0x00, 0x03, 0x8F, 0x45}, true, false},
    };
    for (const auto& c : cases) {
        const auto size = static_cast<uint32_t>(c.payload.size());
        EXPECT_EQ(escapesStartCodes(c.payload.data(), size), c.escaped);
        EXPECT_EQ(escapesStartCodes(c.payload.data(), size, /*escapeBytesToo=*/true), c.escapedWithEscapeBytes);
    }
    // 88 is the Extended profile, which has data partitioning. The value 0 names no profile and is
    // not ruled out, while High, 100, is.
    EXPECT_TRUE(mayHoldDataPartitions(88));
    EXPECT_TRUE(mayHoldDataPartitions(0));
    EXPECT_FALSE(mayHoldDataPartitions(100));
}

}  // namespace
