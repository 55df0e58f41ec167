/*
 * Merges a claim into the clip field by field; width and height are tested separately, so one
 * known dimension survives while the other is filled.
 */
#include "engine/analysers/stream_claim.h"

#include <string>

#include "engine/model/clip_builder.h"

void claimStream(ClipBuilder& clip, const StreamClaim& claim) {
    if (!claim.videoClass.empty()) clip.video.videoClass = std::string(claim.videoClass);
    if (clip.audio.codec.empty()) clip.audio.codec = std::string(claim.audioCodec);
    if (clip.video.width == 0) clip.video.width = claim.width;
    if (clip.video.height == 0) clip.video.height = claim.height;
}
