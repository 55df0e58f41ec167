/*
 * Checks how one HEVC NAL unit record is read from raw bytes and how its fields are kept and
 * queried. The first tests work on hand-made bytes: type names, the seven-byte length and header
 * prefix, and the search for box headers that show the data is file structure. The later ones feed
 * real units from a test stream to a shared parser, in stream order because slices need the
 * parameter sets before them. The last builds records by hand and asks which can serve as the
 * previous picture of an order count.
 */
#include "hevc/reference/hevc_nal_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "container/fourcc.h"
#include "tests/hevc/annexb.h"

using namespace tarnwick_test;

namespace {

// File names are appended to this path as they stand, so the trailing slash has to stay.
const std::string kStreams = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/hevc/";

// The rows sit on the edges of the number ranges: 41 and 47 bound one reserved run, 48 and 63 the
// unspecified one, while 10 and 22 are reserved numbers among named types.
TEST(HevcNalTypeNameTest, NamesReservedAndUnspecified) {
    const struct {
        uint32_t type;
        const char* name;
    } cases[] = {
        {0, "NAL_TRAIL_N"},     {9, "NAL_RASL_R"},         {16, "NAL_BLA_W_LP"},   {19, "NAL_IDR_W_RADL"},
        {21, "NAL_CRA_NUT"},    {23, "NAL_IRAP_VCL23"},    {32, "NAL_VPS"},        {35, "NAL_AUD"},
        {38, "NAL_FD_NUT"},     {39, "NAL_SEI_PREFIX"},    {40, "NAL_SEI_SUFFIX"}, {10, "Reserved(10)"},
        {22, "Reserved(22)"},   {41, "Reserved(41)"},      {47, "Reserved(47)"},   {48, "Unspecified(48)"},
        {63, "Unspecified(63)"},
    };
    for (const auto& c : cases) EXPECT_EQ(nalTypeName(c.type), c.name) << c.type;
    EXPECT_STREQ(sliceTypeLetter(0), "B");
    EXPECT_STREQ(sliceTypeLetter(1), "P");
    EXPECT_STREQ(sliceTypeLetter(2), "I");
    // 3 lies past the three slice types and gets the fallback letter.
    EXPECT_STREQ(sliceTypeLetter(3), "+");
}

// Five length bytes come first, then the two header bytes. In the first row the length is the last
// four of the five, 00 1F FF FF, so the leading 0xAA does not count. The type sits above the
// lowest bit of the first header byte: 0x4E >> 1 is 39.
TEST(HevcNalRecordTest, HeaderFieldsAndTheLengthField) {
    const struct {
        uint8_t bytes[7];
        bool accepted;
        uint32_t type;
        uint32_t length;
    } cases[] = {
        {{0xAA, 0x00, 0x1F, 0xFF, 0xFF, 0x02, 0x01}, true, 1, 0x1FFFFF},   // TRAIL_R, TemporalId 0
        {{0x00, 0x00, 0x00, 0x00, 0x05, 0x4E, 0x01}, true, 39, 5},         // prefix SEI
        {{0x00, 0x00, 0x00, 0x00, 0x05, 0x82, 0x01}, false, 1, 5},         // forbidden bit
        {{0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x09}, false, 1, 5},         // layer 1
        {{0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x00}, false, 1, 5},         // TemporalId + 1 of 0
    };
    for (const auto& c : cases) {
        HevcNalRecord record;
        EXPECT_EQ(record.parseHeader(c.bytes, sizeof c.bytes, false), c.accepted);
        // A rejected header ends the row here, so the type and length columns of those rows are
        // not compared.
        if (!c.accepted) continue;
        EXPECT_EQ(record.nal_unit_type, c.type);
        record.takeLength();
        EXPECT_EQ(record.length, c.length);
        EXPECT_EQ(std::memcmp(record.lengthBytes, c.bytes, 5), 0);
    }
    HevcNalRecord record;
    // Six bytes hold the length field and just one header byte.
    EXPECT_FALSE(record.parseHeader(cases[0].bytes, 6, false));  // the header's second byte is missing
    EXPECT_TRUE(record.parseHeader(cases[0].bytes, 7, true));
    // Index 2 is 0x1F in the input, so a zero here shows that nothing was saved, neither by this
    // call nor by the short one before it.
    EXPECT_EQ(record.lengthBytes[2], 0);  // noSave leaves the length bytes
    record.reset();
    EXPECT_EQ(record.nal_unit_type, kNalTypeNone);
}

// Joins the parts by their iterators, so zero bytes inside a size field survive.
std::vector<uint8_t> bytesOf(std::initializer_list<std::string> parts) {
    std::vector<uint8_t> out;
    for (const std::string& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Big-endian, as box sizes are stored: 40 becomes 00 00 00 28. The braces build the string from
// four characters, zeros included.
std::string sizeField(uint32_t size) {
    return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
}

// Two box headers are file structure; one is not, and neither is a box name in text, whose
// bytes in front can be no box's size.
TEST(HevcNalRecordTest, TwoBoxHeadersAreFileStructure) {
    // The expected offset is that of the first accepted box's name, not of its size: five bytes of
    // "slice" plus four of size give 9. Sizes 0 and 1 are accepted although they are below the
    // eight-byte header, while 7 is not. In the last row "moov" has no room for a size in front,
    // so "trak" at 8 is the first hit.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool found;
        uint64_t first;
    } cases[] = {
        {"moov and trak", bytesOf({"slice", sizeField(40), "moov", sizeField(32), "trak", std::string(24, 'x')}),
         true, 9},
        {"one box", bytesOf({"slice", sizeField(40), "moov", std::string(32, 'x')}), false, 0},
        {"names in text", bytesOf({"x265 - H.265/HEVC codec - H.265/HEVC codec - hvcC - trak"}), false, 0},
        {"sizes 0 and 1", bytesOf({"..", sizeField(0), "mdat", sizeField(1), "moov", std::string(8, 'x')}), true, 6},
        {"a size past the end", bytesOf({sizeField(8), "trak", sizeField(400), "tkhd", std::string(8, 'x')}), false,
         0},
        {"a size below the header", bytesOf({sizeField(7), "trak", sizeField(8), "tkhd"}), false, 0},
        {"a name without its size", bytesOf({"moov", sizeField(8), "trak", sizeField(8), "mdia"}), true, 8},
    };
    for (const auto& c : cases) {
        uint64_t first = 0;
        EXPECT_EQ(HevcNalRecord::findBoxTypes(c.bytes.data(), c.bytes.size(), c.bytes.size(), first), c.found)
            << c.what;
        if (c.found) {
            EXPECT_EQ(first, c.first) << c.what;
        }
    }
    uint64_t first = 0;
    // Three bytes cannot hold a four-character name.
    EXPECT_FALSE(HevcNalRecord::findBoxTypes(reinterpret_cast<const uint8_t*>("moov"), 3, 3, first));
    EXPECT_EQ(HevcNalRecord::boxTypes.count(makeFourcc("co64")), 1u);
    EXPECT_EQ(HevcNalRecord::boxTypes.size(), 13u);
}

// A real stream's parameter sets, then its slices: each slice parses; without the PPS the
// unit is dropped with the parser's text and "Processing failed"; cut short, with the bit
// reader's text.
TEST(HevcNalRecordTest, ParseUnitKeepsTheSliceFieldsAndTurnsFailuresIntoText) {
    const auto units = splitAnnexB(readFileBytes(kStreams + "slice_420_slices4_weighted_md5.hevc"));
    HEVC::NalUnitParser parser;
    size_t slices = 0;
    for (const auto& bytes : units) {
        HevcNalRecord record;
        record.nal_unit_type = nalUnitType(bytes);
        record.length = static_cast<uint32_t>(bytes.size());
        // Types below 32 are the slice-carrying range, so the last argument is true for those
        // units alone.
        ASSERT_TRUE(record.parseUnit(bytes.data(), parser, nalUnitType(bytes) < 32)) << parser.m_errorText;
        if (!record.isVcl()) continue;
        ASSERT_TRUE(record.sliceFields.present);
        // The stream has four slices per picture, so slices 0, 4, 8 and so on open one; the 20
        // counted below make five pictures.
        EXPECT_EQ(record.sliceFields.first_slice_segment_in_pic_flag, slices % 4 == 0 ? 1 : 0);
        EXPECT_EQ(record.sliceFields.slice_segment_address == 0, slices % 4 == 0);
        record.releaseUnit();
        EXPECT_FALSE(record.slice());
        EXPECT_TRUE(record.sliceFields.present);  // the fields outlive the unit
        ++slices;
    }
    EXPECT_EQ(slices, 20u);
    EXPECT_TRUE(parser.m_errorText.empty());

    const auto& slice = units[3];
    HevcNalRecord cut;
    cut.nal_unit_type = nalUnitType(slice);
    // Two header bytes and one byte of payload. The parser already holds the stream's parameter
    // sets, so the missing data is what fails.
    cut.length = 3;
    EXPECT_FALSE(cut.parseUnit(slice.data(), parser));
    EXPECT_EQ(parser.m_errorText, "BitstreamReader: not enought data");
    EXPECT_FALSE(cut.unit);

    // A fresh parser holds no parameter sets, so the complete slice fails on its PPS lookup.
    HEVC::NalUnitParser empty;
    HevcNalRecord orphan;
    orphan.nal_unit_type = nalUnitType(slice);
    orphan.length = static_cast<uint32_t>(slice.size());
    EXPECT_FALSE(orphan.parseUnit(slice.data(), empty));
    EXPECT_NE(empty.m_errorText.find("PPS with this id not exists; Processing failed"), std::string::npos)
        << empty.m_errorText;
    EXPECT_FALSE(orphan.sliceFields.present);
}

// The previous picture of an order count: the first segment of a TemporalId 0 picture that
// is no RADL, RASL or sub-layer non-reference picture.
TEST(HevcNalRecordTest, PreviousPictureCandidates) {
    // Types 0, 2 and 4 are sub-layer non-reference pictures, 6 and 7 RADL, 8 and 9 RASL. The last
    // two rows take the accepted type 1 and spoil one condition each: TemporalId 1, then a segment
    // that is not the first.
    const struct {
        uint32_t type;
        uint64_t tidPlus1;
        uint8_t first;
        bool candidate;
    } cases[] = {
        {1, 1, 1, true},   {19, 1, 1, true}, {21, 1, 1, true}, {0, 1, 1, false}, {2, 1, 1, false},
        {4, 1, 1, false},  {6, 1, 1, false}, {7, 1, 1, false}, {8, 1, 1, false}, {9, 1, 1, false},
        {3, 1, 1, true},   {1, 2, 1, false}, {1, 1, 0, false},
    };
    for (const auto& c : cases) {
        HevcNalRecord record;
        record.nal_unit_type = c.type;
        record.nuh_temporal_id_plus1 = c.tidPlus1;
        record.sliceFields.present = true;
        record.sliceFields.first_slice_segment_in_pic_flag = c.first;
        EXPECT_EQ(record.isTid0Candidate(), c.candidate) << c.type << " " << c.tidPlus1 << " " << int(c.first);
    }
    // TemporalId 0 alone is not enough: this record has no slice fields.
    HevcNalRecord sei;
    sei.nal_unit_type = kPrefixSeiType;
    sei.nuh_temporal_id_plus1 = 1;
    EXPECT_FALSE(sei.isTid0Candidate());
}

}  // namespace
