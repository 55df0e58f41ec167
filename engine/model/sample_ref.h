#pragma once
// One sample found in the damaged file, or listed by the reference file's own index.

#include <cstdint>

constexpr int32_t SAMPLE_KIND_AUDIO = 0;
constexpr int32_t SAMPLE_KIND_VIDEO = 1;
// Any other kind is a meta sample: the writer takes it, no analyser makes one.

// How a sample of the sound of several tracks is shared among them (ClipWritePlan).
struct AudioSplit {
    // A sample of fewer chunks than a round of the tracks' (ClipWritePlan::chunksInShortRound):
    // the track of its first chunk, and how many; -1 for a sample cut by the share from the
    // first track on.
    int8_t firstTrack = -1;
    int8_t chunks = 0;
    // A sample of whole rounds and a shorter one: how many whole rounds come before the
    // shorter one; -1 for none behind it (the shorter round last).
    int8_t roundsBeforeShorter = -1;
};

struct SampleRef {
    uint64_t offset = 0;  // first byte in the damaged file
    int32_t size = 0;     // bytes; 0 or more in every record the adders keep
    int32_t kind = 0;     // SAMPLE_KIND_VIDEO, SAMPLE_KIND_AUDIO, or meta
    // Video: composition offset in track units (0 when composition offsets are off).
    // Audio: -1 from the scan; the reference's own lists keep the reference's value.
    int32_t extra = 0;
    AudioSplit split = {};  // audio of several tracks
};
