#pragma once
// What the analysers of intra-frame video whose audio lies between the frames share (Apple
// Intermediate Codec, Motion JPEG): their class test, and the audio before a frame and after
// the clip's last one.

#include <cstdint>
#include <string>

#include "engine/analysers/stream_analyser.h"

class IntraFrameAnalyser : public StreamAnalyser {
public:
    // `videoClass` is the class the analyser serves; `audioTag` begins the DATA line of the
    // audio it takes.
    IntraFrameAnalyser(ClipBuilder* clip, ScanInfo* scan, const char* videoClass, const char* audioTag);

    bool enabled() override;
    // The audio after the clip's last frame.
    void clipEnds(ScanBuffer& buffer) override;

    // The reference's bytes of one group of audio chunks; 0 (no parsed reference): no audio
    // is taken between the frames.
    int32_t audioChunkSize = 0;

protected:
    // The learnt video class is this analyser's, or still empty.
    bool classMatches() const;
    // The audio since the last frame, or for the clip's first frame since the media data's
    // start, up to the frame at `frameStart`; whether there was a start to take it from.
    bool addAudioBefore(uint64_t frameStart, ScanBuffer& buffer);

private:
    const char* videoClass;
    const char* audioTag;
};
