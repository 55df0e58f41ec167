/*
 * Stores the weighted prediction syntax of one slice as coded, with entry i of each vector
 * belonging to reference index i.
 */
#pragma once
// pred_weight_table (H.265 7.3.6.3).

#include <array>
#include <cstdint>
#include <vector>

namespace HEVC {

struct PredWeightTable {
    uint32_t luma_log2_weight_denom = 0;
    int32_t delta_chroma_log2_weight_denom = 0;

    // num_ref_idx_l0_active_minus1 + 1 entries each; chroma pairs hold one
    // value per chroma component.
    std::vector<uint8_t> luma_weight_l0_flag;
    std::vector<uint8_t> chroma_weight_l0_flag;
    // Difference from the default weight 1 << luma_log2_weight_denom: with denominator 6, a delta
    // of -4 means 60.
    std::vector<int32_t> delta_luma_weight_l0;
    std::vector<int32_t> luma_offset_l0;
    std::vector<std::array<int32_t, 2>> delta_chroma_weight_l0;
    std::vector<std::array<int32_t, 2>> delta_chroma_offset_l0;

    // These list 1 vectors stay empty unless the slice is a B slice.
    std::vector<uint8_t> luma_weight_l1_flag;
    std::vector<uint8_t> chroma_weight_l1_flag;
    std::vector<int32_t> delta_luma_weight_l1;
    std::vector<int32_t> luma_offset_l1;
    std::vector<std::array<int32_t, 2>> delta_chroma_weight_l1;
    std::vector<std::array<int32_t, 2>> delta_chroma_offset_l1;

    void reset() { *this = PredWeightTable(); }
};

} // namespace HEVC
