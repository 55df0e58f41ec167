// Slice segment headers of real x265 streams against ffmpeg's field values:
// every element ffmpeg's trace prints must have the same value in the parsed
// slice, and the reader must stop exactly where byte_alignment() begins.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"
#include "tests/hevc/slice_stream_oracle.h"

namespace {

using tarnwick_test::OracleUnit;

using FieldMap = std::map<std::string, int64_t>;

std::string indexed(const std::string& name, size_t i)
{
    return name + "[" + std::to_string(i) + "]";
}

template <typename T>
void addList(FieldMap& map, const std::string& name, const std::vector<T>& list)
{
    for (size_t i = 0; i < list.size(); ++i)
        map[indexed(name, i)] = static_cast<int64_t>(list[i]);
}

template <typename Pair>
void addPairs(FieldMap& map, const std::string& name, const std::vector<Pair>& list)
{
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = 0; j < 2; ++j)
            map[indexed(indexed(name, i), j)] = list[i][j];
}

void addShortTermRefPicSet(FieldMap& m, const HEVC::ShortTermRefPicSet& s)
{
    m["inter_ref_pic_set_prediction_flag"] = s.inter_ref_pic_set_prediction_flag;
    m["delta_idx_minus1"] = s.delta_idx_minus1;
    m["delta_rps_sign"] = s.delta_rps_sign;
    m["abs_delta_rps_minus1"] = s.abs_delta_rps_minus1;
    addList(m, "used_by_curr_pic_flag", s.used_by_curr_pic_flag);
    addList(m, "use_delta_flag", s.use_delta_flag);
    m["num_negative_pics"] = s.num_negative_pics;
    m["num_positive_pics"] = s.num_positive_pics;
    addList(m, "delta_poc_s0_minus1", s.delta_poc_s0_minus1);
    addList(m, "used_by_curr_pic_s0_flag", s.used_by_curr_pic_s0_flag);
    addList(m, "delta_poc_s1_minus1", s.delta_poc_s1_minus1);
    addList(m, "used_by_curr_pic_s1_flag", s.used_by_curr_pic_s1_flag);
}

// ffmpeg names the chroma offsets "chroma_offset_lX"; the element is
// delta_chroma_offset_lX.
void addPredWeightTable(FieldMap& m, const HEVC::PredWeightTable& t)
{
    m["luma_log2_weight_denom"] = t.luma_log2_weight_denom;
    m["delta_chroma_log2_weight_denom"] = t.delta_chroma_log2_weight_denom;
    addList(m, "luma_weight_l0_flag", t.luma_weight_l0_flag);
    addList(m, "chroma_weight_l0_flag", t.chroma_weight_l0_flag);
    addList(m, "delta_luma_weight_l0", t.delta_luma_weight_l0);
    addList(m, "luma_offset_l0", t.luma_offset_l0);
    addPairs(m, "delta_chroma_weight_l0", t.delta_chroma_weight_l0);
    addPairs(m, "chroma_offset_l0", t.delta_chroma_offset_l0);
    addList(m, "luma_weight_l1_flag", t.luma_weight_l1_flag);
    addList(m, "chroma_weight_l1_flag", t.chroma_weight_l1_flag);
    addList(m, "delta_luma_weight_l1", t.delta_luma_weight_l1);
    addList(m, "luma_offset_l1", t.luma_offset_l1);
    addPairs(m, "delta_chroma_weight_l1", t.delta_chroma_weight_l1);
    addPairs(m, "chroma_offset_l1", t.delta_chroma_offset_l1);
}

