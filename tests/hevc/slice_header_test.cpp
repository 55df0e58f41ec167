// Slice segment headers built bit by bit against parameter sets set up by
// hand: what each element's presence depends on, the widths of the u(v)
// elements, and every check with its exact message.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"
#include "tests/hevc/bit_writer.h"

namespace {

using tarnwick_test::BitWriter;

// These are nal_unit_type codes of the HEVC standard. The type decides which elements a header
// holds: 16 to 23 add no_output_of_prior_pics_flag, and 19 and 20 drop the picture order lsb and
// the reference picture sets.
constexpr unsigned kTrailR = 1;
constexpr unsigned kIdrWRadl = 19;
constexpr unsigned kIdrNLp = 20;
constexpr unsigned kCra = 21;
// A slice_type that was not read stays 0, the code of a B slice. A check for 0 after an early stop
// therefore means "not reached", not "B slice".
constexpr unsigned kSliceB = 0;
constexpr unsigned kSliceP = 1;
constexpr unsigned kSliceI = 2;

// Builds a set whose counts and delta lists take their sizes from the two flag lists, so the four
// lists cannot disagree. explicitSet({1}, {}) gives one negative picture with delta_poc_s0_minus1
// {0} and no positive picture.
HEVC::ShortTermRefPicSet explicitSet(std::vector<uint8_t> usedS0, std::vector<uint8_t> usedS1)
{
    HEVC::ShortTermRefPicSet set;
    set.num_negative_pics = static_cast<uint32_t>(usedS0.size());
    set.num_positive_pics = static_cast<uint32_t>(usedS1.size());
    set.delta_poc_s0_minus1.assign(usedS0.size(), 0);
    set.delta_poc_s1_minus1.assign(usedS1.size(), 0);
    // The moves come last because the sizes above are read from the same vectors, which may be
    // empty afterwards.
    set.used_by_curr_pic_s0_flag = std::move(usedS0);
    set.used_by_curr_pic_s1_flag = std::move(usedS1);
    return set;
}

// A test changes fields of sps and pps, writes a header with exactly the elements those fields
// call for, and parses it. The parser holds the same two objects by shared pointer, so changes
// made after SetUp still count. Many headers end in a distinctive slice_qp_delta: one bit too many
// or too few read before it would shift its code, so a correct value also confirms the presence
// and width of the elements before it.
class SliceHeaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 64 x 48 luma samples in 16 x 16 blocks: 4 x 3 = 12 coding tree blocks.
        sps = std::make_shared<HEVC::SPS>();
        // Format 1 (4:2:0) has chroma, so a prediction weight table carries the chroma denominator
        // and the chroma flags that the weight tests write.
        sps->chroma_format_idc = 1;
        sps->pic_width_in_luma_samples = 64;
        sps->pic_height_in_luma_samples = 48;
        // Block size is 2^(0 + 3 + 1) = 16 samples, from this field plus 3 and the difference on
        // the next line.
        sps->log2_min_luma_coding_block_size_minus3 = 0;
        sps->log2_diff_max_min_luma_coding_block_size = 1;
        // The lsb takes 4 + 4 = 8 bits, the width that trailStart and the long-term entries write.
        // A test that changes this must write its own header start.
        sps->log2_max_pic_order_cnt_lsb_minus4 = 4;
        // The limit of 4 leaves room for the one negative and one positive picture of
        // ownRefPicSet; a set with more pictures than this is refused.
        sps->sps_max_dec_pic_buffering_minus1 = {4};
        pps = std::make_shared<HEVC::PPS>();
        // Both sets sit under id 0, the PPS id that idrStart and trailStart write.
        parser.m_spsMap[0] = sps;
        parser.m_ppsMap[0] = pps;
    }

    std::shared_ptr<HEVC::Slice> parse(const BitWriter& bits, unsigned type)
    {
        // The trailing bits go onto a copy, so the caller's writer still ends at its last header
        // element.
        BitWriter whole = bits;
        whole.trailingBits();
        const auto nal = whole.nal(type);
        auto unit = parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), type, true);
        auto slice = std::dynamic_pointer_cast<HEVC::Slice>(unit);
        // An EXPECT is used because the ASSERT macros return without a value and do not compile in
        // a function that returns a pointer.
        EXPECT_TRUE(slice);
        return slice;
    }

    // Runs the header reader on a slice the test keeps (m_direct) and
    // returns the bit reader's error text.
    std::string parseDirectly(const BitWriter& bits, unsigned type)
    {
        BitWriter whole = bits;
        whole.trailingBits();
        // These bytes start at the first header element, without the two-byte NAL unit header,
        // because the header reader is called directly. They sit in a member since the bit reader
        // gets just a pointer and a length.
        m_bytes = whole.ebsp();
        // The slice is created here, so the fields filled in before an exception can still be
        // checked after it.
        m_direct = std::make_shared<HEVC::Slice>(type);
        HEVC::BitstreamReader reader(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
        try {
            parser.parse_slice_segment_header(m_direct, reader, true);
        } catch (const std::exception& e) {
            return e.what();
        }
        // A run without an exception also returns text, so a test that expects an error fails with
        // a readable difference. A failure that is merely recorded in the slice ends here too.
        return "no error";
    }

    // An IDR slice up to slice_type: the shortest way to the later elements.
    static BitWriter idrStart(unsigned sliceType = kSliceI)
    {
        BitWriter w;
        w.flag(1).flag(0).ue(0).ue(sliceType);
        return w;
    }

    // A first slice segment of a TRAIL_R picture up to its lsb (8 bits).
    static BitWriter trailStart(unsigned sliceType, unsigned lsb = 5)
    {
        BitWriter w;
        // Type 1 lies below 16, so no no_output_of_prior_pics_flag follows the first flag.
        w.flag(1).ue(0).ue(sliceType).u(8, lsb);
        return w;
    }

    // st_ref_pic_set of the slice itself (stRpsIdx = 0 when the SPS has no
    // sets): one negative and one positive picture.
    static void ownRefPicSet(BitWriter& w, bool usedS0 = true, bool usedS1 = true)
    {
        // A set with index 0 has no earlier set to be predicted from, so no prediction flag stands
        // between this flag and the counts. The two used flags decide NumPicTotalCurr: 2 by
        // default, 1 when one of them is false.
        w.flag(0);                       // short_term_ref_pic_set_sps_flag
        w.ue(1).ue(1);                   // num_negative_pics, num_positive_pics
        // A delta_minus1 of 0 means one picture order step back. With the default lsb 5 that is
        // picture 4, and the 2 on the next line means three steps forward, picture 8. The unequal
        // values keep the two lists apart.
        w.ue(0).flag(usedS0);            // delta_poc_s0_minus1[0], used
        w.ue(2).flag(usedS1);            // delta_poc_s1_minus1[0], used
    }

    HEVC::NalUnitParser parser;
    std::shared_ptr<HEVC::SPS> sps;
    std::shared_ptr<HEVC::PPS> pps;
    std::shared_ptr<HEVC::Slice> m_direct;
    std::vector<uint8_t> m_bytes;
};

