// slice_segment_header (H.265 7.3.6.1), read against the stored PPS and SPS.
// Every range check that fails records its message on the unit and ends the
// reader at once; byte_alignment() and the slice data are not read.

#include <cstdint>
#include <memory>
#include <string>

#include "hevc/nal_unit_parser.h"

namespace HEVC {

namespace {

// Reads one slice segment header from the bitstream into a Slice, using the PPS that the header
// names and the SPS that this PPS names. parse_slice_segment_header makes a SliceHeaderReader for
// a single call, and its read() runs the steps in bitstream order. No field carries its own
// position, so a step moved or left out misreads everything behind it. The first step finds the
// parameter sets and derives the picture size in blocks, on which later steps rely without testing
// again. A step that returns false stops the rest, and the fields read up to then stay on the
// slice.
constexpr uint32_t kSliceB = 0;
constexpr uint32_t kSliceP = 1;
constexpr uint32_t kSliceI = 2;

// Ceil(samples / 2^ctbLog2) without a shift of 32 or more: a block of 2^32
// samples or larger covers any picture width in one block.
uint32_t sizeInCtbs(uint32_t samples, uint64_t ctbLog2)
{
    // Shifting a 64-bit value by 64 or more is undefined in C++, and garbage SPS fields can push
    // ctbLog2 well past that, so large sizes never reach the shift.
    if (ctbLog2 >= 32)
        return samples != 0 ? 1 : 0;
    const uint64_t ctbSize = uint64_t{1} << ctbLog2;
    // Rounds up to whole blocks: 1080 samples with ctbLog2 6 give (1080 + 63) >> 6 = 17. A sample
    // count close to 2^32 would wrap here if the sum were formed in 32 bits.
    return static_cast<uint32_t>((uint64_t{samples} + ctbSize - 1) >> ctbLog2);
}

// One call of the slice segment header reader: the unit, its parameter sets
// and the sizes derived from them. Each step returns false once the reader
// has to stop.
class SliceHeaderReader {
public:
    // m_slice is bound through m_unit and not through the parameter, which has been moved from by
    // then. This relies on m_unit being declared before m_slice, since members are initialised in
    // declaration order.
    SliceHeaderReader(NalUnitParser& parser, std::shared_ptr<Slice> unit, BitstreamReader& reader)
        : m_parser(parser), m_unit(std::move(unit)), m_slice(*m_unit), m_reader(reader)
    {
    }

    void read()
    {
        if (!readStart())
            return;
        // readStart() sets the flag on each path that returns true, so it is settled here. A
        // dependent segment goes straight on to its entry points.
        if (!m_slice.dependent_slice_segment_flag && !readIndependentPart())
            return;
        if (!readEntryPoints())
            return;
        readExtension();
    }

private:
    bool readStart();
    bool findParameterSets();
    void deriveSizes();
    bool readIndependentPart();
    bool readPictureOrderAndReferences();
    bool readShortTermRefPicSet();
    bool readLongTermRefs();
    bool readInterPrediction();
    bool readActiveReferenceCounts();
    bool readCollocatedRef();
    bool readPredWeightTable();
    bool readQpAndFilters();
    bool readChromaQpOffsets();
    bool readDeblocking();
    bool readEntryPoints();
    void readExtension();

    bool isB() const { return m_slice.slice_type == kSliceB; }
    bool isP() const { return m_slice.slice_type == kSliceP; }
    // 19 and 20 are the two IDR types of H.265, IDR_W_RADL and IDR_N_LP.
    bool isIdr() const { return m_slice.nal_unit_type == 19 || m_slice.nal_unit_type == 20; }
    // Worked out in 64 bits, so that a garbage length cannot wrap to a small width.
    uint64_t lsbWidth() const { return uint64_t{m_sps->log2_max_pic_order_cnt_lsb_minus4} + 4; }

