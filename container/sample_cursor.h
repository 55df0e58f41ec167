#pragma once
// A track's samples and chunks visited in ascending order, with the answers of
// GetSampleOffset, GetSampleSize, GetCompositionOffset and GetSamplesPerChunk. Each of those
// walks its tables from the start for every number asked; this keeps its place, so a walk
// over every sample of a long (or hostile) table costs one pass instead of one per sample.

#include <cstdint>

#include "container/mp4_track.h"

class SampleCursor {
public:
    // The track must outlive the cursor and keep its tables unchanged meanwhile.
    explicit SampleCursor(const Mp4Track* track);

    // As GetSampleOffset: 0 for a sample without a place. Sample numbers must not go down.
    uint64_t offset(uint64_t sample);
    // As GetSampleSize (any order).
    uint32_t size(uint64_t sample) const;
    // As GetCompositionOffset. Sample numbers must not go down.
    int32_t compositionOffset(uint64_t sample);
    // As GetSamplesPerChunk. Chunk numbers must not go down.
    uint32_t samplesPerChunk(uint64_t chunk);

private:
    // Moves the chunk walk on to the chunk that holds `sample`; false when it has none.
    bool reachChunk(uint64_t sample);
    // The bytes of the samples before `sample` in its chunk; false when one of them is empty.
    bool bytesBefore(uint64_t sample, uint64_t& bytes);

    const Mp4Track* track;
    // Chunk walk: the stsc run in force, the chunk and the number of its first sample.
    uint32_t run = 0;
    uint64_t chunk = 0;
    uint64_t first = 1;
    bool exhausted = false;  // the walk ran past the last chunk: no later sample has a place
    // Sizes summed from `first` up to (not including) `summedTo`; `empty` when one was 0.
    uint64_t summedTo = 1;
    uint64_t summed = 0;
    bool empty = false;
    // Composition walk: the ctts entry in force and the samples up to and including it.
    uint32_t cttsEntry = 0;
    uint64_t cttsReached = 0;
    // Chunk-run walk: how many leading stsc runs begin at or before the last chunk asked.
    uint32_t runsBegun = 0;
};
