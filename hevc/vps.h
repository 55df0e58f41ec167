/*
 * Plain record of one video parameter set, filled by the parser and carried as a NAL unit.
 * Elements that are not coded stay zero and their lists empty, so the present flags decide whether
 * a field has meaning.
 */
#pragma once
// video_parameter_set_rbsp (H.265 7.3.2.1), up to vps_extension_flag.

#include <cstdint>
#include <vector>

#include "hevc/hrd.h"
#include "hevc/nal_unit.h"
#include "hevc/profile_tier_level.h"

namespace HEVC {

class VPS : public NALUnit {
public:
    VPS() : NALUnit(32) {}
    ~VPS() override = default;

    uint8_t vps_video_parameter_set_id = 0;
    uint8_t vps_max_layers_minus1 = 0;
    uint8_t vps_max_sub_layers_minus1 = 0;
    uint8_t vps_temporal_id_nesting_flag = 0;
    ProfileTierLevel profile_tier_level;
    uint8_t vps_sub_layer_ordering_info_present_flag = 0;
    std::vector<uint32_t> vps_max_dec_pic_buffering_minus1;
    std::vector<uint32_t> vps_max_num_reorder_pics;
    std::vector<uint32_t> vps_max_latency_increase_plus1;
    uint8_t vps_max_layer_id = 0;
    uint32_t vps_num_layer_sets_minus1 = 0;
    // Indexed by layer set, then by layer id; the inner list of set 0 is empty.
    std::vector<std::vector<uint8_t>> layer_id_included_flag;
    uint8_t vps_timing_info_present_flag = 0;
    uint32_t vps_num_units_in_tick = 0;
    uint32_t vps_time_scale = 0;
    uint8_t vps_poc_proportional_to_timing_flag = 0;
    uint32_t vps_num_ticks_poc_diff_one_minus1 = 0;
    uint32_t vps_num_hrd_parameters = 0;
    // Entry i of this and the next two lists describes one HRD set.
    std::vector<uint32_t> hrd_layer_set_idx;
    std::vector<uint8_t> cprms_present_flag;
    std::vector<HrdParameters> hrd_parameters;
    uint8_t vps_extension_flag = 0;
};

} // namespace HEVC