    // The result is false in every case, so that a step can record its message and stop in one
    // return statement.
    bool fail(const std::string& message)
    {
        m_parser.recordError(message, m_unit);
        return false;
    }
    // For unsigned fields whose range starts at 0, so callers test the maximum alone. They have
    // already compared the unsigned values; the signed casts serve the report only.
    bool outOfRange(const char* name, uint32_t value, uint32_t max)
    {
        m_parser.reportOutOfRange(m_unit, name, static_cast<int32_t>(value),
                                  static_cast<int32_t>(max), 0);
        return false;
    }

    NalUnitParser& m_parser;
    // Shares ownership of the slice that m_slice refers to, and is the handle passed on to the
    // parser for errors and nested tables.
    std::shared_ptr<Slice> m_unit;
    Slice& m_slice;
    BitstreamReader& m_reader;
    // Both pointers stay empty until findParameterSets() succeeds. The steps after it dereference
    // them without a test, so none of those may be moved in front of it.
    std::shared_ptr<PPS> m_pps;
    std::shared_ptr<SPS> m_sps;
    uint32_t m_picWidthInCtbsY = 0;
    // Kept as a member because readEntryPoints() needs the number of block rows, not just the
    // picture size.
    uint32_t m_picHeightInCtbsY = 0;
    uint32_t m_picSizeInCtbsY = 0;
};

// Up to the segment address: the flags, the parameter sets, the sizes.
bool SliceHeaderReader::readStart()
{
    m_slice.first_slice_segment_in_pic_flag = m_reader.readBit();
    // Types 16 to 23 are the intra random access range of H.265, reserved types included. The bit
    // is present only there; reading it for another type would shift all later fields.
    if (m_slice.nal_unit_type >= 16 && m_slice.nal_unit_type <= 23)
        m_slice.no_output_of_prior_pics_flag = m_reader.readBit();
    // Little beyond this id can be read without the PPS, since it and its SPS decide which later
    // fields are present and how wide they are.
    m_slice.slice_pic_parameter_set_id = m_reader.readUe();
    if (!findParameterSets())
        return false;
    deriveSizes();
    // Set before the test because the bit may be absent: the first segment of a picture does not
    // carry it, nor does a stream whose PPS leaves dependent segments off.
    m_slice.dependent_slice_segment_flag = 0;
    if (!m_slice.first_slice_segment_in_pic_flag) {
        if (m_pps->dependent_slice_segments_enabled_flag)
            m_slice.dependent_slice_segment_flag = m_reader.readBit();
        // The width follows from the number of blocks in the picture, so deriveSizes() has to run
        // first. A 1920x1080 picture with 64x64 blocks has 30 * 17 = 510 of them.
        m_slice.slice_segment_address = m_reader.readBits(ceilLog2Bits(m_picSizeInCtbsY));
    }
    return true;
}

bool SliceHeaderReader::findParameterSets()
{
    // The PPS map is looked up by subscript: an unknown id stays behind
    // with an empty pointer, which every reader of the map treats as missing.
    m_pps = m_parser.m_ppsMap[m_slice.slice_pic_parameter_set_id];
    if (!m_pps)
        return fail(formatMessage("Slice: slice_pic_parameter_set_id=%d, but PPS with this id not exists",
                                  static_cast<int32_t>(m_slice.slice_pic_parameter_set_id)));
    // The SPS is reached through the PPS; the slice header holds no SPS id of its own.
    m_sps = m_parser.findSps(m_pps->pps_seq_parameter_set_id);
    if (!m_sps)
        return fail(formatMessage("Slice: pps_seq_parameter_set_id=%d, but SPS with this id not exists",
                                  static_cast<int32_t>(m_pps->pps_seq_parameter_set_id)));
    // Noted only once both sets are found, so a failed lookup leaves the earlier id in place. An
    // error further on in the header does not take it back.
    m_parser.m_haveLastSlicePps = true;
    m_parser.m_lastSlicePpsId = m_slice.slice_pic_parameter_set_id;
    return true;
}

void SliceHeaderReader::deriveSizes()
{
    // A sum that would wrap in 32 bits stays a block too large for any picture.
    const uint64_t ctbLog2SizeY = uint64_t{m_sps->log2_min_luma_coding_block_size_minus3} + 3
                                  + m_sps->log2_diff_max_min_luma_coding_block_size;
    m_picWidthInCtbsY = sizeInCtbs(m_sps->pic_width_in_luma_samples, ctbLog2SizeY);
    m_picHeightInCtbsY = sizeInCtbs(m_sps->pic_height_in_luma_samples, ctbLog2SizeY);
    m_picSizeInCtbsY = m_picWidthInCtbsY * m_picHeightInCtbsY;
    m_slice.PicSizeInCtbsY = m_picSizeInCtbsY;
}

// The independent part of the header, which a dependent slice segment does not carry.
bool SliceHeaderReader::readIndependentPart()
{
    // The PPS gives the number of reserved bits; with 0 the list is empty and nothing is read.
    m_slice.slice_reserved_flag.assign(m_pps->num_extra_slice_header_bits, 0);
    for (auto& reserved : m_slice.slice_reserved_flag)
        reserved = m_reader.readBit();
    m_slice.slice_type = m_reader.readUe();
    if (m_slice.slice_type > kSliceI)
        return outOfRange("slice_type", m_slice.slice_type, kSliceI);
    if (m_pps->output_flag_present_flag)
        m_slice.pic_output_flag = m_reader.readBit();
    if (m_sps->separate_colour_plane_flag)
        m_slice.colour_plane_id = static_cast<uint8_t>(m_reader.readBits(2));
    if (!isIdr() && !readPictureOrderAndReferences())
        return false;
    if (m_sps->sample_adaptive_offset_enabled_flag) {
        m_slice.slice_sao_luma_flag = m_reader.readBit();
        m_slice.slice_sao_chroma_flag = m_reader.readBit();
    }
    m_slice.num_ref_idx_l0_active_minus1 = m_pps->num_ref_idx_l0_default_active_minus1;
    m_slice.num_ref_idx_l1_active_minus1 = m_pps->num_ref_idx_l1_default_active_minus1;
    if ((isB() || isP()) && !readInterPrediction())
        return false;
    return readQpAndFilters();
}

// Picture order, reference picture sets and temporal MVP; IDR pictures have none.
bool SliceHeaderReader::readPictureOrderAndReferences()
{
    // The widest lsb accepted is 31 bits: a log2_max_pic_order_cnt_lsb_minus4 of 27 passes, 28
    // gives 32 and fails. This also bounds the width that readLongTermRefs() uses afterwards.
    if (lsbWidth() >= 32)
        return fail("Slice: pic_order_cnt_lsb size more then 32 bits");
    m_slice.slice_pic_order_cnt_lsb = m_reader.readBits(lsbWidth());
    if (!readShortTermRefPicSet())
        return false;
    if (m_sps->long_term_ref_pics_present_flag && !readLongTermRefs())
        return false;
    // Needed again in readInterPrediction(), where it decides whether a collocated picture is
    // coded.
    if (m_sps->sps_temporal_mvp_enabled_flag)
        m_slice.slice_temporal_mvp_enabled_flag = m_reader.readBit();
    return true;
}

bool SliceHeaderReader::readShortTermRefPicSet()
{
    const uint32_t numSets = m_sps->num_short_term_ref_pic_sets;
    m_slice.short_term_ref_pic_set_sps_flag = m_reader.readBit();
    if (!m_slice.short_term_ref_pic_set_sps_flag) {
        // Passing numSets as the index too marks this as the slice's own set, one past those of
        // the SPS, which makes the parser read delta_idx_minus1 for a predicted set. With 3 SPS
        // sets and delta_idx_minus1 = 0 the prediction starts from set 2.
        m_slice.short_term_ref_pic_set = m_parser.parse_st_ref_pic_set(
            numSets, numSets, m_sps->short_term_ref_pic_set, m_sps, m_reader, m_unit);
        // The parser returns a set even after an error and records the error on the unit, so the
        // mark there is what has to stop this reader.
        return !m_slice.failed;
    }
    // Stored in 8 bits as the syntax model has it; not compared with the count.
    if (numSets > 1)
        m_slice.short_term_ref_pic_set_idx =
            static_cast<uint8_t>(m_reader.readBits(ceilLog2Bits(numSets)));
    return true;
}

bool SliceHeaderReader::readLongTermRefs()
{
    const uint32_t numLtSps = m_sps->num_long_term_ref_pics_sps;
    // Without SPS candidates the count is not coded; it stays 0 and every entry is explicit.
    m_slice.num_long_term_sps = 0;
    if (numLtSps > 0)
        m_slice.num_long_term_sps = m_reader.readUe();
    m_slice.num_long_term_pics = m_reader.readUe();
    if (m_slice.num_long_term_sps > numLtSps)
        return outOfRange("num_long_term_sps", m_slice.num_long_term_sps, numLtSps);

    // A single SPS candidate leaves nothing to choose, so its index takes 0 bits.
    const uint32_t ltIdxBits = numLtSps > 1 ? ceilLog2Bits(numLtSps) : 0;
    // Added in 64 bits because num_long_term_pics has no range check of its own and could wrap a
    // 32-bit sum to a small count.
    const uint64_t count = uint64_t{m_slice.num_long_term_sps} + m_slice.num_long_term_pics;
    // The fewest bits the entries can take: each index entry its index and
    // its msb flag, each explicit entry its lsb, its used flag and its msb flag.
    const uint64_t fewestBits = uint64_t{m_slice.num_long_term_sps} * (ltIdxBits + 1)
                                + uint64_t{m_slice.num_long_term_pics} * (lsbWidth() + 2);
    // Must come before the assigns, which would otherwise allocate whatever a garbage count asks
    // for. The total is passed as a count of one-bit items: with ltIdxBits 3 and an 8-bit lsb, two
    // index entries and one explicit entry need 2 * 4 + 1 * 10 = 18 bits.
    m_reader.requireListFits(fewestBits, 1);
    m_slice.lt_idx_sps.assign(count, 0);
    m_slice.poc_lsb_lt.assign(count, 0);
    m_slice.used_by_curr_pic_lt_flag.assign(count, 0);
    m_slice.delta_poc_msb_present_flag.assign(count, 0);
    m_slice.delta_poc_msb_cycle_lt.assign(count, 0);
    for (uint64_t i = 0; i < count; ++i) {
        // Index entries come first, explicit ones after them. The five lists share one index, so
        // at each position the fields of the other kind stay 0.
        if (i < m_slice.num_long_term_sps) {
            m_slice.lt_idx_sps[i] = m_reader.readBits(ltIdxBits);
        } else {
            m_slice.poc_lsb_lt[i] = m_reader.readBits(lsbWidth());
            m_slice.used_by_curr_pic_lt_flag[i] = m_reader.readBit();
        }
        m_slice.delta_poc_msb_present_flag[i] = m_reader.readBit();
        if (m_slice.delta_poc_msb_present_flag[i])
            m_slice.delta_poc_msb_cycle_lt[i] = m_reader.readUe();
    }
    return true;
}

// Reference counts, list modification, collocated picture, weights and merge
// candidates of P and B slices.
bool SliceHeaderReader::readInterPrediction()
{
    if (!readActiveReferenceCounts())
        return false;
    // The syntax is present only with more than one picture to reorder. The count depends on the
    // reference picture sets, which is why those are read earlier.
    if (m_pps->lists_modification_present_flag && NumPicTotalCurr(m_unit, m_sps) > 1)
        m_slice.ref_pic_lists_modification = m_parser.parse_ref_pic_lists_modification(m_reader, m_unit);
    if (isB())
        m_slice.mvd_l1_zero_flag = m_reader.readBit();
    if (m_pps->cabac_init_present_flag)
        m_slice.cabac_init_flag = m_reader.readBit();
    if (m_slice.slice_temporal_mvp_enabled_flag && !readCollocatedRef())
        return false;
    if (!readPredWeightTable())
        return false;
    // Codes 5 minus the number of merge candidates, so 0 to 4 stands for 5 down to 1.
    m_slice.five_minus_max_num_merge_cand = m_reader.readUe();
    if (m_slice.five_minus_max_num_merge_cand > 4)
        return fail(formatMessage("Slice: five_minus_max_num_merge_cand=%d, but must be in range (0-4)",
                                  static_cast<int32_t>(m_slice.five_minus_max_num_merge_cand)));
    return true;
}

bool SliceHeaderReader::readActiveReferenceCounts()
{
    // In minus1 form, so 14 allows up to 15 active references in a list.
    constexpr uint32_t kMaxActiveMinus1 = 14;
    m_slice.num_ref_idx_active_override_flag = m_reader.readBit();
    if (!m_slice.num_ref_idx_active_override_flag)
        return true;
    m_slice.num_ref_idx_l0_active_minus1 = m_reader.readUe();
    if (m_slice.num_ref_idx_l0_active_minus1 > kMaxActiveMinus1)
        return outOfRange("num_ref_idx_l0_active_minus1", m_slice.num_ref_idx_l0_active_minus1,
                          kMaxActiveMinus1);
    if (isB()) {
        m_slice.num_ref_idx_l1_active_minus1 = m_reader.readUe();
        if (m_slice.num_ref_idx_l1_active_minus1 > kMaxActiveMinus1)
            return outOfRange("num_ref_idx_l1_active_minus1", m_slice.num_ref_idx_l1_active_minus1,
                              kMaxActiveMinus1);
    }
    return true;
}

bool SliceHeaderReader::readCollocatedRef()
{
    if (isB())
        m_slice.collocated_from_l0_flag = m_reader.readBit();
    const bool fromL0 = m_slice.collocated_from_l0_flag;
    // An index is coded only if the chosen list has more than one entry, which in minus1 form
    // means a count above 0.
    if ((fromL0 && m_slice.num_ref_idx_l0_active_minus1 > 0)
        || (!fromL0 && m_slice.num_ref_idx_l1_active_minus1 > 0)) {
        m_slice.collocated_ref_idx = m_reader.readUe();
        const uint32_t limit = (isP() || fromL0) ? m_slice.num_ref_idx_l0_active_minus1
                                                 : m_slice.num_ref_idx_l1_active_minus1;
        if (static_cast<int32_t>(limit) > 0 && m_slice.collocated_ref_idx > limit)
            return outOfRange("max_collocated_ref_idx", m_slice.collocated_ref_idx, limit);
    }
    return true;
}

bool SliceHeaderReader::readPredWeightTable()
{
    // Each flag governs one slice type, P or B; without a matching pair the stream holds no table.
    if (!((m_pps->weighted_pred_flag && isP()) || (m_pps->weighted_bipred_flag && isB())))
        return true;
    // The table parser gets only the reader and the slice, so the slice type and the final
    // reference counts must be stored there beforehand.
    m_slice.pred_weight_table = m_parser.parse_pred_weight_table(m_reader, m_unit);
    const uint32_t denom = m_slice.pred_weight_table.luma_log2_weight_denom;
    // Tested after the whole table has been read, so the table stays on the slice even when this
    // fails.
    if (denom > 7)
        return fail(formatMessage("pred_weight_table.luma_log2_weight_denom=%d, but must be in range (0-7)",
                                  static_cast<int32_t>(denom)));
    return true;
}

// Quantisation, deblocking and loop filter, for every slice type.
bool SliceHeaderReader::readQpAndFilters()
{
    m_slice.slice_qp_delta = m_reader.readSe();
    const int64_t qpBdOffsetY = 6 * int64_t{m_sps->bit_depth_luma_minus8};
    // The range moves with the PPS start value and widens downwards with bit depth. For
    // init_qp_minus26 = 0 it is -26 to 25 at 8 bits and -38 to 25 at 10 bits, where qpBdOffsetY is
    // 12.
    const int64_t lower = -26 - int64_t{m_pps->init_qp_minus26} - qpBdOffsetY;
    const int64_t upper = 25 - int64_t{m_pps->init_qp_minus26};
    if (m_slice.slice_qp_delta < lower || m_slice.slice_qp_delta > upper)
        return fail(formatMessage("Slice: slice_qp_delta=%d, but must be in range (%d %d)",
                                  m_slice.slice_qp_delta, static_cast<int32_t>(lower),
                                  static_cast<int32_t>(upper)));
    if (m_pps->pps_slice_chroma_qp_offsets_present_flag && !readChromaQpOffsets())
        return false;
    if (!readDeblocking())
        return false;
    // Must follow readDeblocking(), whose result helps decide whether the bit is present. With
    // both SAO flags off and deblocking disabled there is no filter to carry across slice edges.
    if (m_pps->pps_loop_filter_across_slices_enabled_flag
        && (m_slice.slice_sao_luma_flag || m_slice.slice_sao_chroma_flag
            || !m_slice.slice_deblocking_filter_disabled_flag))
        m_slice.slice_loop_filter_across_slices_enabled_flag = m_reader.readBit();
    return true;
}

bool SliceHeaderReader::readChromaQpOffsets()
{
    m_slice.slice_cb_qp_offset = m_reader.readSe();
    m_slice.slice_cr_qp_offset = m_reader.readSe();
    // Both offsets are read before either test; if both are out of range, only the cb one is
    // reported.
    if (m_slice.slice_cb_qp_offset < -12 || m_slice.slice_cb_qp_offset > 12)
        return fail(formatMessage("Slice: slice_cb_qp_offset=%d, but must be in range (-12 +12)",
                                  m_slice.slice_cb_qp_offset));
    if (m_slice.slice_cr_qp_offset < -12 || m_slice.slice_cr_qp_offset > 12)
        return fail(formatMessage("Slice: slice_cr_qp_offset=%d, but must be in range (-12 +12)",
                                  m_slice.slice_cr_qp_offset));
    return true;
}

bool SliceHeaderReader::readDeblocking()
{
    if (m_pps->deblocking_filter_override_enabled_flag)
        m_slice.deblocking_filter_override_flag = m_reader.readBit();
    // Without an override the slice takes over the PPS setting, so the disabled flag is settled on
    // every way out of this method.
    if (!m_slice.deblocking_filter_override_flag) {
        m_slice.slice_deblocking_filter_disabled_flag = m_pps->pps_deblocking_filter_disabled_flag;
        return true;
    }
    m_slice.slice_deblocking_filter_disabled_flag = m_reader.readBit();
    // The two offsets are coded only while the filter is on.
    if (m_slice.slice_deblocking_filter_disabled_flag)
        return true;
    m_slice.slice_beta_offset_div2 = m_reader.readSe();
    m_slice.slice_tc_offset_div2 = m_reader.readSe();
    if (m_slice.slice_beta_offset_div2 < -6 || m_slice.slice_beta_offset_div2 > 6)
        return fail(formatMessage("Slice: slice_beta_offset_div2=%d, but must be in range (-6 +6)",
                                  m_slice.slice_beta_offset_div2));
    if (m_slice.slice_tc_offset_div2 < -6 || m_slice.slice_tc_offset_div2 > 6)
        return fail(formatMessage("Slice: slice_tc_offset_div2=%d, but must be in range (-6 +6)",
                                  m_slice.slice_tc_offset_div2));
    return true;
}

// Entry points, for dependent and independent segments alike.
bool SliceHeaderReader::readEntryPoints()
{
    const bool tiles = m_pps->tiles_enabled_flag;
    const bool wavefront = m_pps->entropy_coding_sync_enabled_flag;
    if (!tiles && !wavefront)
        return true;
    m_slice.num_entry_point_offsets = m_reader.readUe();
    // Tiles or rows that can each start an entry point, worked out in 64
    // bits so that no tile grid wraps around; none (a limit of -1) skips the test.
    const uint64_t tileColumns = uint64_t{m_pps->num_tile_columns_minus1} + 1;
    const uint64_t tileRows = uint64_t{m_pps->num_tile_rows_minus1} + 1;
    // Tiles alone count tiles, wavefront alone counts block rows, and both together count the
    // block rows of each tile column. With 4x2 tiles and 17 block rows that is 8, 17 or 4 * 17 =
    // 68 units.
    const uint64_t units = !tiles ? m_picHeightInCtbsY
                           : !wavefront ? tileColumns * tileRows
                                        : tileColumns * m_picHeightInCtbsY;
    // The first unit starts right behind the header and needs no offset, hence one less than the
    // units. The signed type lets 0 units become -1.
    const int64_t limit = static_cast<int64_t>(units) - 1;
    if (limit >= 0 && m_slice.num_entry_point_offsets > static_cast<uint64_t>(limit))
        return fail(formatMessage("num_entry_point_offsets=%d, but must be in range (0-%d)",
                                  static_cast<int32_t>(m_slice.num_entry_point_offsets),
                                  static_cast<int32_t>(limit)));
    if (m_slice.num_entry_point_offsets == 0)
        return true;
    m_slice.offset_len_minus1 = m_reader.readUe();
    if (m_slice.offset_len_minus1 > 31)
        return fail(formatMessage("offset_len_minus1=%d, but must be in range (0-31)",
                                  static_cast<int32_t>(m_slice.offset_len_minus1)));
    const uint32_t offsetBits = m_slice.offset_len_minus1 + 1;
    // The range test can be skipped or can allow a large grid, so the count is checked once more
    // before the list is allocated.
    m_reader.requireListFits(m_slice.num_entry_point_offsets, offsetBits);
    m_slice.entry_point_offset_minus1.assign(m_slice.num_entry_point_offsets, 0);
    for (auto& offset : m_slice.entry_point_offset_minus1)
        offset = m_reader.readBits(offsetBits);
    return true;
}

// The header extension bytes, at most 256 of them.
void SliceHeaderReader::readExtension()
{
    if (!m_pps->slice_segment_header_extension_present_flag)
        return;
    m_slice.slice_segment_header_extension_length = m_reader.readUe();
    if (m_slice.slice_segment_header_extension_length > 256) {
        // The result is dropped because this is the last step and read() has nothing left to stop.
        fail(formatMessage("slice_segment_header_extension_length=%d, but must be in range (0-256)",
                           static_cast<int32_t>(m_slice.slice_segment_header_extension_length)));
        return;
    }
    m_slice.slice_segment_header_extension_data_byte.assign(
        m_slice.slice_segment_header_extension_length, 0);
    for (auto& byte : m_slice.slice_segment_header_extension_data_byte)
        byte = static_cast<uint8_t>(m_reader.readBits(8));
}

} // namespace

// The whole header is read in shallow mode too.
void NalUnitParser::parse_slice_segment_header(std::shared_ptr<Slice> unit, BitstreamReader& reader,
                                               bool /*shallow*/)
{
    SliceHeaderReader(*this, std::move(unit), reader).read();
}

} // namespace HEVC
