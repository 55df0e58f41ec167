#pragma once
// The video of a stretch of a camera's file, picture by picture. The coded data of a picture
// normally runs into the next start code; where it is followed by something else instead
// (an audio chunk between two video chunks), the video resumes at the next start code that
// truly begins a picture, a group or a sequence header.

#include <cstdint>
#include <vector>

#include "engine/mpeg2/sequence_header.h"

namespace mpeg2 {

struct VideoRun {
    uint64_t start = 0;  // its first start code
    uint64_t end = 0;    // the byte after the last macroblock of its last picture
};

struct VideoLayout {
    std::vector<VideoRun> runs;  // in order; the bytes between two runs are not video
    bool whole = false;          // every picture was followed to its end
    // Without `whole`: where the video resumed with a picture that the data's end cuts, after
    // other bytes behind the last run (0: it did not resume there).
    uint64_t cutResume = 0;
};

// Follows data[0, size), which starts with a start code, with `seq` as the sequence in force
// there. Without `whole`, the runs end with the last picture that was followed to its end.
// A picture's zero stuffing is at most `maxStuffing` bytes: more zeros before the next start
// code are no part of the video (silent sound), and end the run.
VideoLayout findVideoRuns(const uint8_t* data, uint64_t size, SequenceInfo seq, uint64_t maxStuffing = UINT64_MAX);

// Whether the start code at data[at] begins video of this sequence again after other bytes:
// a picture header directly followed by its coding extension, a group header directly
// followed by a picture, or a sequence header of the same picture size.
bool resumesVideo(const uint8_t* data, uint64_t size, uint64_t at, const SequenceInfo& seq);

}  // namespace mpeg2
