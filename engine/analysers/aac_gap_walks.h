#pragma once
// Walks the AAC frames of many audio gaps of one file at once, in several threads, each gap
// as walkAacFrames walks it: a clip's gaps are known before their samples are added, and
// FAAD2 decoding every frame to learn its length is the slowest part of taking them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/analysers/aac_frame_decoder.h"

class ScanBuffer;

// One gap's walk: walkAacFrames(buffer, start, budget) gives `walked` and `ends` when
// `walkedAhead`; without it (no decoder, no memory, a short read) the caller walks the gap
// itself.
struct AacGapWalk {
    uint64_t start = 0;
    int32_t budget = 0;
    bool walkedAhead = false;
    int32_t walked = 0;
    std::vector<uint64_t> ends;
};

constexpr unsigned kAacGapWalkThreads = 8;

// Walks the `count` entries at `walks`, reading `buffer`'s file by position (the buffer
// itself does not change).
void walkAacGaps(const ScanBuffer& buffer, const AacDecoderSetup& setup, AacGapWalk* walks, size_t count);
