// Where a bit reader stands in the RBSP it reads: the emulation-prevention
// bytes it stepped over are not counted, so the number can be held against a
// trace's bit positions or a writer's bit count.
#pragma once

#include <cstdint>

#include "hevc/bitstream_reader.h"

namespace tarnwick_test {

// How many RBSP bits a reader over the same bytes, started at the first of
// them, has consumed when it stands where `reader` stands: the
// emulation-prevention bytes it stepped over are not counted.
inline uint64_t rbspBitsConsumed(const uint8_t* data, uint32_t size, const HEVC::BitstreamReader& reader)
{
    HEVC::BitstreamReader walker(data, size);
    uint64_t bits = 0;
    while (walker.bytePos < reader.bytePos
           || (walker.bytePos == reader.bytePos && walker.bitIndex > reader.bitIndex)) {
        walker.readBit();
        ++bits;
    }
    return bits;
}

} // namespace tarnwick_test
