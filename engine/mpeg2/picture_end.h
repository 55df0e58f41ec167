#pragma once
// Where a picture's coded data ends. MPEG-2 pictures carry no length: the data of one runs to
// the next start code, unless something else (a camera's audio chunk) follows it. The last
// macroblock tells: the slices of the picture's last macroblock row are read to it.

#include <cstdint>
#include <optional>

#include "engine/mpeg2/sequence_header.h"

namespace mpeg2 {

// The byte after the last macroblock of the picture whose picture_start_code begins at
// data[at], within data[0, size). None when the picture is not whole there, is no MPEG-2
// picture this reader follows (MPEG-1, scalable, D-pictures, over 2800 lines) or its
// macroblocks do not read.
std::optional<uint64_t> findPictureEnd(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq);

}  // namespace mpeg2
