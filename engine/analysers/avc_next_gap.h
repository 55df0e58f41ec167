#pragma once
// Where the audio gap after an H.264 run ends and the next one begins, found from the gap
// before the run by the units' length fields alone: the walks of the audio beside the scan
// are made for the gaps the scan has not reached yet.

#include <cstdint>

#include "engine/analysers/edge_audio.h"

// The first run of units after `gapStart` that the scan would take whole (as many plausible
// units as it needs, each within the file), looked for within a few hundred KiB: where it
// begins (the gap's end) and ends (the next gap's start); start 0 when none is found there.
// A guess: the scan may take another run, or none.
NextRun findNextAvcRun(const PositionedReader& reader, int64_t fileSize, uint64_t gapStart);
