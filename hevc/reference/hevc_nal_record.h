#pragma once
// One H.265 NAL unit found in a file behind its 4-byte big-endian length field: where it
// lies, how many bytes in front of its header belong to its sample, its header fields, its
// picture order count and, while someone needs it, the parsed unit. Shared by the scan of
// the damaged file and the walk over reference samples.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"

constexpr uint32_t kNalTypeNone = 47;  // nal_unit_type of an empty record
constexpr uint32_t kPrefixSeiType = 39;
constexpr uint32_t kSuffixSeiType = 40;
constexpr uint32_t kNalHeaderBytes = 2;
constexpr uint32_t kNalLengthBytes = 4;

// The big-endian length field in front of a unit of an MP4 sample.
inline uint32_t readNalLength(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

// Slice segment types: 0-9 and 16-21.
bool isVclType(uint32_t type);
// "NAL_TRAIL_N" .. "NAL_SEI_SUFFIX", "Reserved(n)" or "Unspecified(n)".
std::string nalTypeName(uint32_t type);
// "B", "P", "I" for slice_type 0, 1, 2; "+" for any other value.
const char* sliceTypeLetter(uint32_t slice_type);

// The slice header fields that outlive the parsed unit: the sample pass and the slice
// plausibility check read them long after the unit itself was let go.
struct SliceFields {
    bool present = false;  // the record held a parsed slice
    uint8_t first_slice_segment_in_pic_flag = 0;
    uint32_t slice_segment_address = 0;
    uint32_t slice_type = 0;
    uint32_t PicSizeInCtbsY = 0;  // of the picture, from the SPS
};

class HevcNalRecord {
public:
    // Four-character codes of the MP4 boxes whose names mark file structure, not media data.
    static const std::set<uint32_t> boxTypes;

    // Every field as a new record has it; nal_unit_type becomes kNalTypeNone.
    void reset();

    // Reads the NAL unit header at bytes[5], bytes[6] (after the byte at the probe position
    // and the length field). False for a set forbidden bit, a layer other than 0 or a
    // TemporalId + 1 of 0, and when fewer than 7 bytes are available. Unless noSave, the
    // first five bytes go to lengthBytes.
    bool parseHeader(const uint8_t* bytes, uint32_t available, bool noSave);
    // The same test on the two header bytes alone.
    bool readNalHeader(const uint8_t* header);
    // length = the length field held in lengthBytes[1..4].
    void takeLength();

    // The parsed unit, or the `length` bytes at `offset` read through `reader` and parsed.
    // The reader is the engine's ScanBuffer, which lives in a layer above this one: anything
    // with view(int64 offset, uint32 length) returning {data, size}, the bytes valid until
    // its next read, will do (the parse keeps no pointer to them).
    template <class Reader>
    std::shared_ptr<HEVC::NALUnit> getUnit(Reader& reader, HEVC::NalUnitParser& parser);

    // Parses `length` bytes from the unit's header on. A failed unit or an error of the bit
    // reader leaves the record without a unit and its text in the parser's error text.
    // Parameter sets are parsed in full when `shallow` is false.
    std::shared_ptr<HEVC::NALUnit> parseUnit(const uint8_t* bytes, HEVC::NalUnitParser& parser, bool shallow = true);

    // True when at least two positions of bytes[0..size) hold the name of one of the
    // boxTypes behind a size a box can have: 0, 1, or from 8 up to the end of the file
    // (`bytesToEnd` counts from bytes[0]). firstIndex receives the first of them. The size
    // lies in the 4 bytes before the name, so names at positions 0 to 3 do not count: text
    // inside media data ("H.265/HEVC" in an encoder's SEI) is no box.
    static bool findBoxTypes(const uint8_t* bytes, uint64_t size, uint64_t bytesToEnd, uint64_t& firstIndex);

    bool isVcl() const { return isVclType(nal_unit_type); }
    bool isSuffixSei() const { return nal_unit_type == kSuffixSeiType; }
    std::shared_ptr<HEVC::Slice> slice() const;
    std::string typeName() const { return nalTypeName(nal_unit_type); }
    // The prevTid0Pic of the order count: the first segment of a picture of TemporalId 0
    // that is no RADL, RASL or sub-layer non-reference picture.
    bool isTid0Candidate() const;
    // The sample of record `index` closes after it (see sample_boundary.cpp).
    static bool closesSample(std::vector<HevcNalRecord>& list, size_t index);
    // Lets the parsed unit go; its slice fields stay.
    void releaseUnit() { unit.reset(); }

    uint64_t offset = 0;        // the 2-byte NAL unit header in the file
    uint32_t length = 0;        // header included, from the length field
    uint64_t prefixLength = 0;  // bytes before the header that belong to the sample: 4 or 5
    bool runStart = false;      // found by free search: begins a sample, ends an audio gap
    int64_t poc = 0;            // picture order count of a slice, 0 for other units
    uint8_t lengthBytes[5] = {};
    uint8_t forbidden_zero_bit = 0;
    uint32_t nal_unit_type = kNalTypeNone;
    uint64_t nuh_layer_id = 0;
    uint64_t nuh_temporal_id_plus1 = 0;
    std::shared_ptr<HEVC::NALUnit> unit;
    SliceFields sliceFields;
};

template <class Reader>
std::shared_ptr<HEVC::NALUnit> HevcNalRecord::getUnit(Reader& reader, HEVC::NalUnitParser& parser) {
    if (unit) return unit;
    const auto chunk = reader.view(static_cast<int64_t>(offset), length);
    // A unit the file does not hold whole is no unit: zeros would stand in for its end.
    if (!chunk.data || chunk.size < length) {
        parser.m_errorText += "NAL unit not in the file";
        return nullptr;
    }
    return parseUnit(chunk.data, parser);
}
