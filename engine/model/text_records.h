#pragma once
// Subtitle and chapter tracks (3GPP timed text, QuickTime text) hold one text record a sample:
// a 16-bit big-endian length, that many bytes of text, then boxes (a 32-bit size and a type)
// that style it. Such a record tells its own length, and its text reads as text.

#include <cstdint>
#include <functional>
#include <vector>

constexpr uint32_t kTextLengthBytes = 2;
// Longer samples are not read as text records.
constexpr uint32_t kMaxTextRecord = 4096;

// Fills `count` bytes at an offset; false when they cannot all be read.
using RecordBytesAt = std::function<bool(uint64_t, uint32_t, uint8_t*)>;

// What a track's records look like in the reference.
struct TextRecordShape {
    uint32_t longest = 0;            // bytes of its longest record
    std::vector<uint32_t> boxTypes;  // the types of the boxes behind its texts
};

struct TextRecord {
    uint32_t bytes = 0;  // 0: no record there
    uint32_t textBytes = 0;
};

// The record that begins at `at` and ends at or before `end`: its text reads as text, it is
// at most twice the reference's longest and its boxes are of the reference's types.
TextRecord textRecordAt(const RecordBytesAt& bytesAt, const TextRecordShape& shape, uint64_t at, uint64_t end);

// Whether the `size` bytes of a reference sample are exactly one text record; the types of its
// boxes and its length join `shape`.
bool learnTextRecord(const uint8_t* sample, uint32_t size, TextRecordShape& shape);

// Whether the bytes read as text: printable ASCII, tabs and line ends, UTF-8 sequences, or
// UTF-16 behind its byte order mark.
bool readsAsText(const uint8_t* text, uint32_t count);
