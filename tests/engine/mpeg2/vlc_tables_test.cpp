#include "engine/mpeg2/vlc_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using namespace mpeg2;

double pow2(int exponent) { return std::ldexp(1.0, exponent); }

// A wrong code length or a slipped bit shows in the sum: a complete code sums to 1, and each
// pattern a table leaves unused takes its share away.
TEST(Mpeg2VlcTablesTest, CodesArePrefixFreeAndCoverWhatTheStandardUses) {
    struct Case {
        const char* name;
        const VlcTable& table;
        double kraft;
    };
    const Case cases[] = {
        // Unused: 0000 0000 xxx, 0000 0010 xxx and 0000 0001 xxx (macroblock_escape, read
        // apart, and MPEG-1's stuffing among them).
        {"B-1", macroblockAddressIncrement(), 1 - 24 * pow2(-11)},
        {"B-2", *macroblockType(1), 0.75},
        {"B-3", *macroblockType(2), 1 - pow2(-6)},
        {"B-4", *macroblockType(3), 1 - pow2(-6)},
        {"B-9", codedBlockPattern(), 1 - pow2(-9)},
        // Magnitudes (their sign bit follows): 0000 0000, 0000 0001 and 0000 0010 unused.
        {"B-10", motionCode(), 1 - 3 * pow2(-8)},
        {"B-11", dmvector(), 1},
        {"B-12", dctDcSizeLuminance(), 1},
        {"B-13", dctDcSizeChrominance(), 1},
        {"B-14", dctCoefficientsZero(), 1 - pow2(-12)},
        // B-15 leaves unused the 12- and 13-bit codes B-14 gives to runs it codes shorter.
        {"B-15", dctCoefficientsOne(), 1 - pow2(-12) - 6 * pow2(-12) - 4 * pow2(-13)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.table.prefixFree()) << c.name;
        EXPECT_DOUBLE_EQ(c.table.kraftSum(), c.kraft) << c.name;
    }
}

TEST(Mpeg2VlcTablesTest, ValueRanges) {
    std::set<int32_t> patterns;
    for (const VlcCode& code : codedBlockPattern().codes()) patterns.insert(code.value);
    EXPECT_EQ(patterns.size(), 64u);  // every coded_block_pattern_420 but none twice
    EXPECT_EQ(*patterns.begin(), 0);
    EXPECT_EQ(*patterns.rbegin(), 63);

    std::set<int32_t> increments;
    for (const VlcCode& code : macroblockAddressIncrement().codes()) increments.insert(code.value);
    EXPECT_EQ(increments.size(), 33u);
    EXPECT_EQ(*increments.rbegin(), 33);

    std::set<int32_t> motion;
    for (const VlcCode& code : motionCode().codes()) motion.insert(code.value);
    EXPECT_EQ(motion.size(), 17u);  // magnitudes 0 to 16

    for (const VlcTable* table : {&dctCoefficientsZero(), &dctCoefficientsOne()}) {
        std::set<int32_t> pairs;
        for (const VlcCode& code : table->codes()) pairs.insert(code.value);
        EXPECT_EQ(pairs.size(), table->codes().size());  // no run and level coded twice
        EXPECT_EQ(table->codes().size(), 113u);          // 111 pairs, end of block and escape
    }
    EXPECT_EQ(macroblockType(4), nullptr);  // D-pictures are MPEG-1
}

TEST(Mpeg2VlcTablesTest, DecodeMovesPastTheCodeOnly) {
    const uint8_t bits[] = {0b0110'0000, 0x00};  // "011" is 2 in B-1, then zeros: no code
    BitCursor cursor(bits, sizeof bits, 0);
    int32_t value = 0;
    ASSERT_TRUE(macroblockAddressIncrement().decode(cursor, value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(cursor.endByte(), 1u);
    EXPECT_FALSE(macroblockAddressIncrement().decode(cursor, value));
    EXPECT_EQ(cursor.peek(5), 0u);
}

}  // namespace