// --- parameter sets ---------------------------------------------------------

TEST_F(SliceHeaderTest, MissingPpsIsRecordedAndLeavesAnEmptyMapEntry)
{
    BitWriter w;
    w.flag(1).ue(5).ue(kSliceI);
    auto slice = parse(w, kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(parser.m_errorText, "Slice: slice_pic_parameter_set_id=5, but PPS with this id not exists; ");
    EXPECT_EQ(slice->slice_type, 0u);
    // The lookup itself inserts id 5 with a null pointer, so a key in m_ppsMap does not prove that
    // a PPS was received. The ASSERT guards the at() call below, which throws for a missing key.
    ASSERT_EQ(parser.m_ppsMap.count(5), 1u);
    EXPECT_FALSE(parser.m_ppsMap.at(5));
}

// Here the PPS is found, but it refers to SPS 3. Unlike the PPS lookup, this one leaves no entry
// behind in its map.
TEST_F(SliceHeaderTest, MissingSpsIsRecordedWithThePpsReference)
{
    pps->pps_seq_parameter_set_id = 3;
    BitWriter w;
    w.flag(1).ue(0).ue(kSliceI);
    auto slice = parse(w, kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(parser.m_errorText, "Slice: pps_seq_parameter_set_id=3, but SPS with this id not exists; ");
    EXPECT_EQ(parser.m_spsMap.count(3), 0u);
}

// The error text grows from one parse to the next, each message closed by "; ". Tests that compare
// the text after a second failing parse therefore clear it first.
TEST_F(SliceHeaderTest, TwoFailingCandidatesLeaveBothMessagesInOrder)
{
    BitWriter a;
    // Nothing needs to follow the id, since the reader stops at the unknown PPS.
    a.flag(1).ue(7);
    parse(a, kTrailR);
    parse(trailStart(3), kTrailR);
    EXPECT_EQ(parser.m_errorText,
              "Slice: slice_pic_parameter_set_id=7, but PPS with this id not exists; "
              "Slice: slice_type=3, but must be in range (0-2); ");
}

// --- segment address and dependent segments ---------------------------------

TEST_F(SliceHeaderTest, FirstSegmentReadsNeitherDependentFlagNorAddress)
{
    // Even with dependent segments enabled, the first segment of a picture goes from the PPS id
    // directly to slice_type; its address is 0 by definition.
    pps->dependent_slice_segments_enabled_flag = 1;
    BitWriter w = idrStart();
    w.se(3);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->first_slice_segment_in_pic_flag, 1);
    EXPECT_EQ(slice->dependent_slice_segment_flag, 0);
    EXPECT_EQ(slice->slice_segment_address, 0u);
    EXPECT_EQ(slice->slice_qp_delta, 3);
}

// A picture size and the number of address bits expected for it in 16 x 16 blocks.
struct AddressCase {
    uint32_t width, height;
    unsigned bits;
};

class SliceAddressWidthTest : public SliceHeaderTest, public ::testing::WithParamInterface<AddressCase> {};

// Ceil(Log2(PicSizeInCtbsY)) bits, in 16 x 16 blocks, partial blocks counted.
TEST_P(SliceAddressWidthTest, AddressTakesCeilLog2OfThePictureSizeInBlocks)
{
    sps->pic_width_in_luma_samples = GetParam().width;
    sps->pic_height_in_luma_samples = GetParam().height;
    const unsigned bits = GetParam().bits;
    // All ones in the expected width, so a missing bit changes the value. For 48 x 16 the address
    // is 3 although the blocks are numbered 0 to 2: the case measures the width, not a limit on
    // the address.
    const uint32_t address = bits == 0 ? 0 : (1u << bits) - 1;
    BitWriter w;
    w.flag(0).ue(0).u(bits, address).ue(kSliceI).u(8, 0).flag(0).ue(0).ue(0).se(-2);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_segment_address, address);
    EXPECT_EQ(slice->slice_type, kSliceI);
    EXPECT_EQ(slice->slice_qp_delta, -2);
}

// The sizes sit around powers of two. 64 x 64 gives 4 x 4 = 16 blocks and still 4 bits; one more
// sample of width starts a fifth column, 5 x 4 = 20 blocks, and needs 5 bits.
INSTANTIATE_TEST_SUITE_P(PictureSizes, SliceAddressWidthTest,
                         ::testing::Values(AddressCase{16, 16, 0},  // one block: no bit
                                           AddressCase{32, 16, 1},  // 2 blocks
                                           AddressCase{48, 16, 2},  // 3 blocks
                                           AddressCase{64, 48, 4},  // 12 blocks
                                           AddressCase{65, 48, 4},  // 15 blocks
                                           AddressCase{64, 64, 4},  // 16 blocks
                                           AddressCase{65, 64, 5})); // 20 blocks

