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

    // The parts of an audio chunk of `size` bytes, as the camera interleaves the tracks:
    // `audioShare` bytes for each track in track order while bytes are left. A gap may hold
    // more than one round of chunks: whole rounds go on by share, and a last, shorter one
    // (the tracks' last chunks of a recording) in equal parts. A gap of PCM shorter than a
    // round holds `split.chunks` equal chunks of the tracks from `split.firstTrack` on
    // (chunksInShortRound); a gap's shorter round comes behind `split.roundsBeforeShorter`
    // whole rounds, or last. `part(track, position, bytes)` for each.
    template <class Part>
    void forEachAudioPart(int64_t size, AudioSplit split, Part part) const;
    // The bytes the file holds of an audio part of `bytes` bytes.
    uint32_t writtenBytes(int64_t bytes) const {
        return WrittenSampleBytes(static_cast<uint32_t>(bytes), static_cast<uint32_t>(audioFixedSampleSize));
    }
    // The pieces of `sample` in the file, in order: `piece(at, bytes)` with `at` the piece's
    // place in the sample and `bytes` what the file holds of it.
    template <class Piece>
    void forEachPiece(const SampleRef& sample, Piece piece) const;
    // True when every piece of the sample goes, not empty, to a track the file has.
    bool placesWhole(const SampleRef& sample) const;
    // True for PCM of several tracks when `size` is one round of chunks a little longer than
    // the reference's last, the same whole sample frames for every track: where the picture
    // rate does not divide the sample rate the chunks alternate in length (1601 and 1602
    // samples at 29.97 pictures a second, or 23 and 24 blocks of 1024 samples in a muxer's
    // half-second interleave), and each track's chunk of a round holds the same.
    bool oneRoundOfOtherChunks(int64_t size, int32_t tracks) const;
    // For PCM of several tracks, the chunks a gap shorter than a round of them holds, whose
    // first goes to the track after the last one given, each of the same whole sample frames.
    // `room`: the chunks left in a round under way, or for the clip's first sound all tracks
    // but the last (a muxer puts the last tracks' first chunks behind the first picture, and
    // its first chunks may be half as long as the others): the most chunks of at least half
    // the share that fit. Else one chunk no longer than the share, or chunks within an eighth
    // below it: a whole round of them (chunks that alternate in length), or any number where
    // a round goes on. 0 for any other gap, which goes by the share from the first track: the
    // end of a file cuts a round anywhere.
    int32_t chunksInShortRound(int64_t size, int32_t room) const;
    // For PCM of several tracks, a gap of whole rounds and a shorter one of whole sample
    // frames each, which may come anywhere (a muxer's) or last (the tracks' last chunks). A
    // gap of more whole rounds than a muxer writes between two pictures is not weighed: its
    // shorter round is last.
    bool holdsShorterRound(int64_t size) const;
    static constexpr int64_t kMostRoundsBesideShorter = 16;
    int32_t audioTracks() const { return audioTrackCount < MAX_TRACKS ? audioTrackCount : MAX_TRACKS; }
};

template <class Part>
void ClipWritePlan::forEachAudioPart(int64_t size, AudioSplit split, Part part) const {
    if (audioTrackCount < 2) {
        part(0, int64_t{0}, size);
        return;
    }
    const int32_t tracks = audioTracks();
    int64_t rest = size;
    int64_t position = 0;
    auto give = [&](int32_t track, int64_t bytes) {
        part(track, position, bytes);
        rest -= bytes;
        position += bytes;
    };
    if (split.firstTrack >= 0 && split.chunks > 0) {
        for (int32_t i = 0; i < split.chunks; ++i) give((split.firstTrack + i) % tracks, size / split.chunks);
        return;
    }
    if (split.roundsBeforeShorter >= 0 && holdsShorterRound(size)) {
        const int64_t round = audioShare * tracks;
        const int64_t shorter = size % round / tracks;
        for (int32_t k = 0; k < split.roundsBeforeShorter && rest > round; ++k) {
            for (int32_t i = 0; i < tracks; ++i) give(i, audioShare);
        }
        for (int32_t i = 0; i < tracks; ++i) give(i, shorter);
        while (rest > 0) {
            for (int32_t i = 0; i < tracks; ++i) give(i, audioShare);
        }
        return;
    }
    if (oneRoundOfOtherChunks(size, tracks)) {
        for (int32_t i = 0; i < tracks; ++i) give(i, size / tracks);
        return;
    }
    for (int32_t i = 0; i < tracks; ++i) {
        give(i, rest < audioShare ? rest : audioShare);
        if (rest < 1) return;
    }
    // Without a share no round takes anything.
    if (audioShare < 1) return;
    const int64_t round = audioShare * tracks;
    while (rest >= round) {
        for (int32_t i = 0; i < tracks; ++i) give(i, audioShare);
    }
    if (rest < 1) return;
    const int64_t even = rest / tracks;
    for (int32_t i = 0; i + 1 < tracks && even > 0; ++i) give(i, even);
    give(tracks - 1, rest);
}

template <class Piece>
void ClipWritePlan::forEachPiece(const SampleRef& sample, Piece piece) const {
    if (sample.kind == SAMPLE_KIND_VIDEO) {
        piece(int64_t{0}, static_cast<uint32_t>(sample.size));
        return;
    }
    forEachAudioPart(sample.size, sample.split,
                     [&](int32_t, int64_t position, int64_t bytes) { piece(position, writtenBytes(bytes)); });
}
