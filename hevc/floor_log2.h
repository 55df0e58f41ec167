#pragma once

#include <cstdint>

namespace HEVC {

// Largest k with 2^k <= x; 0 for x = 0.
uint32_t floorLog2(uint32_t x);

// Width of a u(v) element of Ceil(Log2(x)) bits; 0 for x = 0 and x = 1.
uint32_t ceilLog2Bits(uint32_t x);

} // namespace HEVC
