/*
 * Fills a record in steps: parseHeader checks the two header bytes and can keep the five bytes
 * before them, takeLength turns those into the unit's length, and parseUnit parses that many
 * bytes. parseUnit relies on length and nal_unit_type being set by then, and copies the slice
 * fields out so that they outlast the unit. findBoxTypes needs no record and looks for MP4 box
 * names in raw bytes.
 */
#include "hevc/reference/hevc_nal_record.h"

#include <array>
#include <exception>

#include "container/fourcc.h"

namespace {

const char* const kNalTypeNames[] = {
    "NAL_TRAIL_N", "NAL_TRAIL_R", "NAL_TSA_N", "NAL_TSA_R", "NAL_STSA_N", "NAL_STSA_R", "NAL_RADL_N",
    "NAL_RADL_R",  "NAL_RASL_N",  "NAL_RASL_R",
};

const char* namedNonVclType(uint32_t type) {
    switch (type) {
    case 16: return "NAL_BLA_W_LP";
    case 17: return "NAL_BLA_W_RADL";
    case 18: return "NAL_BLA_N_LP";
    case 19: return "NAL_IDR_W_RADL";
    case 20: return "NAL_IDR_N_LP";
    case 21: return "NAL_CRA_NUT";
    case 23: return "NAL_IRAP_VCL23";
    case 32: return "NAL_VPS";
    case 33: return "NAL_SPS";
    case 34: return "NAL_PPS";
    case 35: return "NAL_AUD";
    case 36: return "NAL_EOS_NUT";
    case 37: return "NAL_EOB_NUT";
    case 38: return "NAL_FD_NUT";
    case 39: return "NAL_SEI_PREFIX";
    case 40: return "NAL_SEI_SUFFIX";
    default: return nullptr;
    }
}

constexpr uint32_t kHeaderStart = 5;  // the byte at the probe position and the length field
constexpr uint64_t kBoxSizeBytes = 4;
constexpr uint64_t kBoxHeaderBytes = 8;

// The 32-bit size in front of a box name: 0 (to the end of the file), 1 (a 64-bit size
// follows), or a size that holds the header and ends within the file.
bool isBoxSize(const uint8_t* field, uint64_t bytesToEnd) {
    // Each byte is widened before its shift, as a promoted int would overflow for a first byte of
    // 0x80 or more. Bytes 00 00 00 18 give 24, accepted when at least 24 bytes remain.
    const uint64_t size = (uint64_t{field[0]} << 24) | (uint64_t{field[1]} << 16) | (uint64_t{field[2]} << 8) | field[3];
    return size == 0 || size == 1 || (size >= kBoxHeaderBytes && size <= bytesToEnd);
}

}  // namespace

const std::set<uint32_t> HevcNalRecord::boxTypes = {
    makeFourcc("moov"), makeFourcc("mdat"), makeFourcc("HEVC"), makeFourcc("hvcC"), makeFourcc("trak"),
    makeFourcc("tkhd"), makeFourcc("mdia"), makeFourcc("mdhd"), makeFourcc("hvc1"), makeFourcc("stsz"),
    makeFourcc("ctts"), makeFourcc("stco"), makeFourcc("co64"),
};

bool isVclType(uint32_t type) {
    return type <= 9 || (type >= 16 && type <= 21);
}

std::string nalTypeName(uint32_t type) {
    // The array holds exactly ten names, so this bound must stay in step with it. Unnamed types
    // fall through: 22 gives "Reserved(22)", 50 gives "Unspecified(50)".
    if (type <= 9) return kNalTypeNames[type];
    if (const char* name = namedNonVclType(type)) return name;
    const char* kind = type > 47 ? "Unspecified(" : "Reserved(";
    return kind + std::to_string(type) + ")";
}

const char* sliceTypeLetter(uint32_t slice_type) {
    switch (slice_type) {
    case 0: return "B";
    case 1: return "P";
    case 2: return "I";
    default: return "+";
    }
}

void HevcNalRecord::reset() {
    offset = 0;
    length = 0;
    prefixLength = 0;
    runStart = false;
    poc = 0;
    for (uint8_t& byte : lengthBytes) byte = 0;
    forbidden_zero_bit = 0;
    nal_unit_type = kNalTypeNone;
    nuh_layer_id = 0;
    nuh_temporal_id_plus1 = 0;
    unit.reset();
    sliceFields = SliceFields{};
}

bool HevcNalRecord::parseHeader(const uint8_t* bytes, uint32_t available, bool noSave) {
    // lengthBytes is written only after the header passes, so a rejected position leaves the
    // earlier length bytes in place, though the header fields may already have changed.
    if (available < kHeaderStart + kNalHeaderBytes || !readNalHeader(bytes + kHeaderStart)) return false;
    if (!noSave) {
        for (uint32_t i = 0; i < kHeaderStart; ++i) lengthBytes[i] = bytes[i];
    }
    return true;
}

