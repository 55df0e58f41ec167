/*
 * Reads the frame size, scan type and chroma format, and derives the macroblock counts the slice
 * reader works with. The header supplies the low 12 bits of each dimension and the extension the
 * high 2, so the header must be read first. sequenceAt() does both in order and leaves extension
 * false when no sequence extension comes next.
 */
#include "engine/mpeg2/sequence_header.h"

#include "engine/mpeg2/bit_cursor.h"
#include "engine/mpeg2/start_code.h"

namespace mpeg2 {

namespace {
constexpr uint64_t kSequenceHeaderBytes = 12;  // up to the quantiser matrix flags
constexpr uint64_t kSequenceExtensionBytes = 10;
constexpr uint8_t kSequenceExtensionId = 1;
}  // namespace

// Interlaced sequences round up per field: 720 lines make 45 rows when progressive, but (720 + 31)
// / 32 = 23 per field and 46 in a frame picture.
uint32_t SequenceInfo::mbHeight(uint8_t picture_structure) const {
    const uint32_t height = verticalSize();
    if (progressive_sequence) return (height + 15) / 16;
    const uint32_t fieldRows = (height + 31) / 32;
    return picture_structure == 3 ? 2 * fieldRows : fieldRows;
}

// Four luminance blocks plus 2, 4 or 8 of chrominance.
uint32_t SequenceInfo::blockCount() const {
    switch (chroma_format) {
        case kChroma420: return 6;
        case kChroma422: return 8;
        case kChroma444: return 12;
        default: return 0;
    }
}

bool readSequenceHeader(const uint8_t* data, uint64_t size, uint64_t at, SequenceInfo& seq) {
    if (at + kSequenceHeaderBytes > size) return false;
    BitCursor bits(data, size, at + kStartCodeBytes);
    SequenceInfo next;
    next.horizontal_size_value = static_cast<uint16_t>(bits.read(12));
    next.vertical_size_value = static_cast<uint16_t>(bits.read(12));
    // Replaces the whole structure, so an earlier extension's values do not survive a new header.
    seq = next;
    return true;
}

bool readSequenceExtension(const uint8_t* data, uint64_t size, uint64_t at, SequenceInfo& seq) {
    if (at + kSequenceExtensionBytes > size) return false;
    BitCursor bits(data, size, at + kStartCodeBytes);
    bits.skip(4);  // extension_start_code_identifier
    bits.skip(8);  // profile_and_level_indication
    seq.progressive_sequence = static_cast<uint8_t>(bits.read(1));
    seq.chroma_format = static_cast<uint8_t>(bits.read(2));
    // These two bits sit above the header's 12: an extension of 1 adds 4096 to the width.
    seq.horizontal_size_extension = static_cast<uint8_t>(bits.read(2));
    seq.vertical_size_extension = static_cast<uint8_t>(bits.read(2));
    seq.extension = true;
    return true;
}

SequenceInfo sequenceAt(const uint8_t* data, uint64_t size, uint64_t at) {
    SequenceInfo seq;
    if (!readSequenceHeader(data, size, at, seq)) return seq;
    const uint64_t next = findStartCode(data, size, at + kStartCodeBytes);
    // Only the very next start code is considered. The bounds tests come before the bytes they
    // protect, so their order matters.
    const bool extension = next < size && data[next + 3] == kExtensionStartCode && next + kStartCodeBytes < size &&
                           (data[next + kStartCodeBytes] >> 4) == kSequenceExtensionId;
    if (extension) readSequenceExtension(data, size, next, seq);
    return seq;
}

}  // namespace mpeg2
