#pragma once
// Where a gap of PCM of several tracks holds its shorter round of chunks. A muxer that cuts
// chunks by whole packets puts it anywhere among the whole rounds in the middle of a
// recording; the tracks' last chunks put it last. Nothing in the sizes tells them apart, but
// each track's sound goes on from one of its chunks to the next, in level and in its course,
// only in the right order.

#include <cstdint>

#include "engine/model/clip_write_plan.h"

struct PcmFrameShape {
    int32_t bits = 0;      // per sample
    int32_t channels = 0;  // per track
    bool littleEndian = true;
};

// The whole rounds of the gap's `bytes` before its shorter round (ClipWritePlan::
// holdsShorterRound) where each track's sound goes on far better from chunk to chunk so than
// with the shorter round last; -1 for last, and where the sound cannot tell.
int8_t placeOfShorterRound(const ClipWritePlan& plan, const uint8_t* bytes, int64_t size, const PcmFrameShape& shape);
