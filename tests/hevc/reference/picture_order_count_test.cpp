#include "hevc/reference/picture_order_count.h"

#include <gtest/gtest.h>

#include "hevc/slice.h"

namespace {

std::shared_ptr<HEVC::Slice> slice(uint32_t type, uint32_t lsb, int32_t msb = 0) {
    auto unit = std::make_shared<HEVC::Slice>(type);
    unit->slice_pic_order_cnt_lsb = lsb;
    unit->PicOrderCntMsb = msb;
    return unit;
}

TEST(PictureOrderCountTest, MsbFollowsTheLsbAcrossItsWrap) {
    const struct {
        uint32_t prevLsb;
        int32_t prevMsb;
        uint32_t type;
        uint32_t lsb;
        bool first;
        int64_t poc;
        int32_t msb;
    } cases[] = {
        {14, 0, 1, 1, false, 17, 16},    // 4-bit LSB wraps forward
        {1, 16, 1, 14, false, 14, 0},    // and back
        {5, 32, 1, 7, false, 39, 32},    // no wrap
        {0, 0, 1, 8, false, 8, 0},       // half the range: still forward
        {0, 0, 1, 9, false, -7, -16},    // beyond half: a leading picture
        {9, 48, 20, 0, false, 0, 0},     // IDR_N_LP that is not the first picture
        {9, 48, 19, 0, false, 0, 0},     // IDR_W_RADL
        {9, 48, 16, 3, false, 3, 0},     // BLA keeps its LSB
        {14, 48, 21, 3, false, 67, 64},  // CRA that is not the first picture: equation 8-1
        {9, 48, 21, 3, true, 3, 0},      // CRA as the first picture
    };
    for (const auto& c : cases) {
        const auto unit = slice(c.type, c.lsb);
        EXPECT_EQ(computePoc(unit, slice(1, c.prevLsb, c.prevMsb), 4, c.first), c.poc) << c.type << " " << c.lsb;
        EXPECT_EQ(unit->PicOrderCntMsb, c.msb);
    }
}

TEST(PictureOrderCountTest, NoPreviousSliceCountsAsZeroAndNonSlicesGiveZero) {
    EXPECT_EQ(computePoc(slice(1, 200), nullptr, 8, false), -56);  // 200 from 0 is beyond half of 256
    EXPECT_EQ(computePoc(slice(1, 100), std::make_shared<HEVC::NALUnit>(39), 8, false), 100);
    EXPECT_EQ(computePoc(std::make_shared<HEVC::NALUnit>(39), slice(1, 5, 256), 8, false), 0);
    EXPECT_EQ(computePoc(nullptr, slice(1, 5, 256), 8, false), 0);
    // A garbage width must not overflow the shift.
    EXPECT_EQ(computePoc(slice(1, 7), slice(1, 5), 200, false), 7);
    EXPECT_TRUE(resetsPocMsb(18, false));
    EXPECT_FALSE(resetsPocMsb(21, false));
    EXPECT_TRUE(resetsPocMsb(21, true));
    EXPECT_FALSE(resetsPocMsb(1, true));
}

}  // namespace
