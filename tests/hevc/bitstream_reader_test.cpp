/*
 * Checks the bit reader against small byte arrays whose expected results can be worked out by
 * hand. A test wraps bytes with a helper, reads, peeks or skips, then compares the value, the
 * public byte and bit position, or the exception text. Positions count raw bytes, with the bit
 * index falling from 7 at the top bit to 0, so bytes dropped from the payload still move them. One
 * longer test compares the reader with a plain search over repeatable pseudo-random bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "hevc/bitstream_reader.h"

using HEVC::BitstreamReader;

namespace {

BitstreamReader over(const std::vector<uint8_t>& bytes)
{
    return BitstreamReader(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// An empty result means nothing was thrown, so comparing with a message also fails when the read
// succeeds. Anything not derived from std::exception passes through.
std::string errorOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(BitstreamReader, EmptyRangeThrowsOnFirstReadButZeroBitsReadNothing)
{
    BitstreamReader r(nullptr, 0);
    EXPECT_EQ(r.readBits(0), 0u);
    EXPECT_EQ(errorOf([&] { r.readBit(); }), "BitstreamReader: not enought data");
    EXPECT_THROW(r.readBit(), std::runtime_error);
}

TEST(BitstreamReader, MoreThan32BitsIsAnInvalidArgumentAndReadsNothing)
{
    const std::vector<uint8_t> bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    auto r = over(bytes);
    // The refusal must come before any bit is consumed: the position stays at the first bit, and
    // the full 32-bit read afterwards still gets the first four bytes.
    EXPECT_EQ(errorOf([&] { r.readBits(33); }), "BitstreamReader num=33");
    EXPECT_THROW(r.readBits(33), std::invalid_argument);
    EXPECT_EQ(r.bytePos, 0u);
    EXPECT_EQ(r.bitIndex, 7u);
    EXPECT_EQ(r.readBits(32), 0xDEADBEEFu);
}

TEST(BitstreamReader, EmulationPreventionBytesAreDropped)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t value24;
    };
    // A 03 is dropped only after two zero bytes: 00 00 03 01 yields 00 00 01, while 03 00 00 and
    // 00 03 00 keep theirs as data.
    for (const Case& c : {Case{{0x00, 0x00, 0x03, 0x01}, 1u}, Case{{0x00, 0x00, 0x03, 0x03}, 3u},
                          Case{{0x03, 0x00, 0x00}, 0x030000u}, Case{{0x00, 0x03, 0x00}, 0x000300u}}) {
        auto r = over(c.bytes);
        EXPECT_EQ(r.readBits(24), c.value24);
    }
    // Both prevention bytes of 00 00 03 00 00 03 go: the payload is 00 00 00 00 xx.
    const std::vector<uint8_t> twice{0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x7F};
    auto r = over(twice);
    EXPECT_EQ(r.readBits(32), 0u);
    EXPECT_EQ(r.readBits(8), 0x7Fu);
}

TEST(BitstreamReader, ExpGolombCodes)
{
    struct Case {
        uint8_t byte;
        uint32_t ue;
        int32_t se;
    };
    // 1, 010, 011, 00100 padded with ones so no other code is complete.
    for (const Case& c : {Case{0x80, 0, 0}, Case{0x40, 1, 1}, Case{0x60, 2, -1}, Case{0x20, 3, 2}}) {
        const std::vector<uint8_t> bytes{c.byte};
        auto a = over(bytes);
        EXPECT_EQ(a.readUe(), c.ue);
        // A fresh reader, since the first has consumed the code. 0x20 starts with 00100, code
        // number 3, which reads as 3 unsigned and +2 signed.
        auto b = over(bytes);
        EXPECT_EQ(b.readSe(), c.se);
    }
}

TEST(BitstreamReader, ThirtyTwoLeadingZerosGiveZeroAfter33Bits)
{
    const std::vector<uint8_t> run{0x00, 0x00, 0x00, 0x00, 0x80, 0x00};
    auto ue = over(run);
    EXPECT_EQ(ue.readUe(), 0u);
    // Byte 4 with bit index 6 gives 4 * 8 + 1 = 33: the zeros and the one bit are consumed, but no
    // suffix.
    EXPECT_EQ(ue.bytePos * 8 + (7 - ue.bitIndex), 33u);
    auto se = over(run);
    EXPECT_EQ(se.readSe(), 0);
    EXPECT_EQ(se.bytePos * 8 + (7 - se.bitIndex), 33u);
}

TEST(BitstreamReader, LargestExpGolombValues)
{
    // 31 zero bits, a one, 31 one bits: code number 2^32 - 2.
    std::vector<uint8_t> bytes(8, 0);
    // Sets bits 31 to 62, so the value is 2^31 - 1 plus a suffix of 2^31 - 1. That even code
    // number maps to minus its half.
    for (size_t i = 31; i < 63; ++i)
        bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    auto a = over(bytes);
    EXPECT_EQ(a.readUe(), 0xFFFFFFFEu);
    auto b = over(bytes);
    EXPECT_EQ(b.readSe(), -2147483647);
}

TEST(BitstreamReader, PeekLeavesThePositionAndThrowsAtTheEnd)
{
    const std::vector<uint8_t> bytes{0x12, 0x34};
    auto r = over(bytes);
    r.readBits(8);
    EXPECT_EQ(r.peekBits(8), 0x34u);
    EXPECT_EQ(r.bytePos, 1u);
    EXPECT_EQ(r.bitIndex, 7u);
    r.readBits(8);
    EXPECT_EQ(errorOf([&] { r.peekBits(8); }), "BitstreamReader: not enought data");
}

TEST(BitstreamReader, SkipWithinAByteAndAcrossAPreventionByte)
{
    const std::vector<uint8_t> bytes{0x00, 0x00, 0x03, 0x55};
    auto r = over(bytes);
    r.readBits(8);
    r.readBits(4); // bitIndex 3 of byte 1
    ASSERT_EQ(r.bitIndex, 3u);
    auto same = r;
    same.skipBits(3);
    EXPECT_EQ(same.bytePos, 1u);
    EXPECT_EQ(same.bitIndex, 0u);
    r.skipBits(4);
    EXPECT_EQ(r.bytePos, 3u); // the 03 at index 2 was stepped over
    EXPECT_EQ(r.bitIndex, 7u);
    EXPECT_EQ(r.readBits(8), 0x55u);
}

TEST(BitstreamReader, SkipPastTheEndNeverThrowsButTheNextReadDoes)
{
    const std::vector<uint8_t> bytes{0xFF, 0xFF};
    auto r = over(bytes);
    // 2^40 bits are 2^37 bytes, a multiple of 2^32, so a byte position cut to 32 bits would come
    // back to 0 and look valid.
    r.skipBits(uint64_t{1} << 40); // a garbage count cannot wrap the position
    EXPECT_GE(r.bytePos, 2u);
    EXPECT_EQ(r.bitsLeftInNal(), 0u);
    EXPECT_EQ(errorOf([&] { r.readBit(); }), "BitstreamReader: not enought data");
}

TEST(BitstreamReader, BitsLeftUpToTheNextStartCodeOrTheEnd)
{
    const std::vector<uint8_t> plain(10, 0x55);
    auto r = over(plain);
    EXPECT_EQ(r.bitsLeftInNal(), 80u);
    r.readBits(3);
    EXPECT_EQ(r.bitsLeftInNal(), 77u);

    std::vector<uint8_t> withStart(10, 0x55);
    withStart[4] = 0x00;
    withStart[5] = 0x00;
    withStart[6] = 0x01;
    EXPECT_EQ(over(withStart).bitsLeftInNal(), 32u);

    std::vector<uint8_t> fourByteStart(10, 0x55);
    fourByteStart[3] = fourByteStart[4] = fourByteStart[5] = 0x00;
    fourByteStart[6] = 0x01;
    // The extra zero belongs to the four-byte start code, so only bytes 0 to 2 count: 24 bits, not
    // 32.
    EXPECT_EQ(over(fourByteStart).bitsLeftInNal(), 24u);

    // A start code in the last three bytes is not looked for; short ranges have none.
    std::vector<uint8_t> tail(10, 0x55);
    tail[7] = tail[8] = 0x00;
    tail[9] = 0x01;
    EXPECT_EQ(over(tail).bitsLeftInNal(), 80u);
    EXPECT_EQ(over({0x00, 0x00, 0x01}).bitsLeftInNal(), 24u);
}

// The start code found once serves the positions before it; past it the next one is found.
// Judged against a plain search from every position the reader reaches.
TEST(BitstreamReader, BitsLeftStayExactAsTheReaderMovesPastStartCodes)
{
    uint32_t state = 7;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> bytes(300);
        // About one byte in three becomes 0 or 1, so start codes turn up often. No 03 occurs,
        // which keeps dropped bytes out of the expected positions.
        for (uint8_t& b : bytes)
            b = (next() >> 24) % 3 == 0 ? static_cast<uint8_t>((next() >> 28) & 1) : 0x55;
        auto r = over(bytes);
        while (r.bytePos < bytes.size()) {
            // From the middle of a byte, a start code can begin no earlier than the next one.
            const uint64_t start = r.bitIndex == 7 ? r.bytePos : uint64_t{r.bytePos} + 1;
            // The answer when no start code lies ahead: 10 bytes with 3 bits read give 80 - 7 + 4
            // = 77.
            uint64_t expected = uint64_t{bytes.size() - r.bytePos} * 8 - 7 + r.bitIndex;
            for (uint64_t p = start; p + 4 <= bytes.size(); ++p) {
                if (bytes[p] == 0 && bytes[p + 1] == 0 &&
                    (bytes[p + 2] == 1 || (bytes[p + 2] == 0 && bytes[p + 3] == 1))) {
                    expected = (p - r.bytePos) * 8 - 7 + r.bitIndex;
                    break;
                }
            }
            ASSERT_EQ(r.bitsLeftInNal(), expected) << "round " << round << " byte " << r.bytePos;
            // Steps of 1 to 32 bits land inside bytes as well as on their edges, and can jump over
            // a start code.
            r.skipBits(1 + (next() >> 27));
        }
    }
}

TEST(BitstreamReader, ListGuardRefusesCountsThatCannotFit)
{
    const std::vector<uint8_t> bytes(4, 0xFF); // 32 bits
    auto r = over(bytes);
    EXPECT_NO_THROW(r.requireListFits(32, 1));
    EXPECT_NO_THROW(r.requireListFits(16, 2));
    EXPECT_EQ(errorOf([&] { r.requireListFits(17, 2); }), "BitstreamReader: not enought data");
    // A count of 2^32 would become 0 if cut to 32 bits, and would then seem to fit.
    EXPECT_EQ(errorOf([&] { r.requireListFits(0xFFFFFFFFull + 1, 1); }),
              "BitstreamReader: not enought data");
    // An entry of no bits still counts one, so no count sizes an empty list freely.
    EXPECT_THROW(r.requireListFits(33, 0), std::runtime_error);
    // One bit is left, so the guard must measure from the current position, not over the whole
    // range.
    r.readBits(31);
    EXPECT_NO_THROW(r.requireListFits(1, 1));
    EXPECT_THROW(r.requireListFits(2, 1), std::runtime_error);
}
