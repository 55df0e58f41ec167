#pragma once
// Small typed reads shared by the syntax readers: u(1) flags and narrow u(n)
// fields stored in the smallest type that holds them.

#include <cstdint>
#include <vector>

#include "hevc/bitstream_reader.h"

namespace HEVC {

inline uint8_t readFlag(BitstreamReader& reader)
{
    return reader.readBit() ? 1 : 0;
}

inline uint8_t readU8(BitstreamReader& reader, unsigned bits)
{
    return static_cast<uint8_t>(reader.readBits(bits));
}

inline uint16_t readU16(BitstreamReader& reader, unsigned bits)
{
    return static_cast<uint16_t>(reader.readBits(bits));
}

// sub_layer_ordering_info of the VPS and SPS: maxSubLayersMinus1 + 1 entries,
// read from 0 when the present flag is set, else the top entry only (the lower
// ones stay 0: the standard's inference is not applied).
inline void readSubLayerOrdering(BitstreamReader& reader, uint8_t presentFlag,
                                 uint8_t maxSubLayersMinus1, std::vector<uint32_t>& decPicBuffering,
                                 std::vector<uint32_t>& numReorderPics,
                                 std::vector<uint32_t>& latencyIncrease)
{
    const size_t count = size_t{maxSubLayersMinus1} + 1;
    decPicBuffering.assign(count, 0);
    numReorderPics.assign(count, 0);
    latencyIncrease.assign(count, 0);
    for (size_t i = presentFlag ? 0 : maxSubLayersMinus1; i < count; ++i) {
        decPicBuffering[i] = reader.readUe();
        numReorderPics[i] = reader.readUe();
        latencyIncrease[i] = reader.readUe();
    }
}

} // namespace HEVC
