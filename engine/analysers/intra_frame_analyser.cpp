/*
 * Takes the sound around frames: addAudioBefore covers the gap that ends at a new frame, clipEnds
 * what follows the last one. Both rely on the derived analyser keeping marks[0] at the byte after
 * its latest frame.
 */
#include "engine/analysers/intra_frame_analyser.h"

#include "engine/analysers/edge_audio.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_info.h"

IntraFrameAnalyser::IntraFrameAnalyser(ClipBuilder* clip, ScanInfo* scan, const char* videoClass,
                                       const char* audioTag)
    : StreamAnalyser(clip, scan), videoClass(videoClass), audioTag(audioTag) {
    if (clip->reference) audioChunkSize = clip->reference->audioChunksSizeAll;
}

bool IntraFrameAnalyser::classMatches() const {
    const std::string& learnt = clip->video.videoClass;
    return learnt.empty() || learnt == videoClass;
}

bool IntraFrameAnalyser::enabled() { return classMatches(); }

bool IntraFrameAnalyser::addAudioBefore(uint64_t frameStart, ScanBuffer& buffer) {
    const uint64_t start = audioGapStart(*scan, frameStart);
    if (start == 0 || audioChunkSize <= 0) return false;
    // The call's result is dropped: true means that the gap had a known start, even when no audio
    // was taken.
    addGapAudio(*clip, *scan, buffer, start, frameStart, audioTag);
    return true;
}

void IntraFrameAnalyser::clipEnds(ScanBuffer& buffer) {
    addTrailingAudio(*clip, *scan, buffer, scan->marks[0], audioTag);
}
