#pragma once
// The start of one H.264 slice header as the analyser checks it.

#include <cstdint>

struct AvcSliceInfo {
    uint8_t nal_ref_idc = 0;
    uint8_t nal_unit_type = 0;
    uint32_t first_mb_in_slice = 0;
    uint32_t slice_type = 0;
    uint32_t pic_parameter_set_id = 0;
    uint32_t frame_num = 0;
    uint8_t field_pic_flag = 0;
    uint8_t bottom_field_flag = 0;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0;
    int32_t delta_pic_order_cnt[2] = {0, 0};
};
