#pragma once
// The camera-like recordings of tests/data/profile with their index cut away, set up as the
// driver would with the intact recording as the reference.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"

using OffsetAndSize = std::pair<uint64_t, int32_t>;

struct ProfileRecording {
    std::unique_ptr<ReferenceProfile> reference;
    std::unique_ptr<ClipBuilder> clip;
    std::string damaged;                 // the recording cut where its movie atom begins
    std::vector<OffsetAndSize> video;    // ffprobe's video packets of the intact recording
    uint64_t audioBytes = 0;             // and the bytes of all its audio packets
};

ProfileRecording openProfileRecording(const std::string& fileName);

// What a scan found: the video samples, and the audio bytes when the audio samples follow
// one another without overlap (0 when they overlap).
struct FoundSamples {
    std::vector<OffsetAndSize> video;
    uint64_t audioBytes = 0;
};

FoundSamples foundSamples(const ClipBuilder& clip);
