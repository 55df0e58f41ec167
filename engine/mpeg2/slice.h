#pragma once
// slice() (ISO/IEC 13818-2 6.2.4): its header and macroblocks, read to learn where they end.

#include <cstdint>

#include "engine/mpeg2/picture_header.h"
#include "engine/mpeg2/sequence_header.h"

namespace mpeg2 {

struct SliceEnd {
    enum class Kind {
        RowComplete,  // the row's last macroblock was read
        StartCode,    // the macroblocks stop before a start code, within the row
        Invalid,
    };
    Kind kind = Kind::Invalid;
    uint64_t endByte = 0;  // the byte after the coded data read
};

// Reads the slice whose start code begins at data[at]; its macroblock row is the code byte
// minus 1 (pictures of at most 2800 lines).
SliceEnd readSlice(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq, const PictureInfo& pic);

}  // namespace mpeg2