// Bytes 0x40 0x01 give type 32, layer 0 and TemporalId + 1 of 1. An early return leaves the fields
// not yet read at their former values.
bool HevcNalRecord::readNalHeader(const uint8_t* header) {
    HEVC::BitstreamReader reader(header, kNalHeaderBytes);
    forbidden_zero_bit = static_cast<uint8_t>(reader.readBits(1));
    if (forbidden_zero_bit != 0) return false;
    nal_unit_type = reader.readBits(6);
    nuh_layer_id = reader.readBits(6);
    if (nuh_layer_id != 0) return false;
    nuh_temporal_id_plus1 = reader.readBits(3);
    return nuh_temporal_id_plus1 != 0;
}

void HevcNalRecord::takeLength() {
    // Needs a preceding parseHeader without noSave; otherwise the length comes from older bytes.
    length = readNalLength(lengthBytes + 1);
}

std::shared_ptr<HEVC::NALUnit> HevcNalRecord::parseUnit(const uint8_t* bytes, HEVC::NalUnitParser& parser,
                                                         bool shallow) {
    // Cleared before parsing, so that a failure cannot leave an earlier slice's values in the
    // record.
    unit.reset();
    sliceFields = SliceFields{};
    try {
        unit = parser.parse(bytes, length, nal_unit_type, shallow);
    } catch (const std::exception& error) {
        unit.reset();
        parser.m_errorText += error.what();
        return nullptr;
    } catch (...) {
        unit.reset();
        parser.m_errorText += "Non-exception thrown";
        return nullptr;
    }
    if (unit->failed) {
        unit.reset();
        parser.m_errorText += "Processing failed";
        return nullptr;
    }
    if (const auto parsed = slice()) {
        sliceFields.present = true;
        sliceFields.first_slice_segment_in_pic_flag = parsed->first_slice_segment_in_pic_flag;
        sliceFields.slice_segment_address = parsed->slice_segment_address;
        sliceFields.slice_type = parsed->slice_type;
        sliceFields.PicSizeInCtbsY = parsed->PicSizeInCtbsY;
    }
    return unit;
}

bool HevcNalRecord::findBoxTypes(const uint8_t* bytes, uint64_t size, uint64_t bytesToEnd, uint64_t& firstIndex) {
    if (bytes == nullptr || size < kBoxHeaderBytes) return false;
    // The first characters of the names: most positions are passed over by one look-up.
    static const std::array<bool, 256> firstCharacter = [] {
        std::array<bool, 256> table{};
        // The thirteen names set just six entries: H, c, h, m, s and t.
        for (const uint32_t code : boxTypes) table[code & 0xFFu] = true;
        return table;
    }();
    bool seen = false;
    for (uint64_t i = kBoxSizeBytes; i + 4 <= size; ++i) {
        if (!firstCharacter[bytes[i]]) continue;
        // Packed as makeFourcc packs a name: the first character in the lowest byte.
        const uint32_t code = uint32_t{bytes[i]} | (uint32_t{bytes[i + 1]} << 8) | (uint32_t{bytes[i + 2]} << 16) |
                              (uint32_t{bytes[i + 3]} << 24);
        // The file's remaining bytes are counted from the size field, not the name: with the name
        // at 104 and bytesToEnd 1000, a size up to 900 fits. bytesToEnd must be no smaller than
        // size, as the subtraction is unsigned.
        if (boxTypes.count(code) == 0 || !isBoxSize(bytes + i - kBoxSizeBytes, bytesToEnd - (i - kBoxSizeBytes))) {
            continue;
        }
        if (seen) return true;
        seen = true;
        // Points at the name, 4 bytes past the box start, and is set even when no second name
        // follows and the result is false.
        firstIndex = i;
    }
    return false;
}

std::shared_ptr<HEVC::Slice> HevcNalRecord::slice() const {
    return std::dynamic_pointer_cast<HEVC::Slice>(unit);
}

bool HevcNalRecord::isTid0Candidate() const {
    // Reads the copied fields, not the unit, so the answer holds after releaseUnit().
    if (!sliceFields.present || sliceFields.first_slice_segment_in_pic_flag != 1) return false;
    if (nuh_temporal_id_plus1 != 1) return false;
    switch (nal_unit_type) {
    // Of types 0 to 9, this leaves 1, 3 and 5 as candidates.
    case 0: case 2: case 4: case 6: case 7: case 8: case 9: return false;
    default: return true;
    }
}
