// The per-field primitives in both directions, the dump line format and the text builders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "container/mp4.h"
#include "test_support.h"

using namespace testsupport;

namespace {

// A file record over a real stream: mode 'r' reads the given bytes, 'w' writes a new file.
struct FieldFile {
    std::string path;
    Mp4File* file = nullptr;

    // Mode 'r' first puts the bytes into a temp file and then opens it for reading; in mode 'w'
    // the bytes are ignored and the file starts empty.
    FieldFile(char mode, const Bytes& bytes = {}, uint32_t dumpFlags = 0) {
        path = tempPath(mode == 'r' ? "in.bin" : "out.bin");
        if (mode == 'r') writeFile(path, bytes);
        FILE* stream = openFile(path, mode == 'r' ? "rb" : "wb");
        file = new Mp4File(path, stream, mode, dumpFlags);
    }
    // The record goes to Close here, so a test must not close it itself.
    ~FieldFile() { Close(file); }
    Bytes written() {
        // The record's stream is buffered while readFile works from the path, so without the flush
        // the last writes could be missing from the result.
        std::fflush(file->stream);
        return readFile(path);
    }
};

TEST(FieldIo, Integer32BothWays) {
    FieldFile in('r', {0x00, 0x00, 0x01, 0x2C});
    uint32_t value = 0;
    // A null label at level 0 keeps the primitive silent; the bytes 01 2C give 256 + 44 = 300.
    EXPECT_TRUE(rw32be(in.file, value, nullptr, 0));
    EXPECT_EQ(value, 300u);
    EXPECT_EQ(in.file->position, 4u);

    FieldFile out('w');
    uint32_t v = 300;
    EXPECT_TRUE(rw32be(out.file, v, nullptr, 0));
    EXPECT_EQ(out.written(), (Bytes{0x00, 0x00, 0x01, 0x2C}));
}

TEST(FieldIo, AllWidthsRoundTrip) {
    FieldFile out('w');
    uint8_t a = 0xAB;
    uint16_t b = 0x1234;
    uint64_t c = 0x0102030405060708ull;
    double d = 48000.5;
    rw8(out.file, a, nullptr, 0);
    rw16be(out.file, b, nullptr, 0);
    rw64be(out.file, c, nullptr, 0);
    rw64float(out.file, d, nullptr, 0);
    // The widths add up to 1 + 2 + 8 + 8 = 19 bytes, so index 10 is the last byte of the 64-bit
    // value and index 11 the first of the double.
    EXPECT_EQ(out.file->position, 19u);
    Bytes bytes = out.written();
    ASSERT_EQ(bytes.size(), 19u);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[10], 0x08);
    EXPECT_EQ(bytes[11], 0x40);  // 48000.5 as a big-endian double starts 40 E7 70 10

    FieldFile in('r', bytes);
    uint8_t ra = 0;
    uint16_t rb = 0;
    uint64_t rc = 0;
    double rd = 0;
    rw8(in.file, ra, nullptr, 0);
    rw16be(in.file, rb, nullptr, 0);
    rw64be(in.file, rc, nullptr, 0);
    rw64float(in.file, rd, nullptr, 0);
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
    EXPECT_EQ(rc, c);
    EXPECT_EQ(rd, d);
}

TEST(FieldIo, FixedPointValues) {
    FieldFile out('w');
    double seventyTwo = 72.0, one = 1.0;
    // rwfix32 has 16 bits on each side of the point, so 72 becomes 0x00480000; rwfix16 has 8 on
    // each side, so 1 becomes 0x0100.
    rwfix32(out.file, seventyTwo, nullptr, 0);
    rwfix16(out.file, one, nullptr, 0);
    EXPECT_EQ(out.written(), (Bytes{0x00, 0x48, 0x00, 0x00, 0x01, 0x00}));

    FieldFile in('r', {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00});
    double a = 0, b = 0;
    rwfix16(in.file, a, nullptr, 0);
    rwfix32(in.file, b, nullptr, 0);
    EXPECT_EQ(a, 1.0);
    // The whole part is unsigned: FF FF reads as 65535, not as -1.
    EXPECT_EQ(b, 65535.0);
}

TEST(FieldIo, FixedPointOutOfRangeWritesZero) {
    FieldFile out('w');
    // One value below the range, one above the 65535 that 16 whole bits can hold, and two that are
    // not finite. Each still takes its four bytes, 16 in all, so the fields after it would keep
    // their places.
    double values[] = {-1.0, 70000.0, std::nan(""), INFINITY};
    for (double& v : values) rwfix32(out.file, v, nullptr, 0);
    EXPECT_EQ(out.written(), zeros(16));
}

TEST(FieldIo, ShortReadLeavesZerosAndAdvancesFullWidth) {
    FieldFile in('r', {0x11, 0x22});
    // Starting from all ones shows that the two missing bytes are cleared and do not keep the old
    // value.
    uint32_t value = 0xFFFFFFFF;
    EXPECT_FALSE(rw32be(in.file, value, nullptr, 0));
    EXPECT_EQ(value, 0x11220000u);
    // The position counts the four bytes asked for, not the two the file had, so later fields keep
    // their nominal offsets.
    EXPECT_EQ(in.file->position, 4u);
    uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_FALSE(rw(in.file, buffer, 4, nullptr, 0));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(in.file->position, 8u);
}

struct DescriptorCase {
    Bytes bytes;
    uint32_t length;
    uint64_t consumed;
};

