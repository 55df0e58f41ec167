/*
 * Checks how the shape of text records is learnt from reference samples and then used to measure
 * records in a file. A record is a two-byte length, the text and optional boxes behind it.
 * learnTextRecord accepts or refuses a sample and fills a TextRecordShape, which textRecordAt
 * needs to judge the bytes at an offset. The file is read through a callback, here served from
 * memory.
 */
#include "engine/model/text_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The length is big-endian and covers the text alone, not the boxes: "One" with the encoding box
// starts with 0, 3 and takes 2 + 3 + 12 = 17 bytes.
Bytes record(const std::string& text, const Bytes& boxes = {}) {
    Bytes bytes = {static_cast<uint8_t>(text.size() >> 8), static_cast<uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), boxes.begin(), boxes.end());
    return bytes;
}

// QuickTime's chapter text names its encoding in a box of its own.
const Bytes kEncodingBox = {0, 0, 0, 12, 'e', 'n', 'c', 'd', 0, 0, 1, 0};

// The returned reader refers to the vector without copying it, so the vector must outlive it. A
// read that would pass the end fails as a whole and leaves the output untouched.
RecordBytesAt over(const Bytes& file) {
    return [&file](uint64_t offset, uint32_t count, uint8_t* out) {
        if (offset + count > file.size()) return false;
        std::memcpy(out, file.data() + offset, count);
        return true;
    };
}

TEST(TextRecordsTest, ReferenceSamplesAreLearntAsRecords) {
    const struct {
        const char* what;
        Bytes sample;
        bool record;
    } cases[] = {
        {"a subtitle line", record("line 0"), true},
        {"an empty subtitle", record(""), true},
        {"a chapter name with its encoding box", record("One", kEncodingBox), true},
        {"UTF-8 text", record("caf\xc3\xa9"), true},
        {"a length past the sample", {0x00, 0x09, 'a', 'b'}, false},
        {"bytes behind the text that are no box", {0x00, 0x01, 'a', 0x00, 0x00}, false},
        {"a control character", record("a\x01z"), false},
        {"a broken UTF-8 sequence", record("caf\xc3("), false},
        {"a timecode's frame number", {0x00, 0x01, 0x5f, 0x90}, false},
    };
    // Each sample gets a fresh shape, so nothing learnt from one can help the next. The timecode
    // sample shows why the bytes behind the text matter: its length 1 and the text 0x5f are
    // plausible, but the single byte 0x90 left over cannot be a box.
    for (const auto& c : cases) {
        TextRecordShape shape;
        EXPECT_EQ(learnTextRecord(c.sample.data(), static_cast<uint32_t>(c.sample.size()), shape), c.record) << c.what;
    }
    TextRecordShape shape;
    const Bytes chapter = record("Two", kEncodingBox);
    ASSERT_TRUE(learnTextRecord(chapter.data(), static_cast<uint32_t>(chapter.size()), shape));
    // The longest size counts the whole sample with its length bytes and boxes, here 17, not just
    // the text.
    EXPECT_EQ(shape.longest, chapter.size());
    EXPECT_EQ(shape.boxTypes.size(), 1u);
}

TEST(TextRecordsTest, ARecordInTheFileTellsItsLength) {
    TextRecordShape shape;
    const Bytes learnt = record("Chapter", kEncodingBox);
    ASSERT_TRUE(learnTextRecord(learnt.data(), static_cast<uint32_t>(learnt.size()), shape));
    Bytes file = record("Intro", kEncodingBox);
    const uint64_t second = file.size();
    const Bytes plain = record("End");
    file.insert(file.end(), plain.begin(), plain.end());
    const uint64_t sound = file.size();
    file.insert(file.end(), {0x21, 0x1a, 0x8f, 0xff});

    EXPECT_EQ(textRecordAt(over(file), shape, 0, file.size()).bytes, second) << "its boxes belong to it";
    EXPECT_EQ(textRecordAt(over(file), shape, second, file.size()).bytes, sound - second);
    EXPECT_EQ(textRecordAt(over(file), shape, second, sound - 1).bytes, 0u) << "past the end";
    EXPECT_EQ(textRecordAt(over(file), shape, sound, file.size()).bytes, 0u) << "sound";
    // The limit becomes 2 * 3 = 6 bytes, and the first record takes 2 + 5 + 12 = 19.
    shape.longest = 3;
    EXPECT_EQ(textRecordAt(over(file), shape, 0, file.size()).bytes, 0u) << "beyond twice the longest";
}

}  // namespace
