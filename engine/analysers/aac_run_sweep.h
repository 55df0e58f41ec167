#pragma once
// The AAC analyser's probe walks in MPEG-4 Visual recordings, made ahead on the pool a piece
// of the file at a time (sweep_memo.h). No analyser claims those pictures, so every byte
// inside them that may open a run is walked, and nearly all of them walk to nothing.

#include <bitset>
#include <cstdint>

#include "engine/analysers/aac_frame_decoder.h"
#include "engine/model/sweep_memo.h"

// The policy and the sweep of walks of `count` bytes with `setup` at every place whose byte
// is one of `firstBytes`: the walks walkAacRunFrames makes there.
struct AacRunSweep {
    SweepPolicy policy;
    SweepMemo::Sweep sweep;
};
AacRunSweep aacRunSweep(const AacDecoderSetup& setup, uint32_t count, const std::bitset<256>& firstBytes);
