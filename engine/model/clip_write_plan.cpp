#include "engine/model/clip_write_plan.h"

bool ClipWritePlan::placesWhole(const SampleRef& sample) const {
    if (sample.kind == SAMPLE_KIND_VIDEO) return true;
    if (sample.kind != SAMPLE_KIND_AUDIO || audioTrackCount < 1) return false;
    // Each part goes to a track of its own beside the video track, and none may be empty.
    bool every = true;
    forEachAudioPart(sample.size, [&](int32_t track, int64_t, int64_t bytes) {
        if (bytes <= 0 || track + 1 >= MAX_TRACKS) every = false;
    });
    return every;
}
