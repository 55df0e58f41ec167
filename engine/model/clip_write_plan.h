#pragma once
// Where the bytes of a clip's samples land in its file: the tracks the file gets and how an
// audio sample is cut over them. The code that creates the tracks makes it
// (ClipBuilder::trackPlan); the writing and the writing ahead only read it.

#include <cstdint>

#include "container/mp4_file.h"
#include "container/mp4_writer.h"
#include "engine/model/sample_ref.h"

struct ClipWritePlan {
    int32_t audioTrackCount = 0;       // as the clip states it; below 1 there is no audio track
    int64_t audioShare = 0;            // a chunk's bytes per track when there are several
    int32_t audioFixedSampleSize = 0;  // 0 = a size per sample
    int32_t audioSampleDelta = 0;
    bool operator==(const ClipWritePlan&) const = default;

    // The parts of an audio chunk of `size` bytes: one per track, in track order, as the
    // camera interleaves them. `part(track, position, bytes)` for each.
    template <class Part>
    void forEachAudioPart(int64_t size, Part part) const;
    // The bytes the file holds of an audio part of `bytes` bytes.
    uint32_t writtenBytes(int64_t bytes) const {
        return WrittenSampleBytes(static_cast<uint32_t>(bytes), static_cast<uint32_t>(audioFixedSampleSize));
    }
    // The pieces of `sample` in the file, in order: `piece(at, bytes)` with `at` the piece's
    // place in the sample and `bytes` what the file holds of it.
    template <class Piece>
    void forEachPiece(const SampleRef& sample, Piece piece) const;
    // True when each of the sample's pieces has a track of its own in the file.
    bool placesWhole(const SampleRef& sample) const;
};

template <class Part>
void ClipWritePlan::forEachAudioPart(int64_t size, Part part) const {
    if (audioTrackCount < 2) {
        part(0, int64_t{0}, size);
        return;
    }
    const int32_t tracks = audioTrackCount < MAX_TRACKS ? audioTrackCount : MAX_TRACKS;
    int64_t rest = size;
    int64_t position = 0;
    for (int32_t i = 0; i < tracks; ++i) {
        const int64_t bytes = rest < audioShare ? rest : audioShare;
        part(i, position, bytes);
        rest -= bytes;
        position += bytes;
        if (rest < 1) break;
    }
}

template <class Piece>
void ClipWritePlan::forEachPiece(const SampleRef& sample, Piece piece) const {
    if (sample.kind == SAMPLE_KIND_VIDEO) {
        piece(int64_t{0}, static_cast<uint32_t>(sample.size));
        return;
    }
    forEachAudioPart(sample.size, [&](int32_t, int64_t position, int64_t bytes) { piece(position, writtenBytes(bytes)); });
}
