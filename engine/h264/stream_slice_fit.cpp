/*
 * Reduces an avcC and its decoded SPS to a macroblock count and a list of PPS ids, then holds
 * parsed slice headers against them. A fact that is missing, a zero count or an empty list,
 * switches its check off instead of failing it. The raw payload test needs neither, and nothing
 * here keeps state between calls.
 */
#include "engine/h264/stream_slice_fit.h"

#include <algorithm>
#include <cstring>

#include "engine/h264/avc_nal_decoder.h"
#include "engine/h264/bit_reader.h"

namespace {

constexpr uint32_t kMaxSliceType = 9;
constexpr uint32_t kMaxPpsId = 255;
constexpr uint32_t kMaxIdrPicId = 65535;
constexpr uint8_t kNalIdr = 5;
constexpr uint32_t kMacroblockSide = 16;

bool isIntraSliceType(uint32_t sliceType) {
    const uint32_t base = sliceType % 5;
    return base == 2 || base == 4;  // I, SI
}

}  // namespace

bool escapesStartCodes(const uint8_t* payload, uint32_t length, bool escapeBytesToo) {
    const uint8_t* p = payload;
    const uint8_t* const end = payload + length;
    while (end - p >= 3) {
        // The search leaves out the last two bytes, so p[1] and p[2] can be read wherever a zero
        // is found.
        const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p - 2));
        if (!zero) return true;
        p = static_cast<const uint8_t*>(zero);
        if (p[1] == 0 && p[2] <= 2) return false;
        // 00 00 03 04 fails here while 00 00 03 01 passes; an escape at the very end has no fourth
        // byte to judge.
        if (escapeBytesToo && p[1] == 0 && p[2] == 3 && end - p > 3 && p[3] > 3) return false;
        ++p;
    }
    return true;
}

bool mayHoldDataPartitions(uint8_t profileIdc) {
    constexpr uint8_t kExtendedProfile = 88;
    return profileIdc == 0 || profileIdc == kExtendedProfile;
}

AvcStreamShape avcStreamShape(const AvcNalDecoder& sps, const AvcConfig& avcC) {
    AvcStreamShape shape;
    // A frame of 1920 by 1088 gives 120 * 68 = 8160 macroblocks.
    shape.macroblocks = (sps.width / kMacroblockSide) * (sps.height / kMacroblockSide);
    const uint32_t count = std::min<uint32_t>(avcC.numPps, AVC_MAX_PPS);
    for (uint32_t i = 0; i < count; ++i) {
        // Both the count and each length are capped to the record's slots, so reading stays inside
        // its arrays.
        const uint32_t length = std::min<uint32_t>(avcC.ppsLen[i], AVC_PPS_SLOT);
        if (length < 2) continue;
        BitReader bits;
        bits.init(avcC.pps[i] + 1, (length - 1) * 8u);  // after the NAL header byte
        const uint32_t id = bits.ue();
        if (bits.ok() && id <= kMaxPpsId) shape.ppsIds.push_back(id);
    }
    return shape;
}

bool fitsStream(const AvcSliceInfo& info, const AvcStreamShape& shape) {
    if (info.slice_type > kMaxSliceType || info.pic_parameter_set_id > kMaxPpsId) return false;
    // With no ids to compare, any id up to 255 passes.
    if (!shape.ppsIds.empty() &&
        std::find(shape.ppsIds.begin(), shape.ppsIds.end(), info.pic_parameter_set_id) == shape.ppsIds.end()) {
        return false;
    }
    if (shape.macroblocks != 0 && info.first_mb_in_slice >= shape.macroblocks) return false;
    if (info.nal_unit_type == kNalIdr) {
        if (info.nal_ref_idc == 0 || !isIntraSliceType(info.slice_type)) return false;
        if (info.frame_num != 0 || info.idr_pic_id > kMaxIdrPicId) return false;
    }
    return true;
}

bool samePicture(const AvcSliceInfo& earlier, const AvcSliceInfo& later) {
    // Strictly greater: a repeated or lower first macroblock counts as a new picture.
    return later.first_mb_in_slice > earlier.first_mb_in_slice && later.frame_num == earlier.frame_num &&
           later.pic_parameter_set_id == earlier.pic_parameter_set_id &&
           later.nal_unit_type == earlier.nal_unit_type && later.field_pic_flag == earlier.field_pic_flag &&
           later.bottom_field_flag == earlier.bottom_field_flag;
}
