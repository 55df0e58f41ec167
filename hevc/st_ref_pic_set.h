#pragma once
// st_ref_pic_set (H.265 7.3.7): the syntax elements only. A predicted set
// keeps num_negative_pics / num_positive_pics 0 and its s0/s1 lists empty.

#include <cstdint>
#include <vector>

namespace HEVC {

struct ShortTermRefPicSet {
    uint8_t inter_ref_pic_set_prediction_flag = 0;
    uint32_t delta_idx_minus1 = 0;
    uint8_t delta_rps_sign = 0;
    uint32_t abs_delta_rps_minus1 = 0;
    std::vector<uint8_t> used_by_curr_pic_flag;
    std::vector<uint8_t> use_delta_flag;
    uint32_t num_negative_pics = 0;
    uint32_t num_positive_pics = 0;
    std::vector<uint32_t> delta_poc_s0_minus1;
    std::vector<uint8_t> used_by_curr_pic_s0_flag;
    std::vector<uint32_t> delta_poc_s1_minus1;
    std::vector<uint8_t> used_by_curr_pic_s1_flag;

    void reset() { *this = ShortTermRefPicSet(); }
};

} // namespace HEVC