FieldMap sliceFields(const HEVC::Slice& s)
{
    FieldMap m;
    m["first_slice_segment_in_pic_flag"] = s.first_slice_segment_in_pic_flag;
    m["no_output_of_prior_pics_flag"] = s.no_output_of_prior_pics_flag;
    m["slice_pic_parameter_set_id"] = s.slice_pic_parameter_set_id;
    m["dependent_slice_segment_flag"] = s.dependent_slice_segment_flag;
    m["slice_segment_address"] = s.slice_segment_address;
    addList(m, "slice_reserved_flag", s.slice_reserved_flag);
    m["slice_type"] = s.slice_type;
    m["pic_output_flag"] = s.pic_output_flag;
    m["colour_plane_id"] = s.colour_plane_id;
    m["slice_pic_order_cnt_lsb"] = s.slice_pic_order_cnt_lsb;
    m["short_term_ref_pic_set_sps_flag"] = s.short_term_ref_pic_set_sps_flag;
    addShortTermRefPicSet(m, s.short_term_ref_pic_set);
    m["short_term_ref_pic_set_idx"] = s.short_term_ref_pic_set_idx;
    m["num_long_term_sps"] = s.num_long_term_sps;
    m["num_long_term_pics"] = s.num_long_term_pics;
    addList(m, "lt_idx_sps", s.lt_idx_sps);
    addList(m, "poc_lsb_lt", s.poc_lsb_lt);
    addList(m, "used_by_curr_pic_lt_flag", s.used_by_curr_pic_lt_flag);
    addList(m, "delta_poc_msb_present_flag", s.delta_poc_msb_present_flag);
    addList(m, "delta_poc_msb_cycle_lt", s.delta_poc_msb_cycle_lt);
    m["slice_temporal_mvp_enabled_flag"] = s.slice_temporal_mvp_enabled_flag;
    m["slice_sao_luma_flag"] = s.slice_sao_luma_flag;
    m["slice_sao_chroma_flag"] = s.slice_sao_chroma_flag;
    m["num_ref_idx_active_override_flag"] = s.num_ref_idx_active_override_flag;
    m["num_ref_idx_l0_active_minus1"] = s.num_ref_idx_l0_active_minus1;
    m["num_ref_idx_l1_active_minus1"] = s.num_ref_idx_l1_active_minus1;
    m["ref_pic_list_modification_flag_l0"] = s.ref_pic_lists_modification.ref_pic_list_modification_flag_l0;
    addList(m, "list_entry_l0", s.ref_pic_lists_modification.list_entry_l0);
    m["ref_pic_list_modification_flag_l1"] = s.ref_pic_lists_modification.ref_pic_list_modification_flag_l1;
    addList(m, "list_entry_l1", s.ref_pic_lists_modification.list_entry_l1);
    m["mvd_l1_zero_flag"] = s.mvd_l1_zero_flag;
    m["cabac_init_flag"] = s.cabac_init_flag;
    m["collocated_from_l0_flag"] = s.collocated_from_l0_flag;
    m["collocated_ref_idx"] = s.collocated_ref_idx;
    addPredWeightTable(m, s.pred_weight_table);
    m["five_minus_max_num_merge_cand"] = s.five_minus_max_num_merge_cand;
    m["slice_qp_delta"] = s.slice_qp_delta;
    m["slice_cb_qp_offset"] = s.slice_cb_qp_offset;
    m["slice_cr_qp_offset"] = s.slice_cr_qp_offset;
    m["deblocking_filter_override_flag"] = s.deblocking_filter_override_flag;
    m["slice_deblocking_filter_disabled_flag"] = s.slice_deblocking_filter_disabled_flag;
    m["slice_beta_offset_div2"] = s.slice_beta_offset_div2;
    m["slice_tc_offset_div2"] = s.slice_tc_offset_div2;
    m["slice_loop_filter_across_slices_enabled_flag"] = s.slice_loop_filter_across_slices_enabled_flag;
    m["num_entry_point_offsets"] = s.num_entry_point_offsets;
    m["offset_len_minus1"] = s.offset_len_minus1;
    addList(m, "entry_point_offset_minus1", s.entry_point_offset_minus1);
    m["slice_segment_header_extension_length"] = s.slice_segment_header_extension_length;
    addList(m, "slice_segment_header_extension_data_byte", s.slice_segment_header_extension_data_byte);
    return m;
}

const std::set<std::string> kNotSliceElements = {
    "forbidden_zero_bit", "nal_unit_type", "nuh_layer_id", "nuh_temporal_id_plus1",
    "alignment_bit_equal_to_one", "alignment_bit_equal_to_zero",
};

struct StreamTally {
    int slices = 0;
    int elements = 0;
};

// Compares one parsed slice with its oracle entry; the reader must have
// consumed exactly the bits before byte_alignment().
void expectSliceMatches(const HEVC::Slice& slice, const OracleUnit& oracle, uint64_t bitsConsumed,
                        StreamTally& tally, const std::string& where)
{
    const FieldMap ours = sliceFields(slice);
    uint64_t alignmentStart = 0;
    for (const auto& field : oracle.fields) {
        if (field.name == "alignment_bit_equal_to_one")
            alignmentStart = field.bitPosition;
        if (kNotSliceElements.count(field.name))
            continue;
        const auto found = ours.find(field.name);
        ASSERT_NE(found, ours.end()) << where << ": no field for " << field.name;
        EXPECT_EQ(found->second, field.value) << where << ": " << field.name;
        ++tally.elements;
    }
    ASSERT_NE(alignmentStart, 0u) << where;
    EXPECT_EQ(bitsConsumed + 16, alignmentStart) << where << ": reader stopped elsewhere";
    ++tally.slices;
}

