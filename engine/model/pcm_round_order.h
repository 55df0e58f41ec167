#pragma once
// Which way round a gap of PCM of several tracks holds its shorter round of chunks. A muxer
// that cuts chunks by whole packets puts it first in the middle of a recording; the tracks'
// last chunks put it last. Nothing in the sizes tells them apart, but each track keeps its
// level from one of its chunks to the next only in the right order.

#include <cstdint>

#include "engine/model/clip_write_plan.h"

struct PcmFrameShape {
    int32_t bits = 0;      // per sample
    int32_t channels = 0;  // per track
    bool littleEndian = true;
};

// True when the gap's `bytes` keep the tracks' levels better from chunk to chunk with the
// shorter round first than last (ClipWritePlan::holdsShorterRound); false where the sound
// cannot tell.
bool shorterRoundReadsFirst(const ClipWritePlan& plan, const uint8_t* bytes, int64_t size, const PcmFrameShape& shape);
