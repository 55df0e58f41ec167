#pragma once
// scaling_list_data (H.265 7.3.4): the coded values only; the running
// ScalingList factors are not formed.

#include <cstdint>
#include <vector>

namespace HEVC {

struct ScalingListData {
    // [sizeId][matrix]: 6 matrices for sizeId 0-2, 2 for sizeId 3 (the
    // standard's matrixId 0 and 3 stored at positions 0 and 1).
    std::vector<std::vector<uint8_t>> scaling_list_pred_mode_flag;
    std::vector<std::vector<uint32_t>> scaling_list_pred_matrix_id_delta;
    // [sizeId - 2][matrix], sizeId 2 and 3 only.
    std::vector<std::vector<int32_t>> scaling_list_dc_coef_minus8;
    // [sizeId][matrix][coefficient], each value as coded.
    std::vector<std::vector<std::vector<int32_t>>> scaling_list_delta_coef;

    void reset() { *this = ScalingListData(); }
};

} // namespace HEVC