TEST(FieldIo, DescriptorLengths) {
    // Each byte adds seven bits and a set high bit means that another follows: 81 7F is 1 x 128 +
    // 127 = 255. Leading 80 bytes add nothing but are consumed. Reading stops after four bytes
    // even if the fourth has its high bit set, so the last case gives 28 one bits and leaves 7F
    // unread.
    const DescriptorCase cases[] = {
        {{0x80, 0x80, 0x80, 0x22}, 34, 4},
        {{0x22}, 34, 1},
        {{0x81, 0x7F}, 255, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
    };
    for (const DescriptorCase& c : cases) {
        FieldFile in('r', c.bytes);
        EXPECT_EQ(readdescrsz(in.file, nullptr, 0), c.length);
        EXPECT_EQ(in.file->position, c.consumed);
    }
}

TEST(FieldIo, PatchSizeExtendedAtOffsetForty) {
    FieldFile out('w');
    Bytes prefix = zeros(48);
    rw(out.file, prefix.data(), 48, nullptr, 0);
    // The size comes from the record's position, so moving that by hand stands for 5 GB of
    // content: 5000000032 - 32 = 5000000000. The extended form puts it eight bytes after the
    // atom's start, at 32 + 8 = 40.
    out.file->position = 5000000032ull;
    patchSize(out.file, 32, nullptr, true);
    Bytes bytes = out.written();
    EXPECT_EQ(Bytes(bytes.begin() + 40, bytes.begin() + 48), be64(5000000000ull));
}

TEST(FieldIo, PatchSizeShortWritesLow32BitsAtStart) {
    FieldFile out('w');
    Bytes prefix = zeros(20);
    rw(out.file, prefix.data(), 20, nullptr, 0);
    patchSize(out.file, 4, nullptr, false);
    // Patching goes back to offset 4 to store 20 - 4 = 16, and the position must still be at the
    // end afterwards, where the next field goes.
    EXPECT_EQ(out.file->position, 20u);
    Bytes bytes = out.written();
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), be32(16));
}

TEST(FieldIo, DumpLineFormatAtDepthZero) {
    FieldFile in('r', cat({zeros(24), be32(1)}), DUMP_FIELDS);
    in.file->depth = 0;
    // The record's position and the stream's offset are separate, so both are moved: the first is
    // what the dump line shows, the second decides which bytes are read.
    in.file->position = 24;
    seekTo(in.file->stream, 24);
    uint32_t value = 0;
    std::string out = capturePrinted([&] { rw32be(in.file, value, "stsd.entries", DUMP_FIELDS); });
    // The gap before "at" is 18 spaces less three for each level of depth, as each level puts a
    // three-character bar in front; "at" thus stays in one column at depths 0, 2 and 6.
    std::string expected = std::string("rw32be     ") + " " + std::string(18, ' ') + "at " +
                           "         24" + " (" + "stsd.entries    " + "): " + "         1" + "  (" +
                           "00 00 00 01 " + ")\n";
    EXPECT_EQ(out, expected);
}

TEST(FieldIo, DumpLinesIndentAndSelectByLevel) {
    FieldFile in('r', {0x00, 0x05, 0x41, 0x42, 0x43, 0x44}, DUMP_FIELDS);
    in.file->depth = 2;
    uint16_t v = 0;
    std::string out = capturePrinted([&] {
        // The unprinted read still consumes its two bytes, which is why the next line shows offset
        // 2.
        rw16be(in.file, v, "x.entry", DUMP_ENTRIES);  // level not asked: no line
        uint8_t type[4];
        rw(in.file, type, 4, "atom.type", DUMP_FIELDS);
        dumpTypeLine(in.file, type);
    });
    EXPECT_EQ(out, "|  |  rw          " + std::string(12, ' ') + "at           2 (atom.type       ):" +
                       std::string(13, ' ') + "(41 42 43 44 )\n" + "|  |  [ABCD]      " + std::string(12, ' ') +
                       "\n");
}

TEST(FieldIo, SixtyFourBitDumpUsesSeventeenColumns) {
    FieldFile in('r', be64(4096), DUMP_FIELDS);
    in.file->depth = 6;
    uint64_t v = 0;
    std::string out = capturePrinted([&] { rw64be(in.file, v, "atom.exsize", DUMP_FIELDS); });
    // The label is padded to 17 columns here, against 16 for the 32-bit line; at depth 6 the bars
    // use up the whole 18-space gap.
    EXPECT_EQ(out, "|  |  |  |  |  |  rw64be      at           0 (atom.exsize      ):       4096  "
                   "(00 00 00 00 00 00 10 00 )\n");
}

TEST(FieldIo, NothingIsPrintedWithoutFlagsOrLabel) {
    // A label without flags prints nothing, and below, flags without a label print nothing: a line
    // needs both.
    FieldFile in('r', be32(7), 0);
    uint32_t v = 0;
    EXPECT_EQ(capturePrinted([&] { rw32be(in.file, v, "a", DUMP_FIELDS); }), "");
    FieldFile in2('r', be32(7), 255);
    EXPECT_EQ(capturePrinted([&] { rw32be(in2.file, v, nullptr, DUMP_FIELDS); }), "");
}

TEST(TextBuilders, RepeatAndHex) {
    EXPECT_STREQ(repeatText("ab", 0), "");
    EXPECT_STREQ(repeatText("ab", -3), "");
    EXPECT_STREQ(repeatText("ab", 3), "ababab");
    // Only whole copies go in: 682 x 3 = 2046, and one more would make 2049.
    EXPECT_EQ(std::strlen(repeatText("abc", 5000)), 2046u);
    uint8_t bytes[100];
    for (int i = 0; i < 100; ++i) bytes[i] = uint8_t(i);
    const char* hex = hexText(bytes, 100);
    // At most 48 bytes are shown, each as two digits and a space, the last one included.
    EXPECT_EQ(std::strlen(hex), 48u * 3);
    EXPECT_EQ(std::string(hex).substr(0, 9), "00 01 02 ");
    EXPECT_STREQ(hexText(bytes, 0), "");
}

}  // namespace
