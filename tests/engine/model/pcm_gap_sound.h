#pragma once
// Gaps of PCM of several mono tracks as a muxer lays them out: rounds of chunks, one track's
// chunk after the other's, of which one may be shorter.

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/model/pcm_round_order.h"

enum class GapSound { EqualTones, NoiseOfDifferentLevels, Silence };

// One track's sound: a tone of its own at one level, or noise at a level of its own.
inline int32_t gapSoundAt(GapSound sound, int32_t track, int64_t n, int32_t fullScale) {
    if (sound == GapSound::Silence) return 0;
    if (sound == GapSound::EqualTones) {
        const double hz = 300.0 + 170.0 * track;
        return static_cast<int32_t>(0.4 * fullScale * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / 48000.0));
    }
    uint32_t x = static_cast<uint32_t>(n * 2654435761u + static_cast<uint32_t>(track) * 40503u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    const double unit = static_cast<double>(x & 0xffff) / 32768.0 - 1.0;
    const double level = 0.05 + 0.25 * ((track * 2) % 3) / 2.0;
    return static_cast<int32_t>(unit * level * fullScale);
}

inline void putGapSample(std::vector<uint8_t>& out, int32_t value, int32_t bits, bool littleEndian) {
    const int32_t bytes = bits / 8;
    for (int32_t i = 0; i < bytes; ++i) {
        const int32_t shift = littleEndian ? 8 * i : 8 * (bytes - 1 - i);
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    }
}

// Rounds of chunks of the frames given, each track's sound going on from round to round.
inline std::vector<uint8_t> pcmGapOfRounds(GapSound sound, int32_t tracks, const std::vector<int64_t>& roundFrames,
                                           const PcmFrameShape& shape) {
    const int32_t fullScale = shape.bits == 16 ? 32767 : 8388607;
    std::vector<uint8_t> out;
    int64_t from = 0;
    for (const int64_t frames : roundFrames) {
        for (int32_t track = 0; track < tracks; ++track) {
            for (int64_t n = from; n < from + frames; ++n) {
                putGapSample(out, gapSoundAt(sound, track, n, fullScale), shape.bits, shape.littleEndian);
            }
        }
        from += frames;
    }
    return out;
}