// A dependent segment skips everything between its address and the entry points. The skipped
// fields keep their initial values, which for pic_output_flag is 1.
TEST_F(SliceHeaderTest, DependentSegmentReadsOnlyAddressEntryPointsAndExtension)
{
    pps->dependent_slice_segments_enabled_flag = 1;
    pps->entropy_coding_sync_enabled_flag = 1;
    pps->slice_segment_header_extension_present_flag = 1;
    BitWriter w;
    // The dependent flag comes before the address, and 12 blocks make the address 4 bits wide.
    w.flag(0).ue(0).flag(1).u(4, 9);        // dependent, address 9 of 12
    // The picture has 48 / 16 = 3 block rows, so wavefront allows at most 2 entry points and this
    // count sits on the limit. The second number is offset_len_minus1: 3 gives offsets of 4 bits.
    w.ue(2).ue(3).u(4, 11).u(4, 12);        // entry points: 2 offsets of 4 bits
    w.ue(2).u(8, 0xAB).u(8, 0xCD);          // extension
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->dependent_slice_segment_flag, 1);
    EXPECT_EQ(slice->slice_segment_address, 9u);
    EXPECT_EQ(slice->slice_type, 0u);
    EXPECT_EQ(slice->slice_pic_order_cnt_lsb, 0u);
    EXPECT_EQ(slice->pic_output_flag, 1);
    EXPECT_EQ(slice->num_entry_point_offsets, 2u);
    EXPECT_EQ(slice->offset_len_minus1, 3u);
    EXPECT_EQ(slice->entry_point_offset_minus1, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(slice->slice_segment_header_extension_data_byte, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST_F(SliceHeaderTest, DependentFlagIsNotReadWhenThePpsDisablesDependentSegments)
{
    BitWriter w;
    // The address is written as 0001. A reader that took its first bit for a dependent flag would
    // go on with 001 and the first 0 of slice_type, and get address 2 instead of 1.
    w.flag(0).ue(0).u(4, 1).ue(kSliceI).u(8, 0).flag(0).ue(0).ue(0).se(0);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->dependent_slice_segment_flag, 0);
    EXPECT_EQ(slice->slice_segment_address, 1u);
}

// --- the independent part up to the reference picture sets -----------------

TEST_F(SliceHeaderTest, IrapTypesReadNoOutputOfPriorPicsFlag)
{
    // The error text is not cleared between the rounds because none of them should add to it.
    for (unsigned type : {16u, 19u, 20u, 21u}) {
        BitWriter w;
        w.flag(1).flag(1).ue(0).ue(kSliceI);
        // The IDR types alone leave out the lsb and the reference sets. Types 16 and 21 are random
        // access pictures too but still carry them, here as lsb 0 and an empty own set.
        if (type != kIdrWRadl && type != kIdrNLp)
            w.u(8, 0).flag(0).ue(0).ue(0);
        w.se(1);
        auto slice = parse(w, type);
        EXPECT_FALSE(slice->failed) << type << ": " << parser.m_errorText;
        EXPECT_EQ(slice->no_output_of_prior_pics_flag, 1) << type;
        EXPECT_EQ(slice->slice_qp_delta, 1) << type;
    }
}

TEST_F(SliceHeaderTest, ReservedFlagsOutputFlagAndColourPlaneFollowThePpsAndSps)
{
    pps->num_extra_slice_header_bits = 3;
    pps->output_flag_present_flag = 1;
    sps->separate_colour_plane_flag = 1;
    BitWriter w;
    // The three reserved flags stand between the PPS id and slice_type. After the type come
    // pic_output_flag 0, which differs from the initial 1 and so proves the read, and a two-bit
    // colour plane 2.
    w.flag(1).flag(0).ue(0).flag(1).flag(0).flag(1).ue(kSliceI).flag(0).u(2, 2).se(4);
    auto slice = parse(w, kIdrNLp);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_reserved_flag, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(slice->pic_output_flag, 0);
    EXPECT_EQ(slice->colour_plane_id, 2);
    EXPECT_EQ(slice->slice_qp_delta, 4);
}

// The value is stored before it is tested, so the slice keeps the refused 3. The lsb 5 that
// follows in the stream is not read and stays 0.
TEST_F(SliceHeaderTest, SliceTypeAboveTwoIsOutOfRange)
{
    auto slice = parse(trailStart(3), kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(parser.m_errorText, "Slice: slice_type=3, but must be in range (0-2); ");
    EXPECT_EQ(slice->slice_type, 3u);
    EXPECT_EQ(slice->slice_pic_order_cnt_lsb, 0u);
}

// The SPS enables temporal prediction and long-term pictures, yet their elements belong to the
// part an IDR slice skips together with the lsb, so slice_qp_delta follows slice_type directly.
TEST_F(SliceHeaderTest, IdrSliceReadsNoPictureOrderNorReferenceSets)
{
    sps->sps_temporal_mvp_enabled_flag = 1;
    sps->long_term_ref_pics_present_flag = 1;
    BitWriter w = idrStart();
    w.se(-5);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_pic_order_cnt_lsb, 0u);
    EXPECT_EQ(slice->short_term_ref_pic_set_sps_flag, 0);
    EXPECT_EQ(slice->slice_temporal_mvp_enabled_flag, 0);
    EXPECT_EQ(slice->slice_qp_delta, -5);
}

TEST_F(SliceHeaderTest, PictureOrderLsbOf32BitsOrMoreIsRefused)
{
    // The last two would wrap to widths of 0 and 3 bits in 32-bit arithmetic.
    for (uint32_t minus4 : {28u, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        // A new parser for each round drops the error text of the round before; its maps start out
        // empty, so both parameter sets are entered again. The widths asked for are 28 + 4 = 32
        // bits and two values beyond 2^32 - 1.
        HEVC::NalUnitParser fresh;
        parser = fresh;
        parser.m_spsMap[0] = sps;
        parser.m_ppsMap[0] = pps;
        sps->log2_max_pic_order_cnt_lsb_minus4 = minus4;
        BitWriter w;
        w.flag(1).ue(0).ue(kSliceI).u(32, 0);
        auto slice = parse(w, kTrailR);
        EXPECT_TRUE(slice->failed) << minus4;
        EXPECT_EQ(parser.m_errorText, "Slice: pic_order_cnt_lsb size more then 32 bits; ") << minus4;
        EXPECT_EQ(slice->slice_pic_order_cnt_lsb, 0u) << minus4;
    }
}

TEST_F(SliceHeaderTest, PictureOrderLsbOf31BitsIsRead)
{
    // 27 + 4 = 31 bits is the widest lsb accepted. The test value has its top bit set and its
    // lowest bit clear, so a width wrong by one bit changes it.
    sps->log2_max_pic_order_cnt_lsb_minus4 = 27;
    BitWriter w;
    w.flag(1).ue(0).ue(kSliceI).u(31, 0x7FFFFFFE).flag(0).ue(0).ue(0).se(0);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_pic_order_cnt_lsb, 0x7FFFFFFEu);
}

// --- short-term reference picture set ---------------------------------------

TEST_F(SliceHeaderTest, OwnReferencePictureSetIsReadIntoTheSlice)
{
    BitWriter w = trailStart(kSliceP);
    ownRefPicSet(w);
    // With the defaults of SetUp, list modification, temporal prediction, CABAC init and weights
    // are all off, so a P slice has just these two elements before slice_qp_delta.
    w.flag(0).ue(2).se(0);   // override flag, five_minus_max_num_merge_cand, qp
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_pic_order_cnt_lsb, 5u);
    const auto& set = slice->short_term_ref_pic_set;
    EXPECT_EQ(set.num_negative_pics, 1u);
    EXPECT_EQ(set.num_positive_pics, 1u);
    EXPECT_EQ(set.delta_poc_s1_minus1, (std::vector<uint32_t>{2}));
    EXPECT_EQ(slice->five_minus_max_num_merge_cand, 2u);
}

