/*
 * Divides a timescale by a frame rate, checking the range before each cast because converting a
 * double that does not fit is undefined.
 */
#include "container/frame_duration.h"

#include <cmath>

uint32_t truncToU32(double value) {
    if (!std::isfinite(value) || value <= -1.0 || value >= 4294967296.0) return 0;
    return static_cast<uint32_t>(value);
}

uint64_t truncToU64(double value) {
    if (!std::isfinite(value) || value <= -1.0 || value >= 18446744073709551616.0) return 0;
    return static_cast<uint64_t>(value);
}

uint32_t frameDurationFromRate(uint32_t timescale, double fps) {
    if (!std::isfinite(fps) || fps <= 0.0) return 0;
    double quotient = static_cast<double>(timescale) / fps;
    double nearest = std::round(quotient);
    // 1000 / 60 = 16.67 lies 0.33 from 17, far beyond the tolerance of 0.000017, so it is
    // truncated to 16.
    if (nearest > 0.0 && std::fabs(quotient - nearest) <= 1e-6 * nearest) return truncToU32(nearest);
    return truncToU32(quotient);
}
