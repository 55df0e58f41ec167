#pragma once
// Where the audio gap after an H.264 run begins, found from the gap before the run by the
// units' length fields alone: the walks of the audio ahead of the scan start with it the
// gaps the scan has not reached yet.

#include <cstdint>

// The end of the first run of units after `gapStart` that the scan would take whole (as many
// plausible units as it needs, each within the file), looked for within a few hundred KiB;
// 0 when none is found there. A guess: the scan may take another run, or none.
uint64_t findNextAvcGap(int fd, int64_t fileSize, uint64_t gapStart);
