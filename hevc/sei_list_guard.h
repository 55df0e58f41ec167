#pragma once
// Guards for SEI payload lists sized from counts in the stream.

#include <cstdint>

#include "hevc/bitstream_reader.h"

namespace HEVC {

// Before a list of count entries is sized: the first entry is read on a copy
// of the reader, so that an entry width above 32 still gives the bit reader's
// own error, then the whole list must fit in what is left of the unit
// (fewestBits per entry), else the data-exhausted error is raised.
template <typename ReadEntry>
void requireEntriesFit(const BitstreamReader& reader, uint64_t count, uint32_t fewestBits,
                       ReadEntry readEntry)
{
    if (count == 0)
        return;
    BitstreamReader probe = reader;
    readEntry(probe);
    reader.requireListFits(count, fewestBits);
}

// ((bitDepth + 7) >> 3) << 3: a value of bitDepth bits in whole bytes.
inline uint32_t byteAlignedWidth(uint32_t bitDepth)
{
    return ((bitDepth + 7) >> 3) << 3;
}

} // namespace HEVC
