/*
 * Checks the bit cursor and the start code search on short hand-made arrays, mostly at the edges:
 * reads that straddle bytes or run past the end, and prefixes cut off by it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/mpeg2/bit_cursor.h"
#include "engine/mpeg2/start_code.h"

namespace {

using namespace mpeg2;

TEST(Mpeg2BitCursorTest, PeeksAcrossBytesAndReadsZerosPastTheEnd) {
    const uint8_t data[] = {0xA5, 0x0F, 0xF0};
    BitCursor bits(data, sizeof data, 0);
    EXPECT_EQ(bits.peek(4), 0xAu);
    bits.skip(4);
    // The bits are 1010 0101 0000 1111 1111 0000. After the first four, the next eight are 0101
    // 0000, and peeking leaves them for the read of 12.
    EXPECT_EQ(bits.peek(8), 0x50u);
    EXPECT_EQ(bits.read(12), 0x50Fu);
    EXPECT_EQ(bits.endByte(), 2u);
    EXPECT_FALSE(bits.overrun());
    EXPECT_EQ(bits.read(32), 0xF0000000u);  // 8 bits of data, then zeros
    EXPECT_TRUE(bits.overrun());
    BitCursor fromThird(data, sizeof data, 2);
    EXPECT_EQ(fromThird.read(8), 0xF0u);
    EXPECT_EQ(fromThird.endByte(), 3u);
}

TEST(Mpeg2StartCodeTest, FindsPrefixesWithTheirCodeByteInside) {
    const std::vector<uint8_t> data = {0x00, 0x00, 0x00, 0x01, 0xB3, 0x12, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01};
    EXPECT_EQ(findStartCode(data.data(), data.size(), 0), 1u);  // a zero before the prefix is stuffing
    EXPECT_EQ(findStartCode(data.data(), data.size(), 2), 6u);
    // The last prefix has no code byte within the data: none.
    EXPECT_EQ(findStartCode(data.data(), data.size(), 7), data.size());
    EXPECT_TRUE(startCodeAt(data.data(), data.size(), 6));
    EXPECT_FALSE(startCodeAt(data.data(), data.size(), 9));
    // Three zero bytes hold no prefix, and a failed search returns the size it was given.
    EXPECT_EQ(findStartCode(data.data(), 3, 0), 3u);
    EXPECT_TRUE(isSliceCode(0x01));
    EXPECT_TRUE(isSliceCode(0xAF));
    EXPECT_FALSE(isSliceCode(0xB0));
    EXPECT_FALSE(isSliceCode(0x00));
}

}  // namespace
