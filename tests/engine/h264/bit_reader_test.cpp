/*
 * Pins down how BitReader takes bits from a byte buffer: fixed-width reads, Exp-Golomb codes and
 * the error state that ok() reports. Each test calls init with a size in bits, not bytes, before
 * it reads. Reads advance one position, so the order of calls decides the expected values.
 */
#include "engine/h264/bit_reader.h"

#include <gtest/gtest.h>

#include "bit_writer.h"

namespace {

TEST(BitReaderTest, ReadsMostSignificantBitFirstAcrossBytes) {
    const uint8_t data[] = {0xA5, 0x3C, 0xFF, 0x01, 0x80};
    BitReader bits;
    bits.init(data, 40);
    EXPECT_EQ(bits.read(3), 0x5u);
    // Crosses a byte boundary: the last five bits of 0xA5 (00101) and the first four of 0x3C
    // (0011) give 0x053.
    EXPECT_EQ(bits.read(9), 0x053u);
    EXPECT_EQ(bits.read(4), 0xCu);
    EXPECT_EQ(bits.read(24), 0xFF0180u);
    EXPECT_TRUE(bits.ok());
    EXPECT_EQ(bits.sizeInBits(), 40u);
    EXPECT_EQ(bits.buffer(), data);
}

TEST(BitReaderTest, ThirtyTwoBitsAtAnyAlignment) {
    const uint8_t data[] = {0x81, 0x23, 0x45, 0x67, 0x89};
    BitReader bits;
    bits.init(data, 40);
    EXPECT_EQ(bits.read(32), 0x81234567u);
    bits.init(data, 40);
    bits.read(4);
    // Starting four bits in, a 32-bit read touches all five bytes.
    EXPECT_EQ(bits.read(32), 0x12345678u);
    EXPECT_TRUE(bits.ok());
}

TEST(BitReaderTest, ThirtyThreeBitsSetTheErrorAndZeroBitsLeaveIt) {
    const uint8_t data[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BitReader bits;
    bits.init(data, 40);
    EXPECT_EQ(bits.read(0), 0u);
    EXPECT_TRUE(bits.ok());
    EXPECT_EQ(bits.read(33), 0u);
    EXPECT_FALSE(bits.ok());
    // A new init clears the error, so one reader can be reused after a failure.
    bits.init(data, 40);
    EXPECT_TRUE(bits.ok());
}

TEST(BitReaderTest, ReadingPastTheDataYieldsZeroAndStaysFailed) {
    const uint8_t data[] = {0xFF};
    BitReader bits;
    bits.init(data, 8);
    EXPECT_EQ(bits.read(6), 0x3Fu);
    // Only two bits remain, and the result is 0 rather than those two ones.
    EXPECT_EQ(bits.read(3), 0u);
    EXPECT_FALSE(bits.ok());
    // One bit would still have fitted, so the zero shows that the error sticks.
    EXPECT_EQ(bits.read(1), 0u);
    EXPECT_FALSE(bits.ok());
}

TEST(BitReaderTest, SizeThatIsNotWholeBytesIsHonoured) {
    const uint8_t data[] = {0xFF, 0xFF};
    BitReader bits;
    bits.init(data, 11);
    EXPECT_EQ(bits.read(11), 0x7FFu);
    EXPECT_TRUE(bits.ok());
    // The buffer's next bit is a one; the zero shows that the limit is the bit count given to
    // init.
    EXPECT_EQ(bits.read(1), 0u);
    EXPECT_FALSE(bits.ok());
}

TEST(BitReaderTest, ExpGolombCodesRoundTrip) {
    const uint32_t unsignedValues[] = {0, 1, 2, 3, 7, 8, 254, 255, 256, 65535, 1u << 20, 0x7FFFFFFEu};
    // Both extremes need the longest prefix, 31 zeros: 2147483647 maps to ue 4294967293, and its
    // negative to 4294967294.
    const int32_t signedValues[] = {0, 1, -1, 2, -2, 1000, -1000, 2147483647, -2147483647};
    BitWriter writer;
    writer.u(3, 5);  // misalign the codes
    for (uint32_t v : unsignedValues) writer.ue(v);
    for (int32_t v : signedValues) writer.se(v);
    const auto bytes = writer.trailing().bytes();
    BitReader bits;
    bits.init(bytes.data(), static_cast<uint32_t>(bytes.size() * 8));
    EXPECT_EQ(bits.read(3), 5u);
    for (uint32_t v : unsignedValues) EXPECT_EQ(bits.ue(), v);
    for (int32_t v : signedValues) EXPECT_EQ(bits.se(), v);
    EXPECT_TRUE(bits.ok());
}

TEST(BitReaderTest, ExpGolombCodePastTheDataSetsTheError) {
    const uint8_t zeros[] = {0x00, 0x00, 0x00};
    BitReader bits;
    bits.init(zeros, 24);
    bits.ue();
    EXPECT_FALSE(bits.ok());

    const uint8_t cut[] = {0x00, 0x01};  // 15 zeros, the 1, then no suffix
    bits.init(cut, 16);
    bits.ue();
    EXPECT_FALSE(bits.ok());
}

TEST(BitReaderTest, LongZeroRunsStopEarly) {
    // More zeros than any valid code: the reader gives up instead of walking the run.
    std::vector<uint8_t> data(1 << 16, 0);
    // The run does end in a one, after 524287 zeros, so the error must come from its length and
    // not from exhausted data.
    data.back() = 1;
    BitReader bits;
    bits.init(data.data(), static_cast<uint32_t>(data.size() * 8));
    bits.ue();
    EXPECT_FALSE(bits.ok());
    EXPECT_LT(bits.next - data.data(), 16);
}

}  // namespace