TEST_F(SliceHeaderTest, FailureInTheOwnReferencePictureSetStopsTheReader)
{
    // Makes num_long_term_pics the next element after the set, so that reading on past the failure
    // would show up in that field.
    sps->long_term_ref_pics_present_flag = 1;
    sps->sps_max_dec_pic_buffering_minus1 = {1};
    BitWriter w = trailStart(kSliceP);
    // Two negative pictures against a limit of 1. Both entries are written in full, so the count
    // is the sole reason to fail.
    w.flag(0).ue(2).ue(0).ue(0).flag(1).ue(0).flag(1);
    w.ue(3);   // would be num_long_term_pics
    auto slice = parse(w, kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(parser.m_errorText, "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1; ");
    EXPECT_EQ(slice->num_long_term_pics, 0u);
}

// A number of sets in the SPS and the expected width of short_term_ref_pic_set_idx.
struct SetIndexCase {
    uint32_t sets;
    unsigned bits;
};

class SliceSetIndexTest : public SliceHeaderTest, public ::testing::WithParamInterface<SetIndexCase> {};

TEST_P(SliceSetIndexTest, SpsSetIndexTakesCeilLog2OfTheSetCount)
{
    const SetIndexCase c = GetParam();
    sps->num_short_term_ref_pic_sets = c.sets;
    sps->short_term_ref_pic_set.assign(c.sets, explicitSet({1}, {}));
    // The last index uses the full width: for 5 sets it is 4, written as 100 in 3 bits. With one
    // set no index is written and the field must stay 0.
    const uint32_t index = c.bits == 0 ? 0 : c.sets - 1;
    BitWriter w = trailStart(kSliceI);
    w.flag(1).u(c.bits, index).se(7);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->short_term_ref_pic_set_sps_flag, 1);
    EXPECT_EQ(slice->short_term_ref_pic_set_idx, index);
    EXPECT_EQ(slice->slice_qp_delta, 7);
}

// Four sets still need 2 bits and the fifth brings the third, so the table catches a width taken
// from the bit length of the count itself, which is 3 for 4.
INSTANTIATE_TEST_SUITE_P(SetCounts, SliceSetIndexTest,
                         ::testing::Values(SetIndexCase{1, 0}, SetIndexCase{2, 1}, SetIndexCase{3, 2},
                                           SetIndexCase{4, 2}, SetIndexCase{5, 3}));

// --- long-term references ----------------------------------------------------

struct LongTermCase {
    // The number of long-term candidates in the SPS and the expected width of lt_idx_sps.
    uint32_t spsPictures;
    unsigned indexBits;
};

class SliceLongTermIndexTest : public SliceHeaderTest, public ::testing::WithParamInterface<LongTermCase> {};

TEST_P(SliceLongTermIndexTest, LongTermIndexTakesCeilLog2OfTheSpsCount)
{
    const LongTermCase c = GetParam();
    sps->long_term_ref_pics_present_flag = 1;
    sps->num_long_term_ref_pics_sps = c.spsPictures;
    // The SPS lists get as many entries as the count announces, so that an index up to
    // c.spsPictures - 1 has an entry to refer to.
    sps->lt_ref_pic_poc_lsb_sps.assign(c.spsPictures, 0);
    sps->used_by_curr_pic_lt_sps_flag.assign(c.spsPictures, 1);
    sps->num_short_term_ref_pic_sets = 1;
    sps->short_term_ref_pic_set = {explicitSet({1}, {})};
    const uint32_t index = c.indexBits == 0 ? 0 : c.spsPictures - 1;
    BitWriter w = trailStart(kSliceI);
    w.flag(1);                                   // the SPS's only set
    // The two counts add up to one list of entries: those picked from the SPS come first, then
    // those the slice describes itself.
    w.ue(1).ue(1);                               // num_long_term_sps, num_long_term_pics
    w.u(c.indexBits, index).flag(1).ue(6);       // entry 0: from the SPS, msb cycle 6
    w.u(8, 0xC3).flag(1).flag(0);                // entry 1: lsb, used, no msb
    w.se(-1);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->num_long_term_sps, 1u);
    EXPECT_EQ(slice->num_long_term_pics, 1u);
    // Both kinds of entry share the same positions, and a field that an entry does not send stays
    // 0. Entry 0 has an index but no lsb, and entry 1 has an lsb but no index.
    EXPECT_EQ(slice->lt_idx_sps, (std::vector<uint32_t>{index, 0}));
    EXPECT_EQ(slice->poc_lsb_lt, (std::vector<uint32_t>{0, 0xC3}));
    // Entry 0 stays 0 although the SPS marks its picture as used: this list holds what the slice
    // header sent, not what the SPS says.
    EXPECT_EQ(slice->used_by_curr_pic_lt_flag, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(slice->delta_poc_msb_present_flag, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(slice->delta_poc_msb_cycle_lt, (std::vector<uint32_t>{6, 0}));
    EXPECT_EQ(slice->slice_qp_delta, -1);
}

INSTANTIATE_TEST_SUITE_P(SpsCounts, SliceLongTermIndexTest,
                         ::testing::Values(LongTermCase{1, 0}, LongTermCase{2, 1}, LongTermCase{3, 2},
                                           LongTermCase{4, 2}, LongTermCase{5, 3}));

TEST_F(SliceHeaderTest, WithoutSpsLongTermPicturesOnlyTheCountOfOwnPicturesIsRead)
{
    sps->long_term_ref_pics_present_flag = 1;
    BitWriter w = trailStart(kSliceI);
    ownRefPicSet(w);
    // One own picture with lsb 9, unused and without msb. If num_long_term_sps were expected
    // first, it would swallow the 1 and shift everything after it.
    w.ue(1).u(8, 9).flag(0).flag(0).se(2);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->num_long_term_sps, 0u);
    EXPECT_EQ(slice->poc_lsb_lt, (std::vector<uint32_t>{9}));
    EXPECT_EQ(slice->slice_qp_delta, 2);
}

TEST_F(SliceHeaderTest, TooManySpsLongTermPicturesFailAfterTheOwnCountIsRead)
{
    sps->long_term_ref_pics_present_flag = 1;
    sps->num_long_term_ref_pics_sps = 2;
    sps->used_by_curr_pic_lt_sps_flag = {1, 1};
    BitWriter w = trailStart(kSliceI);
    ownRefPicSet(w);
    // 3 exceeds the 2 pictures of the SPS, but the test comes after both counts are read. The
    // slice therefore keeps the 4, while no list has been sized yet.
    w.ue(3).ue(4);
    auto slice = parse(w, kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(parser.m_errorText, "Slice: num_long_term_sps=3, but must be in range (0-2); ");
    EXPECT_EQ(slice->num_long_term_pics, 4u);
    EXPECT_TRUE(slice->poc_lsb_lt.empty());
}

// A count that the rest of the unit cannot hold is refused before any list
// is sized for it, although well-formed entries follow.
TEST_F(SliceHeaderTest, LongTermCountBeyondTheUnitRaisesTheDataErrorBeforeSizing)
{
    sps->long_term_ref_pics_present_flag = 1;
    BitWriter w = trailStart(kSliceI);
    ownRefPicSet(w);
    // 2^32 - 2 entries are announced. Each takes at least 10 bits, 8 for the lsb and 2 flags, and
    // the loop below writes just four.
    w.ue(0xFFFFFFFEull);
    for (int i = 0; i < 4; ++i)
        w.u(8, 0x11).flag(1).flag(0);
    EXPECT_EQ(parseDirectly(w, kTrailR), "BitstreamReader: not enought data");
    // The count was stored before the exception, which shows that the reader got this far and
    // stopped between count and lists.
    EXPECT_EQ(m_direct->num_long_term_pics, 0xFFFFFFFEu);
    EXPECT_TRUE(m_direct->poc_lsb_lt.empty());
    EXPECT_TRUE(m_direct->delta_poc_msb_present_flag.empty());
}

TEST_F(SliceHeaderTest, TemporalMvpFlagFollowsTheSps)
{
    sps->sps_temporal_mvp_enabled_flag = 1;
    BitWriter w = trailStart(kSliceI);
    ownRefPicSet(w);
    // The flag comes after the reference picture sets, as the last element of the part that IDR
    // slices lack.
    w.flag(1).se(0);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_temporal_mvp_enabled_flag, 1);
}