StreamTally checkStream(const std::string& name)
{
    StreamTally tally;
    const auto stream = tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath(name + ".hevc"));
    const auto oracle = tarnwick_test::loadOracle(tarnwick_test::hevcDataPath(name + ".fields"));
    const auto units = tarnwick_test::splitAnnexB(stream);
    EXPECT_FALSE(units.empty()) << name;
    EXPECT_EQ(units.size(), oracle.size()) << name;
    HEVC::NalUnitParser parser;
    for (size_t i = 0; i < units.size() && i < oracle.size(); ++i) {
        const auto& unit = units[i];
        const unsigned type = tarnwick_test::nalUnitType(unit);
        const std::string where = name + " unit " + std::to_string(i);
        if (type > 21 || (type > 9 && type < 16)) {
            parser.parse(unit.data(), static_cast<uint32_t>(unit.size()), type, false);
            continue;
        }
        auto slice = std::make_shared<HEVC::Slice>(type);
        HEVC::BitstreamReader reader(unit.data() + 2, static_cast<uint32_t>(unit.size() - 2));
        parser.parse_slice_segment_header(slice, reader, true);
        EXPECT_FALSE(slice->failed) << where << ": " << parser.m_errorText;
        expectSliceMatches(*slice, oracle[i],
                           tarnwick_test::rbspBitsConsumed(unit.data() + 2,
                                                           static_cast<uint32_t>(unit.size() - 2), reader),
                           tally, where);
    }
    EXPECT_EQ(parser.m_errorText, "") << name;
    return tally;
}

class SliceStreamTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SliceStreamTest, EverySliceHeaderMatchesTheReferenceFieldValues)
{
    const StreamTally tally = checkStream(GetParam());
    EXPECT_GT(tally.slices, 0);
    EXPECT_GT(tally.elements, 10 * tally.slices);
}

INSTANTIATE_TEST_SUITE_P(X265Streams, SliceStreamTest,
                         ::testing::Values("slice_420_slices4_weighted_md5", "slice_420_temporal_layers",
                                           "sei_422_10bit_hrd_crc", "corpus_reference_640x360",
                                           "x265_420_8bit_bframes_hrd", "x265_422_10bit_wpp",
                                           "x265_444_scaling_list"));

// The chroma SAO flag is read whatever the chroma format, so a monochrome
// stream's slice headers are misread from there on: after the luma flag the
// reader takes the bit that the stream spends on the next element.
TEST(SliceStreamMonochromeTest, ChromaSaoFlagIsReadInAMonochromeStreamToo)
{
    const auto stream = tarnwick_test::readFileBytes(tarnwick_test::hevcDataPath("sei_400_checksum.hevc"));
    const auto oracle = tarnwick_test::loadOracle(tarnwick_test::hevcDataPath("sei_400_checksum.fields"));
    const auto units = tarnwick_test::splitAnnexB(stream);
    ASSERT_EQ(units.size(), oracle.size());
    HEVC::NalUnitParser parser;
    int checked = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const unsigned type = tarnwick_test::nalUnitType(units[i]);
        auto unit = parser.parse(units[i].data(), static_cast<uint32_t>(units[i].size()), type, false);
        auto slice = std::dynamic_pointer_cast<HEVC::Slice>(unit);
        if (!slice)
            continue;
        ASSERT_EQ(parser.m_spsMap.at(0)->chroma_format_idc, 0u);
        // In the stream the bit after slice_sao_luma_flag begins the next element.
        int64_t nextBit = -1;
        for (size_t k = 0; k + 1 < oracle[i].fields.size(); ++k)
            if (oracle[i].fields[k].name == "slice_sao_luma_flag") {
                const uint64_t at = oracle[i].fields[k].bitPosition + 1 - 16;
                HEVC::BitstreamReader bits(units[i].data() + 2, static_cast<uint32_t>(units[i].size() - 2));
                bits.skipBits(at);
                nextBit = bits.readBit();
            }
        ASSERT_NE(nextBit, -1);
        EXPECT_EQ(slice->slice_sao_chroma_flag, nextBit) << "unit " << i;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace
