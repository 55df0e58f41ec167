#pragma once
// The writer's chunk closing and the 1-based lookups of a track's sample tables.
// Every lookup returns 0 or none for a missing track or a number out of range.

#include <cstdint>

#include "container/mp4_track.h"

// Writer step before a new chunk starts and once more at Close: records the open chunk's
// run in stsc (unless it continues the last run) and empties the open chunk. A second call
// finds the chunk empty and records nothing.
void closeChunk(Mp4Track* track);

// The stsc run in force for a 1-based chunk number; none when out of range.
const StscEntry* findChunkRun(const Mp4Track* track, uint32_t chunk);
uint32_t GetSamplesPerChunk(const Mp4Track* track, uint32_t chunk);
int32_t GetCompositionOffset(const Mp4Track* track, uint32_t sample);
double GetFrameRate(const Mp4Track* track);
uint64_t GetSampleOffset(const Mp4Track* track, uint32_t sample);
uint32_t GetSampleSize(const Mp4Track* track, uint32_t sample);