TEST_F(SliceHeaderTest, ChromaSaoFlagIsReadWhateverTheChromaFormat)
{
    sps->sample_adaptive_offset_enabled_flag = 1;
    sps->chroma_format_idc = 0;
    BitWriter w = idrStart();
    // Luma 0 and chroma 1 differ, so a reader that skipped one flag in monochrome or swapped the
    // two would be noticed.
    w.flag(0).flag(1).se(3);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_sao_luma_flag, 0);
    EXPECT_EQ(slice->slice_sao_chroma_flag, 1);
    EXPECT_EQ(slice->slice_qp_delta, 3);
}

// --- P and B slices -----------------------------------------------------------

TEST_F(SliceHeaderTest, PpsDefaultsGiveTheActiveCountsWithoutATest)
{
    // Both values lie above 14, the limit for counts sent in the slice. Values taken over from the
    // PPS do not go through that test.
    pps->num_ref_idx_l0_default_active_minus1 = 20;
    pps->num_ref_idx_l1_default_active_minus1 = 30;
    BitWriter w = idrStart(kSliceI);
    w.se(0);
    auto intra = parse(w, kIdrWRadl);
    EXPECT_EQ(intra->num_ref_idx_l0_active_minus1, 20u);
    EXPECT_EQ(intra->num_ref_idx_l1_active_minus1, 30u);

    BitWriter b = trailStart(kSliceB);
    ownRefPicSet(b);
    // Override flag 0 keeps the PPS counts; then mvd_l1_zero_flag, the merge candidate number and
    // the QP delta follow.
    b.flag(0).flag(0).ue(0).se(0);
    auto slice = parse(b, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->num_ref_idx_l0_active_minus1, 20u);
}

TEST_F(SliceHeaderTest, OverriddenActiveCountAbove14IsOutOfRange)
{
    BitWriter p = trailStart(kSliceP);
    ownRefPicSet(p);
    p.flag(1).ue(15);
    parse(p, kTrailR);
    EXPECT_EQ(parser.m_errorText, "Slice: num_ref_idx_l0_active_minus1=15, but must be in range (0-14); ");

    parser.m_errorText.clear();
    BitWriter b = trailStart(kSliceB);
    ownRefPicSet(b);
    // List 0 passes with 14, the highest value allowed, so the reader goes on to list 1 and the
    // message names that list.
    b.flag(1).ue(14).ue(15);
    auto slice = parse(b, kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(slice->num_ref_idx_l0_active_minus1, 14u);
    EXPECT_EQ(parser.m_errorText, "Slice: num_ref_idx_l1_active_minus1=15, but must be in range (0-14); ");
}

TEST_F(SliceHeaderTest, PSliceReadsNoListOneCount)
{
    BitWriter w = trailStart(kSliceP);
    ownRefPicSet(w);
    w.flag(1).ue(1).ue(3).se(0);   // l0 count, then five_minus_max_num_merge_cand
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->num_ref_idx_l0_active_minus1, 1u);
    // This 0 is the PPS default. Had a count for list 1 been read, it would have taken the 3 meant
    // for the merge candidates.
    EXPECT_EQ(slice->num_ref_idx_l1_active_minus1, 0u);
    EXPECT_EQ(slice->five_minus_max_num_merge_cand, 3u);
}

TEST_F(SliceHeaderTest, ListModificationNeedsMoreThanOneCurrentPicture)
{
    pps->lists_modification_present_flag = 1;
    BitWriter one = trailStart(kSliceP);
    // Pictures count towards NumPicTotalCurr only when marked as used. With one left there is
    // nothing to reorder and no modification flag is sent.
    ownRefPicSet(one, true, false);          // NumPicTotalCurr 1
    one.flag(0).ue(0).se(0);
    auto single = parse(one, kTrailR);
    EXPECT_FALSE(single->failed) << parser.m_errorText;
    // The next bit in the stream is the 1 that codes ue(0), so a flag read by mistake would be 1
    // here.
    EXPECT_EQ(single->ref_pic_lists_modification.ref_pic_list_modification_flag_l0, 0);

    BitWriter two = trailStart(kSliceP);
    ownRefPicSet(two);                       // NumPicTotalCurr 2: 1-bit entries
    // The override value 1 means two active references, and the modification then carries one
    // entry for each. With NumPicTotalCurr 2 an entry takes Ceil(Log2(2)) = 1 bit.
    two.flag(1).ue(1);                       // two active references
    two.flag(1).u(1, 1).u(1, 0);             // ref_pic_list_modification_flag_l0, entries
    two.ue(0).se(0);
    auto slice = parse(two, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->ref_pic_lists_modification.list_entry_l0, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(slice->ref_pic_lists_modification.ref_pic_list_modification_flag_l1, 0);
}

TEST_F(SliceHeaderTest, BSliceReadsMvdZeroAndCabacInitFlags)
{
    pps->cabac_init_present_flag = 1;
    BitWriter w = trailStart(kSliceB);
    ownRefPicSet(w);
    // Override 0, mvd_l1_zero_flag 1, cabac_init_flag 1, merge candidates 1, QP delta 0. Temporal
    // prediction is off in the SPS, so no collocated elements come between them.
    w.flag(0).flag(1).flag(1).ue(1).se(0);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->mvd_l1_zero_flag, 1);
    EXPECT_EQ(slice->cabac_init_flag, 1);
    EXPECT_EQ(slice->five_minus_max_num_merge_cand, 1u);
}

