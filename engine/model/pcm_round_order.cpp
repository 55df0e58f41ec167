#include "engine/model/pcm_round_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "engine/model/pcm_sample_values.h"

namespace {

// Enough frames to give a track's level at a chunk's edge over many periods of its sound.
constexpr int64_t kEdgeFrames = 1024;
// The frames a curve through a chunk's edge needs.
constexpr int64_t kCurveFrames = 3;

// What tells one order of the chunks from the other, summed over the places where a track's
// chunk follows its one before, each against the track's level there: how far the mean level
// changes from the end of a chunk to the start of the next, and how far the first frames lie
// from where the last ones point (and the last from where the first point back).
struct Changes {
    double level = 0.0;
    double prediction = 0.0;
    int64_t places = 0;
};

int64_t sampleAt(const uint8_t* frame, int32_t channel, const PcmFrameShape& shape) {
    return pcmSampleValue(frame + channel * (shape.bits / 8), shape.bits, shape.littleEndian);
}

// The sum of the magnitudes of the samples of `frames` frames from `p`.
int64_t levelOf(const uint8_t* p, int64_t frames, int64_t frameBytes, const PcmFrameShape& shape) {
    int64_t level = 0;
    for (int64_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < shape.channels; ++c) level += std::llabs(sampleAt(p + f * frameBytes, c, shape));
    }
    return level;
}

// How far the first frame at `next` lies from where the curve through the last three before
// `end` points, and the last from where the first three point back, each channel's: for a
// smooth sound far less than its level.
int64_t predictionError(const uint8_t* end, const uint8_t* next, int64_t frameBytes, const PcmFrameShape& shape) {
    int64_t error = 0;
    for (int32_t c = 0; c < shape.channels; ++c) {
        auto before = [&](int64_t k) { return sampleAt(end - k * frameBytes, c, shape); };  // k from 1
        auto after = [&](int64_t k) { return sampleAt(next + k * frameBytes, c, shape); };  // k from 0
        error += std::llabs(after(0) - (3 * before(1) - 3 * before(2) + before(3)));
        error += std::llabs(before(1) - (3 * after(0) - 3 * after(1) + after(2)));
    }
    return error;
}

Changes changesBetweenChunks(const ClipWritePlan& plan, const uint8_t* bytes, int64_t size, const PcmFrameShape& shape,
                             AudioSplit split) {
    const int64_t frame = plan.audioFixedSampleSize;
    struct Chunk {
        int64_t end = 0;
        int64_t frames = 0;
    };
    std::array<Chunk, MAX_TRACKS> previous{};
    Changes changes;
    plan.forEachAudioPart(size, split, [&](int32_t track, int64_t position, int64_t length) {
        const int64_t frames = length / frame;
        if (frames < 1) return;
        if (previous[track].frames >= kCurveFrames && frames >= kCurveFrames) {
            const int64_t edge = std::min({kEdgeFrames, frames, previous[track].frames});
            const uint8_t* end = bytes + previous[track].end;
            const uint8_t* next = bytes + position;
            const double before = static_cast<double>(levelOf(end - edge * frame, edge, frame, shape));
            const double after = static_cast<double>(levelOf(next, edge, frame, shape));
            const double level = std::max({before, after, 1.0});
            changes.level += std::abs(after - before) / level;
            changes.prediction += static_cast<double>(predictionError(end, next, frame, shape)) *
                                  static_cast<double>(edge) / (2.0 * level);
            ++changes.places;
        }
        previous[track] = Chunk{position + frames * frame, frames};
    });
    return changes;
}

// A measure tells where either order's is at least `least` a place: the level where it
// changes by a tenth, the prediction where it misses by a fiftieth of the level.
constexpr double kLevelTells = 0.1;
constexpr double kPredictionTells = 0.02;

bool tells(double a, double b, int64_t places, double least) {
    return std::max(a, b) >= least * static_cast<double>(places);
}

// One order's measure far smaller than the other's, where the measure tells.
bool farBelow(double a, double b, int64_t places, double least) { return tells(a, b, places, least) && 2.0 * a < b; }

// A measure against the shorter round last's; 1 where the measure does not tell.
double ratioOf(double a, double b, int64_t places, double least) {
    return tells(a, b, places, least) && b > 0.0 ? a / b : 1.0;
}

}  // namespace

int8_t placeOfShorterRound(const ClipWritePlan& plan, const uint8_t* bytes, int64_t size, const PcmFrameShape& shape) {
    if (bytes == nullptr || !plan.holdsShorterRound(size)) return -1;
    if (shape.bits % 8 != 0 || shape.channels < 1 || shape.channels * (shape.bits / 8) != plan.audioFixedSampleSize) {
        return -1;
    }
    const int64_t wholeRounds = size / (plan.audioShare * plan.audioTracks());
    const Changes last = changesBetweenChunks(plan, bytes, size, shape, AudioSplit{});
    int8_t best = -1;
    double bestScore = 2.0;  // the shorter round last's
    for (int64_t before = 0; before < wholeRounds; ++before) {
        AudioSplit split;
        split.roundsBeforeShorter = static_cast<int8_t>(before);
        const Changes here = changesBetweenChunks(plan, bytes, size, shape, split);
        // The levels tell tracks of different loudness apart, the prediction tracks of smooth
        // sounds; noise hides the one, alike levels the other. Where neither tells (silence,
        // or chunks that each hold the same mixture of the tracks) the shorter round stays last.
        const int64_t places = last.places;
        const bool byLevel = farBelow(here.level, last.level, places, kLevelTells) &&
                             !farBelow(last.prediction, here.prediction, places, kPredictionTells);
        const bool byPrediction = farBelow(here.prediction, last.prediction, places, kPredictionTells) &&
                                  !farBelow(last.level, here.level, places, kLevelTells);
        const double score = ratioOf(here.level, last.level, places, kLevelTells) +
                             ratioOf(here.prediction, last.prediction, places, kPredictionTells);
        if ((byLevel || byPrediction) && score < bestScore) {
            best = split.roundsBeforeShorter;
            bestScore = score;
        }
    }
    return best;
}
