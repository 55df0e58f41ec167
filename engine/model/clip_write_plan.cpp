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

bool ClipWritePlan::oneRoundOfOtherChunks(int64_t size, int32_t tracks) const {
    if (audioFixedSampleSize < 1 || audioShare < 1 || tracks < 2) return false;
    const int64_t round = audioShare * tracks;
    // Within an eighth of a round: a round and a last, shorter one are told apart by the share.
    const bool nearOneRound = size != round && size * 8 > round * 7 && size * 8 < round * 9;
    return nearOneRound && size % (static_cast<int64_t>(audioFixedSampleSize) * tracks) == 0;
}