TEST_F(SliceHeaderTest, CollocatedReferenceAboveItsListIsOutOfRange)
{
    sps->sps_temporal_mvp_enabled_flag = 1;
    BitWriter w = trailStart(kSliceB);
    ownRefPicSet(w);
    w.flag(1);                               // slice_temporal_mvp_enabled_flag
    // The lists differ in length on purpose: the upper bound 2 in the message can come only from
    // list 1, since list 0 with its one reference would give 0.
    w.flag(1).ue(0).ue(2);                   // override: l0 1 reference, l1 3
    w.flag(0).flag(0).ue(3);                 // mvd_l1_zero, collocated_from_l0 0, idx 3
    auto slice = parse(w, kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(parser.m_errorText, "Slice: max_collocated_ref_idx=3, but must be in range (0-2); ");
}

TEST_F(SliceHeaderTest, CollocatedReferenceOfAPSliceComesFromListZero)
{
    sps->sps_temporal_mvp_enabled_flag = 1;
    BitWriter w = trailStart(kSliceP);
    ownRefPicSet(w);
    // Temporal flag, override, three references in list 0, then at once the index 2, the highest
    // allowed. A P slice sends no collocated_from_l0_flag; the field is set to 1 without a read.
    w.flag(1).flag(1).ue(2).ue(2).ue(0).se(0);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->collocated_from_l0_flag, 1);
    EXPECT_EQ(slice->collocated_ref_idx, 2u);
}

TEST_F(SliceHeaderTest, WeightTableIsReadForWeightedPSlicesOnly)
{
    // Bi-prediction weights concern B slices, so in a P slice this flag brings no table.
    pps->weighted_bipred_flag = 1;
    BitWriter onlyBipred = trailStart(kSliceP);
    ownRefPicSet(onlyBipred);
    onlyBipred.flag(0).ue(0).se(0);
    auto none = parse(onlyBipred, kTrailR);
    EXPECT_FALSE(none->failed) << parser.m_errorText;
    EXPECT_TRUE(none->pred_weight_table.luma_weight_l0_flag.empty());

    pps->weighted_pred_flag = 1;
    BitWriter weighted = trailStart(kSliceP);
    ownRefPicSet(weighted);
    weighted.flag(0);
    // The chroma denominator is sent as a difference: 6 - 1 = 5.
    weighted.ue(6).se(-1);                   // luma_log2_weight_denom, chroma delta
    weighted.flag(1).flag(0);                // luma and chroma weight flags of entry 0
    // The table keeps the values as sent. The weight itself would be 2^6 + 3 = 67, but the field
    // holds the 3.
    weighted.se(3).se(-4);                   // delta_luma_weight_l0[0], luma_offset_l0[0]
    weighted.ue(4).se(0);
    auto slice = parse(weighted, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->pred_weight_table.luma_log2_weight_denom, 6u);
    EXPECT_EQ(slice->pred_weight_table.delta_luma_weight_l0, (std::vector<int32_t>{3}));
    EXPECT_EQ(slice->pred_weight_table.luma_offset_l0, (std::vector<int32_t>{-4}));
    EXPECT_EQ(slice->five_minus_max_num_merge_cand, 4u);
}

TEST_F(SliceHeaderTest, WeightDenominatorAboveSevenFailsAfterTheWholeTable)
{
    pps->weighted_bipred_flag = 1;
    BitWriter w = trailStart(kSliceB);
    ownRefPicSet(w);
    // Without an override each list has one reference, so the table below has one luma and one
    // chroma flag per list.
    w.flag(0).flag(0);                       // override, mvd_l1_zero
    w.ue(8).se(0);                           // denominators
    w.flag(0).flag(0);                       // list 0 flags
    w.flag(1).flag(0).se(5).se(6);           // list 1: luma weight and offset
    w.ue(0);
    auto slice = parse(w, kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(parser.m_errorText, "pred_weight_table.luma_log2_weight_denom=8, but must be in range (0-7); ");
    // The offset of list 1 is the last element of the table. Finding it stored shows that the
    // denominator 8 is tested after the table has been read, not when it is met.
    EXPECT_EQ(slice->pred_weight_table.luma_offset_l1, (std::vector<int32_t>{6}));
    EXPECT_EQ(slice->five_minus_max_num_merge_cand, 0u);
}

TEST_F(SliceHeaderTest, MergeCandidatesAboveFourAreRefused)
{
    BitWriter w = trailStart(kSliceP);
    ownRefPicSet(w);
    // The number of merge candidates is 5 minus this value, so 5 would leave none; 4 leaves one
    // and is the highest value accepted.
    w.flag(0).ue(5);
    auto slice = parse(w, kTrailR);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(parser.m_errorText, "Slice: five_minus_max_num_merge_cand=5, but must be in range (0-4); ");
}

// --- quantisation and filters -------------------------------------------------

struct QpCase {
    // The range of the delta follows from three numbers. The lower bound is -(26 + initQpMinus26 +
    // 6 * bitDepthLumaMinus8) and the upper bound is 25 - initQpMinus26, which keeps the slice QP
    // at 51 or below.
    int32_t initQpMinus26;
    uint32_t bitDepthLumaMinus8;
    int32_t qpDelta;
    const char* message; // nullptr when accepted
};

class SliceQpTest : public SliceHeaderTest, public ::testing::WithParamInterface<QpCase> {};

TEST_P(SliceQpTest, QpDeltaKeepsTheSliceQpWithinItsRange)
{
    const QpCase c = GetParam();
    pps->init_qp_minus26 = c.initQpMinus26;
    sps->bit_depth_luma_minus8 = c.bitDepthLumaMinus8;
    BitWriter w = idrStart();
    w.se(c.qpDelta);
    auto slice = parse(w, kIdrWRadl);
    // This holds for refused values as well, because the delta is stored before it is tested.
    EXPECT_EQ(slice->slice_qp_delta, c.qpDelta);
    if (c.message) {
        EXPECT_TRUE(slice->failed);
        EXPECT_EQ(parser.m_errorText, std::string(c.message) + "; ");
    } else {
        EXPECT_FALSE(slice->failed) << parser.m_errorText;
    }
}

// Two more bits of depth lower the bound by 12, from -26 to -38. An initial value of -4 raises the
// upper bound to 25 + 4 = 29, and one of 5 moves the range to -31 up to 20.
INSTANTIATE_TEST_SUITE_P(
    Bounds, SliceQpTest,
    ::testing::Values(QpCase{0, 0, -26, nullptr}, QpCase{0, 0, 25, nullptr},
                      QpCase{0, 0, 26, "Slice: slice_qp_delta=26, but must be in range (-26 25)"},
                      QpCase{0, 0, -27, "Slice: slice_qp_delta=-27, but must be in range (-26 25)"},
                      QpCase{0, 2, -38, nullptr},
                      QpCase{0, 2, -39, "Slice: slice_qp_delta=-39, but must be in range (-38 25)"},
                      QpCase{-4, 0, 29, nullptr},
                      QpCase{5, 0, 21, "Slice: slice_qp_delta=21, but must be in range (-31 20)"}));

TEST_F(SliceHeaderTest, ChromaQpOffsetsAreBothReadBeforeEitherIsTested)
{
    pps->pps_slice_chroma_qp_offsets_present_flag = 1;
    BitWriter w = idrStart();
    // Both offsets are out of range, but the test stops at the first, so one message appears. The
    // stored cr value shows that it was read before cb was refused.
    w.se(0).se(13).se(13);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_TRUE(slice->failed);
    EXPECT_EQ(slice->slice_cr_qp_offset, 13);
    EXPECT_EQ(parser.m_errorText, "Slice: slice_cb_qp_offset=13, but must be in range (-12 +12); ");

    parser.m_errorText.clear();
    BitWriter cr = idrStart();
    // -12 is the lowest value allowed, so cb passes and the message must come from cr.
    cr.se(0).se(-12).se(-13);
    parse(cr, kIdrWRadl);
    EXPECT_EQ(parser.m_errorText, "Slice: slice_cr_qp_offset=-13, but must be in range (-12 +12); ");
}

TEST_F(SliceHeaderTest, DeblockingOffsetsAreBothReadBeforeEitherIsTested)
{
    pps->deblocking_filter_override_enabled_flag = 1;
    BitWriter w = idrStart();
    // After the QP delta come the override flag 1 and slice_deblocking_filter_disabled_flag 0. The
    // offsets are sent only when the slice overrides the PPS and keeps the filter on.
    w.se(0).flag(1).flag(0).se(7).se(-7);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_EQ(slice->slice_tc_offset_div2, -7);
    EXPECT_EQ(parser.m_errorText, "Slice: slice_beta_offset_div2=7, but must be in range (-6 +6); ");

    parser.m_errorText.clear();
    BitWriter tc = idrStart();
    // The lower limit -6 passes for beta, which leaves tc as the one to fail.
    tc.se(0).flag(1).flag(0).se(-6).se(-7);
    parse(tc, kIdrWRadl);
    EXPECT_EQ(parser.m_errorText, "Slice: slice_tc_offset_div2=-7, but must be in range (-6 +6); ");
}

TEST_F(SliceHeaderTest, WithoutOverrideTheDeblockingStateComesFromThePps)
{
    pps->deblocking_filter_override_enabled_flag = 1;
    pps->pps_deblocking_filter_disabled_flag = 1;
    pps->pps_loop_filter_across_slices_enabled_flag = 1;
    BitWriter w = idrStart();
    // The ones after the override flag stand in for slice data. If the loop filter flag were read
    // by mistake, it would come out as 1.
    w.se(0).flag(0).u(8, 0xFF);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_deblocking_filter_disabled_flag, 1);
    // Neither SAO nor deblocking: the loop filter flag is not read.
    EXPECT_EQ(slice->slice_loop_filter_across_slices_enabled_flag, 0u);
}

