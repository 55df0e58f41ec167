#include "engine/model/clip_write_plan.h"

#include <algorithm>

bool ClipWritePlan::placesWhole(const SampleRef& sample) const {
    if (sample.kind == SAMPLE_KIND_VIDEO) return true;
    if (sample.kind != SAMPLE_KIND_AUDIO || audioTrackCount < 1) return false;
    // Each part goes to a track of its own beside the video track, and none may be empty.
    bool every = true;
    forEachAudioPart(sample.size, sample.split, [&](int32_t track, int64_t, int64_t bytes) {
        if (bytes <= 0 || track + 1 >= MAX_TRACKS) every = false;
    });
    return every;
}

bool ClipWritePlan::oneRoundOfOtherChunks(int64_t size, int32_t tracks) const {
    if (audioFixedSampleSize < 1 || audioShare < 1 || tracks < 2) return false;
    const int64_t round = audioShare * tracks;
    // Within an eighth above a round: a round and a last, shorter one are told apart by the
    // share. A gap shorter than a round is chunksInShortRound's.
    const bool nearOneRound = size > round && size * 8 < round * 9;
    return nearOneRound && size % (static_cast<int64_t>(audioFixedSampleSize) * tracks) == 0;
}

int32_t ClipWritePlan::chunksInShortRound(int64_t size, int32_t room) const {
    const int32_t tracks = audioTracks();
    if (audioFixedSampleSize < 1 || audioShare < 1 || tracks < 2 || size < 1) return 0;
    if (size >= audioShare * tracks) return 0;
    auto equalChunks = [&](int64_t chunks, int64_t shortest) {
        const int64_t chunk = size / chunks;
        return size % (chunks * audioFixedSampleSize) == 0 && chunk >= shortest &&
               (chunk - audioShare) * 8 <= audioShare;
    };
    if (room > 0) {
        // The muxer's first chunks may be as short as half the others.
        for (int64_t chunks = std::min<int64_t>(room, tracks); chunks > 1; --chunks) {
            if (equalChunks(chunks, (audioShare + 1) / 2)) return static_cast<int32_t>(chunks);
        }
    }
    const int64_t chunks = (size + audioShare - 1) / audioShare;
    if (chunks == 1) return 1;
    // Chunks a little shorter than the share: a whole round of them (chunks that alternate in
    // length), or any number where a round goes on; fewer elsewhere are a round cut short.
    if (chunks < tracks && room == 0) return 0;
    return equalChunks(chunks, audioShare - audioShare / 8) ? static_cast<int32_t>(chunks) : 0;
}

bool ClipWritePlan::holdsShorterRound(int64_t size) const {
    const int32_t tracks = audioTracks();
    if (audioFixedSampleSize < 1 || audioShare < 1 || tracks < 2) return false;
    const int64_t round = audioShare * tracks;
    if (size <= round || size / round > kMostRoundsBesideShorter || oneRoundOfOtherChunks(size, tracks)) return false;
    const int64_t shorter = size % round;
    return shorter > 0 && shorter % (static_cast<int64_t>(audioFixedSampleSize) * tracks) == 0 &&
           audioShare % audioFixedSampleSize == 0;
}
