#pragma once
// The step an analyser takes when it claims the stream: one row per analyser says what its
// kind of recording brings to the track parameters.

#include <cstdint>
#include <string_view>

class ClipBuilder;

struct StreamClaim {
    std::string_view videoClass;  // the class the analyser finds; empty: it finds sound only
    std::string_view audioCodec;  // what such recordings carry, where no source gave a codec
    int32_t width = 0;            // the picture size where none is known; 0: none to give
    int32_t height = 0;
};

// The video class is set; the audio codec and the picture size only where still unset.
void claimStream(ClipBuilder& clip, const StreamClaim& claim);
