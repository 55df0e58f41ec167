/*
 * Checks two ways of taking a percentage of a 64-bit size, which differ only once percent times
 * size overflows. One limits the product before dividing by 100, the other limits the quotient.
 * Both truncate toward zero.
 */
#include "engine/model/percent_of_size.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int32_t kMaxPercent = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinPercent = std::numeric_limits<int32_t>::min();

TEST(PercentOfSizeTest, TruncatesAndSaturatesTheProduct) {
    EXPECT_EQ(percentOfSize(33, 1000000003), 330000000);
    EXPECT_EQ(percentOfSize(100, 1000000003), 1000000003);
    EXPECT_EQ(percentOfSize(0, 1000000003), 0);
    EXPECT_EQ(percentOfSize(1, 99), 0);
    // -199 / 100 is -1.99, which truncates to -1; rounding down would give -2.
    EXPECT_EQ(percentOfSize(-1, 199), -1);
    // The expected value goes through double, giving 92233720368547760, where the integer kMax /
    // 100 would be 92233720368547758.
    EXPECT_EQ(percentOfSize(kMaxPercent, kMax / 2), static_cast<int64_t>(static_cast<double>(kMax) / 100.0));
    EXPECT_EQ(percentOfSize(kMinPercent, kMax / 2), static_cast<int64_t>(static_cast<double>(kMin) / 100.0));
}

TEST(PercentOfSizeTest, TheClampedOneHoldsTheQuotient) {
    EXPECT_EQ(percentOfSizeClamped(33, 1000000003), 330000000);
    EXPECT_EQ(percentOfSizeClamped(100, 1000000003), 1000000003);
    EXPECT_EQ(percentOfSizeClamped(0, 1000000003), 0);
    EXPECT_EQ(percentOfSizeClamped(1, 99), 0);
    EXPECT_EQ(percentOfSizeClamped(-1, 199), -1);
    EXPECT_EQ(percentOfSizeClamped(kMaxPercent, kMax / 2), kMax);
    EXPECT_EQ(percentOfSizeClamped(kMinPercent, kMax / 2), kMin);
}

// The largest product, 1000 * (2^52 + 12345), is about 4.5e18 and stays below kMax, about 9.2e18.
TEST(PercentOfSizeTest, BothAgreeWhileTheProductFits) {
    for (const int32_t percent : {-250, -1, 0, 1, 7, 50, 99, 100, 101, 1000}) {
        for (const int64_t size :
             {int64_t{0}, int64_t{1}, int64_t{99}, int64_t{1000000003}, int64_t{1} << 40, (int64_t{1} << 52) + 12345}) {
            EXPECT_EQ(percentOfSize(percent, size), percentOfSizeClamped(percent, size)) << percent << " " << size;
        }
    }
}

}  // namespace
