/*
 * Finds where samples lie by walking the track's tables forward and remembering the place reached,
 * so a run through a track does not start over for each sample. Sample and chunk numbers count
 * from 1. Offsets, composition offsets and chunk lookups each keep their own progress and may be
 * interleaved, but within each the numbers asked for must not decrease.
 */
#include "container/sample_cursor.h"

SampleCursor::SampleCursor(const Mp4Track* track) : track(track) {
    if (track == nullptr) return;
    if (!track->stsc.empty()) chunk = track->stsc[0].firstChunk;
    if (!track->ctts.empty()) cttsReached = track->ctts[0].sampleCount;
}

// With 10 samples per chunk and first at 1, sample 25 moves first to 11, then 21, and stops
// because 31 is past it.
bool SampleCursor::reachChunk(uint64_t sample) {
    if (exhausted) return false;
    const uint64_t chunks = track->co64.count;
    // Every step moves one chunk on: the whole walk is bounded by the chunk count.
    while (first + track->stsc[run].samplesPerChunk <= sample) {
        first += track->stsc[run].samplesPerChunk;
        ++chunk;
        summedTo = first;
        summed = 0;
        empty = false;
        if (chunk > chunks) {
            exhausted = true;
            return false;
        }
        if (run + 1 < track->stsc.count && track->stsc[run + 1].firstChunk == chunk) ++run;
    }
    return chunk >= 1 && chunk <= chunks;
}

bool SampleCursor::bytesBefore(uint64_t sample, uint64_t& bytes) {
    if (track->fixedSampleSize != 0) {
        bytes = (sample - first) * track->fixedSampleSize;
        return true;
    }
    for (; summedTo < sample; ++summedTo) {
        const uint32_t each = track->stsz[static_cast<uint32_t>(summedTo - 1)];
        // One zero size makes the offsets of all later samples in this chunk unknown; the mark is
        // cleared when the next chunk begins.
        if (each == 0) empty = true;
        summed += each;
    }
    bytes = summed;
    return !empty;
}

uint64_t SampleCursor::offset(uint64_t sample) {
    if (track == nullptr || track->stsc.empty() || sample < 1) return 0;
    if (track->fixedSampleSize == 0 && sample > track->stsz.count) return 0;
    if (!reachChunk(sample)) return 0;
    uint64_t bytes = 0;
    if (!bytesBefore(sample, bytes)) return 0;
    return track->co64[static_cast<uint32_t>(chunk - 1)] + bytes;
}

uint32_t SampleCursor::size(uint64_t sample) const {
    if (track == nullptr || sample < 1) return 0;
    if (track->fixedSampleSize != 0) return track->fixedSampleSize;
    if (sample > track->stsz.count) return 0;
    return track->stsz[static_cast<uint32_t>(sample - 1)];
}

int32_t SampleCursor::compositionOffset(uint64_t sample) {
    if (track == nullptr || track->ctts.empty() || sample < 1) return 0;
    // cttsReached is the last sample the current run covers; samples past the final run keep its
    // offset.
    while (cttsReached < sample && cttsEntry + 1 < track->ctts.count) {
        ++cttsEntry;
        cttsReached += track->ctts[cttsEntry].sampleCount;
    }
    return track->ctts[cttsEntry].offset;
}

uint32_t SampleCursor::samplesPerChunk(uint64_t chunkNumber) {
    if (track == nullptr || chunkNumber < 1 || chunkNumber > track->co64.count || track->stsc.empty()) return 0;
    while (runsBegun < track->stsc.count && track->stsc[runsBegun].firstChunk <= chunkNumber) ++runsBegun;
    // The last run begun applies to the chunk; 0 means even the first run starts later.
    return runsBegun > 0 ? track->stsc[runsBegun - 1].samplesPerChunk : 0;
}
