/*
 * Takes a percentage of a size through a saturating integer product or in floating point, so that
 * neither result wraps around.
 */
#include "engine/model/percent_of_size.h"

#include <limits>

int64_t percentOfSize(int32_t percent, int64_t size) {
    int64_t product = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(percent), size, &product)) {
        // Only nonzero factors overflow, so their signs tell which limit was passed.
        const bool negative = (percent < 0) != (size < 0);
        product = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(static_cast<double>(product) / 100.0);
}

int64_t percentOfSizeClamped(int32_t percent, int64_t size) {
    const double limit = static_cast<double>(size) * percent / 100.0;
    // Kept a little below 2^63, about 9.223e18, because converting a double beyond the int64_t
    // range is undefined.
    constexpr double kMax = 9.2e18;
    if (limit >= kMax) return std::numeric_limits<int64_t>::max();
    if (limit <= -kMax) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(limit);
}
