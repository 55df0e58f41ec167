/*
 * Extends a slice's coded low bits to a full order count, taking the high part from the previous
 * anchor slice and moving it one cycle when the low bits wrapped. Units must come in decoding
 * order, because the high part stored in one slice is read back when it serves as previous.
 */
#include "hevc/reference/picture_order_count.h"

#include <algorithm>

#include "hevc/slice.h"

namespace {

// H.265 allows at most 16 bits; a garbage SPS may say more, which must not overflow a shift.
constexpr uint32_t kMaxLsbWidth = 32;

}  // namespace

bool resetsPocMsb(uint32_t nal_unit_type, bool firstPicture) {
    if (nal_unit_type >= 16 && nal_unit_type <= 20) return true;
    return nal_unit_type == 21 && firstPicture;
}

int64_t computePoc(const std::shared_ptr<HEVC::NALUnit>& unit, const std::shared_ptr<HEVC::NALUnit>& previous,
                   uint32_t lsbWidth, bool firstPicture) {
    int64_t prevLsb = 0;
    int64_t prevMsb = 0;
    if (const auto prev = std::dynamic_pointer_cast<HEVC::Slice>(previous)) {
        prevLsb = prev->slice_pic_order_cnt_lsb;
        prevMsb = prev->PicOrderCntMsb;
    }
    const auto slice = std::dynamic_pointer_cast<HEVC::Slice>(unit);
    if (!slice) return 0;
    const int64_t maxLsb = int64_t{1} << std::min(lsbWidth, kMaxLsbWidth);
    const int64_t lsb = slice->slice_pic_order_cnt_lsb;
    int64_t msb = prevMsb;
    if (resetsPocMsb(slice->nal_unit_type, firstPicture)) {
        msb = 0;
    } else if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
        // With 8 bits, maxLsb is 256: going from 250 to 4 drops by 246, at least 128, so a new
        // cycle began.
        msb = prevMsb + maxLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
        msb = prevMsb - maxLsb;
    }
    slice->PicOrderCntMsb = static_cast<int32_t>(msb);
    return lsb + static_cast<int32_t>(msb);
}
