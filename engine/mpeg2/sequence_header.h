#pragma once
// sequence_header() and sequence_extension() (ISO/IEC 13818-2 6.2.2.1, 6.2.2.3): what the
// picture syntax needs of them. Fields carry the standard's names.

#include <cstdint>

namespace mpeg2 {

constexpr uint8_t kChroma420 = 1;
constexpr uint8_t kChroma422 = 2;
constexpr uint8_t kChroma444 = 3;

struct SequenceInfo {
    uint16_t horizontal_size_value = 0;
    uint16_t vertical_size_value = 0;
    bool extension = false;  // a sequence_extension followed the header: MPEG-2
    uint8_t progressive_sequence = 0;
    uint8_t chroma_format = 0;
    uint8_t horizontal_size_extension = 0;
    uint8_t vertical_size_extension = 0;
    bool scalable = false;  // a sequence_scalable_extension was met

    uint32_t horizontalSize() const { return (uint32_t{horizontal_size_extension} << 12) | horizontal_size_value; }
    uint32_t verticalSize() const { return (uint32_t{vertical_size_extension} << 12) | vertical_size_value; }
    uint32_t mbWidth() const { return (horizontalSize() + 15) / 16; }
    // Macroblock rows of a picture with this picture_structure (3 frame, 1 and 2 fields).
    uint32_t mbHeight(uint8_t picture_structure) const;
    // Blocks of one macroblock: 6, 8 or 12 by chroma_format; 0 for a reserved format.
    uint32_t blockCount() const;
};

// sequence_header() whose start code begins at data[at]; the extension fields are cleared
// until the sequence_extension that must follow. False when the header is not whole.
bool readSequenceHeader(const uint8_t* data, uint64_t size, uint64_t at, SequenceInfo& seq);

// sequence_extension() whose extension start code begins at data[at].
bool readSequenceExtension(const uint8_t* data, uint64_t size, uint64_t at, SequenceInfo& seq);

// The sequence header at data[at] and the sequence_extension that follows it, when one does.
SequenceInfo sequenceAt(const uint8_t* data, uint64_t size, uint64_t at);

}  // namespace mpeg2