TEST_F(SliceHeaderTest, LoopFilterAcrossSlicesIsReadWhenAFilterRuns)
{
    pps->pps_loop_filter_across_slices_enabled_flag = 1;
    BitWriter w = idrStart();
    // SAO is off, but the PPS does not disable deblocking, and one running filter is enough for
    // the flag to be sent.
    w.se(0).flag(1);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_loop_filter_across_slices_enabled_flag, 1u);
}

// --- entry points and extension -----------------------------------------------

struct EntryPointCase {
    // A tile and wavefront layout with an entry point count and the message expected for it, or
    // nullptr when it is accepted. The limit is one less than the number of substreams: tile
    // columns times tile rows with tiles, block rows with wavefront, tile columns times block rows
    // with both.
    bool tiles, wavefront;
    uint32_t columnsMinus1, rowsMinus1, heightInBlocks;
    uint32_t count;
    const char* message;
};

class SliceEntryPointTest : public SliceHeaderTest, public ::testing::WithParamInterface<EntryPointCase> {};

TEST_P(SliceEntryPointTest, EntryPointCountIsLimitedByTilesAndRows)
{
    const EntryPointCase c = GetParam();
    pps->tiles_enabled_flag = c.tiles;
    pps->entropy_coding_sync_enabled_flag = c.wavefront;
    pps->num_tile_columns_minus1 = c.columnsMinus1;
    pps->num_tile_rows_minus1 = c.rowsMinus1;
    // Blocks are 16 samples high, so 17 block rows make a picture of 272 samples.
    sps->pic_height_in_luma_samples = 16 * c.heightInBlocks;
    BitWriter w = idrStart();
    // QP delta, count, and offset_len_minus1 0, which makes each offset a single bit and keeps the
    // large cases short.
    w.se(0).ue(c.count).ue(0);
    for (uint32_t i = 0; i < c.count; ++i)
        w.u(1, i & 1);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_EQ(slice->num_entry_point_offsets, c.count);
    if (c.message) {
        EXPECT_TRUE(slice->failed);
        EXPECT_EQ(parser.m_errorText, std::string(c.message) + "; ");
        // A refused count is kept in the slice, but the list is not sized for it.
        EXPECT_TRUE(slice->entry_point_offset_minus1.empty());
    } else {
        EXPECT_FALSE(slice->failed) << parser.m_errorText;
        EXPECT_EQ(slice->entry_point_offset_minus1.size(), c.count);
    }
}

// The limits are 2 x 2 - 1 = 3, 17 - 1 = 16 and 3 x 17 - 1 = 50. For the large grid a 32-bit
// product would wrap to 65536 and refuse the 70000 that must pass.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SliceEntryPointTest,
    ::testing::Values(
        EntryPointCase{true, false, 1, 1, 3, 3, nullptr},
        EntryPointCase{true, false, 1, 1, 3, 4, "num_entry_point_offsets=4, but must be in range (0-3)"},
        EntryPointCase{false, true, 0, 0, 17, 16, nullptr},
        EntryPointCase{false, true, 0, 0, 17, 17, "num_entry_point_offsets=17, but must be in range (0-16)"},
        EntryPointCase{true, true, 2, 0, 17, 50, nullptr},
        EntryPointCase{true, true, 2, 0, 17, 51, "num_entry_point_offsets=51, but must be in range (0-50)"},
        // (2^16 + 1) x 2^16 tiles: no wrap to a grid of 2^16.
        EntryPointCase{true, false, 0x10000, 0xFFFF, 3, 70000, nullptr},
        // No rows makes the limit -1: no test.
        EntryPointCase{false, true, 0, 0, 0, 5, nullptr}));

TEST_F(SliceHeaderTest, NoEntryPointsWithoutTilesOrWavefront)
{
    BitWriter w = idrStart();
    // With tiles and wavefront both off the header ends after the QP delta, so the 3 belongs to
    // the slice data and the count stays 0.
    w.se(0).ue(3);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->num_entry_point_offsets, 0u);
}

