#include "engine/model/pcm_round_order.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/model/pcm_sample_values.h"

namespace {

// Enough frames to give a track's level at a chunk's edge over many periods of its sound.
constexpr int64_t kEdgeFrames = 1024;

// The sum of the magnitudes of the samples of `frames` frames from `p`.
int64_t levelOf(const uint8_t* p, int64_t frames, int64_t frameBytes, const PcmFrameShape& shape) {
    const int32_t sampleBytes = shape.bits / 8;
    int64_t level = 0;
    for (int64_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < shape.channels; ++c) {
            level += std::llabs(pcmSampleValue(p + f * frameBytes + c * sampleBytes, shape.bits, shape.littleEndian));
        }
    }
    return level;
}

// The frames over which a step of the sound is read: few enough to follow a tone, enough to
// still a noise that would hide the step.
constexpr int64_t kStepFrames = 8;

// The signed sum of each channel's samples of `frames` frames from `p`.
int64_t sumOf(const uint8_t* p, int64_t frames, int64_t frameBytes, int32_t channel, const PcmFrameShape& shape) {
    int64_t sum = 0;
    for (int64_t f = 0; f < frames; ++f) {
        sum += pcmSampleValue(p + f * frameBytes + channel * (shape.bits / 8), shape.bits, shape.littleEndian);
    }
    return sum;
}

// How far each channel's sound steps from the frames that end at `end` to those that begin at
// `next`: the change of its mean over a few frames.
int64_t stepBetween(const uint8_t* end, const uint8_t* next, int64_t frames, int64_t frameBytes,
                    const PcmFrameShape& shape) {
    const int64_t n = std::min(frames, kStepFrames);
    int64_t step = 0;
    for (int32_t c = 0; c < shape.channels; ++c) {
        step +=
            std::llabs(sumOf(next, n, frameBytes, c, shape) - sumOf(end - n * frameBytes, n, frameBytes, c, shape)) / n;
    }
    return step;
}

// How far a track's sound changes from the end of one of its chunks to the start of its next,
// summed over the gap: its mean level over the edges, and each channel's step between them. A chunk put behind another
// track's changes one or the other: tracks of different levels, or of the same level but different sounds.
int64_t levelChangesBetweenChunks(const ClipWritePlan& plan, const uint8_t* bytes, int64_t size,
                                  const PcmFrameShape& shape, AudioSplit split) {
    const int64_t frame = plan.audioFixedSampleSize;
    struct Chunk {
        int64_t end = 0;
        int64_t frames = 0;
    };
    std::array<Chunk, MAX_TRACKS> previous{};
    int64_t changes = 0;
    plan.forEachAudioPart(size, split, [&](int32_t track, int64_t position, int64_t length) {
        const int64_t frames = length / frame;
        if (frames < 1) return;
        if (previous[track].frames > 0) {
            const int64_t edge = std::min({kEdgeFrames, frames, previous[track].frames});
            const uint8_t* end = bytes + previous[track].end;
            const uint8_t* next = bytes + position;
            const int64_t before = levelOf(end - edge * frame, edge, frame, shape);
            const int64_t after = levelOf(next, edge, frame, shape);
            changes += std::llabs(after - before) / edge + stepBetween(end, next, edge, frame, shape);
        }
        previous[track] = Chunk{position + frames * frame, frames};
    });
    return changes;
}

}  // namespace

bool shorterRoundReadsFirst(const ClipWritePlan& plan, const uint8_t* bytes, int64_t size, const PcmFrameShape& shape) {
    if (bytes == nullptr || !plan.holdsShorterRound(size)) return false;
    if (shape.bits % 8 != 0 || shape.channels < 1 || shape.channels * (shape.bits / 8) != plan.audioFixedSampleSize) {
        return false;
    }
    AudioSplit first;
    first.shortRoundFirst = true;
    // Where both orders keep the levels alike (silence, or chunks that each hold the same
    // mixture of the tracks), the sound cannot tell.
    return 2 * levelChangesBetweenChunks(plan, bytes, size, shape, first) <
           levelChangesBetweenChunks(plan, bytes, size, shape, AudioSplit{});
}
