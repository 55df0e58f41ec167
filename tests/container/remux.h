/*
 * remux adds an output track for each input track through addTrackLike, then reads the entries of
 * listSamples one by one from the input stream and hands them to AddSamples. The track number in a
 * FoundSample indexes both the input's tracks and the vector of output tracks, so that vector
 * keeps a null entry for a track that was not made, and its samples are skipped. Tracks must all
 * be added before the first sample is written.
 */
#pragma once
// Writes every sample of an opened file into a new file through the writer, in file order,
// with the track parameters the engine would give: the test's stand-in for a repair whose
// scan found every sample.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "container/mp4.h"

namespace testsupport {

struct FoundSample {
    uint64_t offset;
    int track;
    uint32_t size;
    int32_t compositionOffset;
};

inline std::vector<FoundSample> listSamples(Mp4File* in) {
    std::vector<FoundSample> all;
    for (int t = 0; t < in->trackCount; ++t) {
        Mp4Track* track = &in->tracks[t];
        // Sound with one size for all samples goes chunk by chunk: 1024 samples of 4 bytes become
        // one entry of 4096 bytes.
        if (track->fixedSampleSize && track->handlerType == makeFourcc("soun")) {
            for (uint32_t c = 1; c <= track->co64.count; ++c) {
                all.push_back({track->co64[c - 1], t, GetSamplesPerChunk(track, c) * track->fixedSampleSize, 0});
            }
            continue;
        }
        for (uint32_t s = 1; s <= track->sampleCount; ++s) {
            all.push_back({GetSampleOffset(track, s), t, GetSampleSize(track, s), GetCompositionOffset(track, s)});
        }
    }
    // Composition offsets as the engine makes them: the first picture is presented at 0.
    if (Mp4Track* video = in->videoTrack; video && !video->ctts.empty()) {
        int64_t first = INT64_MAX;
        for (uint32_t s = 1; s <= video->sampleCount; ++s) {
            // Presentation time is decode time plus offset. With a delta of 100 and offsets 200,
            // 400 and 100 the times are 200, 500 and 300; the smallest, 200, is taken off each
            // offset, leaving 0, 200 and -100.
            first = std::min<int64_t>(first, int64_t(s - 1) * video->sampleDelta + GetCompositionOffset(video, s));
        }
        int index = in->tracks.indexOf(video);
        for (FoundSample& s : all) {
            if (s.track == index) s.compositionOffset -= int32_t(first);
        }
    }
    // Stable, so entries with equal offsets stay in track and sample order.
    std::stable_sort(all.begin(), all.end(), [](const FoundSample& a, const FoundSample& b) { return a.offset < b.offset; });
    return all;
}

inline Mp4Track* addTrackLike(Mp4File* out, const Mp4Track* from) {
    char codec[5];
    std::memcpy(codec, fourccToText(from->codec), 5);
    // Stays null for a handler that is neither video nor sound.
    Mp4Track* track = nullptr;
    if (from->handlerType == makeFourcc("vide")) {
        track = AddVideoTrack(out, codec, from->timescale, GetFrameRate(from), from->width, from->height);
        std::memcpy(out->videoMatrix, from->matrix, TRACK_MATRIX_BYTES);
    } else if (from->handlerType == makeFourcc("soun")) {
        track = AddSoundTrack(out, codec, from->sampleDelta, from->timescale, from->sampleSize, from->channels,
                              from->fixedSampleSize);
        if (track) {
            track->endianFlag = from->endianFlag;
            track->extraAtom = from->extraAtom;
        }
    }
    if (track) SetTrackMeta(track, from->esdsBytes, from->esdsLength, from->avcC, from->hvcC);
    return track;
}

// False when the input cannot be opened or the output created.
inline bool remux(const std::string& inputPath, const std::string& outputPath) {
    Mp4File* in = Open(inputPath, 0, true);
    if (!in) return false;
    Mp4File* out = Create(outputPath, in->ftyp, in->movieTimescale, 0);
    if (!out) {
        Close(in);
        return false;
    }
    bool hevc = in->videoTrack && in->videoTrack->codec == makeFourcc("hvc1");
    out->outputStyle = hevc ? 1 : 0;
    std::vector<Mp4Track*> tracks;
    for (int t = 0; t < in->trackCount; ++t) tracks.push_back(addTrackLike(out, &in->tracks[t]));
    std::vector<uint8_t> buffer;
    for (const FoundSample& s : listSamples(in)) {
        if (!tracks[s.track] || s.size == 0) continue;
        // Filled with zeros first, so a read that ends early passes on zeros and not bytes of the
        // sample before.
        buffer.assign(s.size, 0);
        seekTo(in->stream, int64_t(s.offset));
        size_t got = std::fread(buffer.data(), 1, s.size, in->stream);
        (void)got;
        AddSamples(out, tracks[s.track], buffer.data(), s.size, s.compositionOffset);
    }
    Close(out);
    Close(in);
    return true;
}

}  // namespace testsupport