TEST_F(SliceHeaderTest, OffsetLengthUpTo32Bits)
{
    pps->entropy_coding_sync_enabled_flag = 1;
    BitWriter w = idrStart();
    // 31 stands for offsets of 32 bits, the full width of the list's element type. Both values
    // have the top bit set, so a read that lost it would be seen.
    w.se(0).ue(2).ue(31).u(32, 0xFFFFFFFF).u(32, 0x80000001);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->entry_point_offset_minus1, (std::vector<uint32_t>{0xFFFFFFFF, 0x80000001}));

    BitWriter tooLong = idrStart();
    // 32 would mean offsets of 33 bits. The length is refused before any offset is read, so none
    // is written.
    tooLong.se(0).ue(2).ue(32);
    auto refused = parse(tooLong, kIdrWRadl);
    EXPECT_TRUE(refused->failed);
    EXPECT_EQ(parser.m_errorText, "offset_len_minus1=32, but must be in range (0-31); ");
}

// With the limit test skipped, an entry point count the unit cannot hold is
// refused before the list is sized.
TEST_F(SliceHeaderTest, EntryPointCountBeyondTheUnitRaisesTheDataErrorBeforeSizing)
{
    pps->entropy_coding_sync_enabled_flag = 1;
    // A picture without rows makes the entry point limit -1, which switches the range test off.
    // The huge count then gets as far as the check against the data that is left.
    sps->pic_height_in_luma_samples = 0;
    BitWriter w = idrStart();
    w.se(0).ue(0xFFFFFFF0ull).ue(31).u(32, 1).u(32, 2);
    EXPECT_EQ(parseDirectly(w, kIdrWRadl), "BitstreamReader: not enought data");
    EXPECT_EQ(m_direct->num_entry_point_offsets, 0xFFFFFFF0u);
    // The length is read before the list is sized, as the size check needs it: 32 bits for each of
    // 0xFFFFFFF0 offsets against the two written.
    EXPECT_EQ(m_direct->offset_len_minus1, 31u);
    EXPECT_TRUE(m_direct->entry_point_offset_minus1.empty());
}

TEST_F(SliceHeaderTest, ExtensionOfUpTo256Bytes)
{
    pps->slice_segment_header_extension_present_flag = 1;
    BitWriter w = idrStart();
    // 256 is the largest length allowed. The bytes count up from 0, so the check of byte 255 also
    // shows that none was skipped or read twice.
    w.se(0).ue(256);
    for (unsigned i = 0; i < 256; ++i)
        w.u(8, i);
    auto slice = parse(w, kIdrWRadl);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    ASSERT_EQ(slice->slice_segment_header_extension_data_byte.size(), 256u);
    EXPECT_EQ(slice->slice_segment_header_extension_data_byte[255], 255);

    BitWriter tooLong = idrStart();
    tooLong.se(0).ue(257);
    auto refused = parse(tooLong, kIdrWRadl);
    EXPECT_TRUE(refused->failed);
    EXPECT_EQ(parser.m_errorText, "slice_segment_header_extension_length=257, but must be in range (0-256); ");
}

// --- sizes that no range test covers ------------------------------------------

TEST_F(SliceHeaderTest, CodingTreeBlocksOf2To32SamplesOrMoreCoverThePictureInOne)
{
    // 0xFFFFFFFD + 3 would wrap to a block of one sample in 32-bit arithmetic.
    for (uint32_t diff : {29u, 40u, 0xFFFFFFF0u, 0xFFFFFFFDu}) {
        // 29 + 3 = 32 gives blocks of 2^32 samples, larger than a 32-bit picture size can be, so
        // the picture is one block.
        sps->log2_diff_max_min_luma_coding_block_size = diff;
        pps->entropy_coding_sync_enabled_flag = 1;
        BitWriter w;
        // No address bits are written, as one block needs none. A wrap to one-sample blocks would
        // give 64 x 48 = 3072 blocks and 12 address bits. The last ue(0) is the entry point count:
        // one block row allows none.
        w.flag(0).ue(0).ue(kSliceI).u(8, 0).flag(0).ue(0).ue(0).se(0).ue(0);
        auto slice = parse(w, kTrailR);
        EXPECT_FALSE(slice->failed) << diff << ": " << parser.m_errorText;
        EXPECT_EQ(slice->slice_segment_address, 0u) << diff;
        EXPECT_EQ(slice->slice_type, kSliceI) << diff;
    }
}

TEST_F(SliceHeaderTest, PictureOfZeroSamplesHasNoBlocks)
{
    sps->pic_width_in_luma_samples = 0;
    sps->pic_height_in_luma_samples = 0;   // no rows: the entry point limit is -1
    pps->entropy_coding_sync_enabled_flag = 1;
    BitWriter w;
    // Zero blocks need no address bits either. The count 9 passes because the limit -1 is not
    // tested, and length 0 makes each of the nine offsets one bit.
    w.flag(0).ue(0).ue(kSliceI).u(8, 0).flag(0).ue(0).ue(0).se(0).ue(9).ue(0);
    for (int i = 0; i < 9; ++i)
        w.flag(1);
    auto slice = parse(w, kTrailR);
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->num_entry_point_offsets, 9u);
}

// --- emulation prevention inside the header -------------------------------------

TEST_F(SliceHeaderTest, EmulationPreventionBytesInTheHeaderAreSkipped)
{
    // 20 + 4 = 24 zero bits in the lsb are enough to fill two whole bytes wherever they start.
    sps->log2_max_pic_order_cnt_lsb_minus4 = 20;   // 24-bit lsb
    BitWriter w;
    // A zero lsb and the own set's flag and counts give the bytes 00 00 03.
    w.flag(1).ue(0).ue(kSliceI).u(24, 0).flag(0).ue(0).ue(0).se(-3);
    // The test calls the parser itself rather than through parse(), because it needs the finished
    // unit to check its size, so it adds the trailing bits too.
    w.trailingBits();
    const auto nal = w.nal(kTrailR);
    // The unit is two header bytes plus the payload, and anything beyond that was inserted. The
    // payload starts D8 00 00 03, which has to be sent as D8 00 00 03 03. Without an inserted byte
    // the test would pass without testing anything.
    ASSERT_GT(nal.size(), w.rbsp().size() + 2) << "the writer inserted no emulation-prevention byte";
    auto slice = std::static_pointer_cast<HEVC::Slice>(
        parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), kTrailR, true));
    EXPECT_FALSE(slice->failed) << parser.m_errorText;
    EXPECT_EQ(slice->slice_pic_order_cnt_lsb, 0u);
    // The QP delta lies behind the inserted byte, so a reader that kept that byte would not find
    // -3 here.
    EXPECT_EQ(slice->slice_qp_delta, -3);
}

} // namespace
