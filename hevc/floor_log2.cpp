/*
 * Finds base-2 logarithms by narrowing the value to one byte and looking that up in a table built
 * at compile time.
 */
#include "hevc/floor_log2.h"

#include <array>

namespace HEVC {

namespace {

constexpr std::array<uint8_t, 256> makeByteLog2()
{
    std::array<uint8_t, 256> table{};
    for (unsigned b = 2; b < 256; ++b)
        table[b] = static_cast<uint8_t>(table[b / 2] + 1);
    return table;
}

constexpr std::array<uint8_t, 256> kByteLog2 = makeByteLog2();

} // namespace

uint32_t floorLog2(uint32_t x)
{
    uint32_t shift = 0;
    if (x >> 16) {
        x >>= 16;
        shift += 16;
    }
    if (x >> 8) {
        x >>= 8;
        shift += 8;
    }
    // For 1000, x is now 3 and shift 8, giving 9; ceilLog2Bits makes it 10, since 512 < 1000.
    return shift + kByteLog2[x];
}

uint32_t ceilLog2Bits(uint32_t x)
{
    const uint32_t k = floorLog2(x);
    return (uint64_t{1} << k) < x ? k + 1 : k;
}

} // namespace HEVC
