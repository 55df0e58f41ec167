#include "engine/model/pcm_round_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/engine/model/pcm_gap_sound.h"

namespace {

constexpr int32_t kTracks = 3;
constexpr int64_t kShareFrames = 1024;
constexpr int64_t kShorterFrames = 512;

ClipWritePlan planFor(const PcmFrameShape& shape) {
    ClipWritePlan plan;
    plan.audioTrackCount = kTracks;
    plan.audioFixedSampleSize = shape.channels * shape.bits / 8;
    plan.audioShare = kShareFrames * plan.audioFixedSampleSize;
    return plan;
}

}  // namespace

// Nothing in the sizes tells where a gap's shorter round of chunks lies (anywhere among the
// whole rounds in the middle of a recording, a muxer's; last, the tracks' last chunks): the
// sound does, where each track's level or course changes at a chunk put behind another
// track's.
TEST(PcmRoundOrderTest, TheShorterRoundLiesWhereTheSoundGoesOn) {
    struct Case {
        const char* what;
        GapSound sound;
        int32_t bits;
        bool littleEndian;
        std::vector<int64_t> rounds;  // frames of each round's chunks
        int8_t expected;
    };
    const Case cases[] = {
        {"tones of one level, shorter round first", GapSound::EqualTones, 24, true, {kShorterFrames, kShareFrames}, 0},
        {"tones of one level, shorter round last", GapSound::EqualTones, 24, true, {kShareFrames, kShorterFrames}, -1},
        {"tones, shorter round between two",
         GapSound::EqualTones,
         16,
         true,
         {kShareFrames, kShorterFrames, kShareFrames},
         1},
        {"noise of different levels, shorter round first",
         GapSound::NoiseOfDifferentLevels,
         16,
         false,
         {kShorterFrames, kShareFrames},
         0},
        {"noise of different levels, shorter round last",
         GapSound::NoiseOfDifferentLevels,
         16,
         false,
         {kShareFrames, kShorterFrames},
         -1},
        {"big-endian 24-bit tones, shorter round first",
         GapSound::EqualTones,
         24,
         false,
         {kShorterFrames, kShareFrames},
         0},
        {"silence cannot tell", GapSound::Silence, 16, true, {kShorterFrames, kShareFrames}, -1},
    };
    for (const Case& c : cases) {
        const PcmFrameShape shape{c.bits, 1, c.littleEndian};
        const ClipWritePlan plan = planFor(shape);
        const std::vector<uint8_t> gap = pcmGapOfRounds(c.sound, kTracks, c.rounds, shape);
        ASSERT_TRUE(plan.holdsShorterRound(static_cast<int64_t>(gap.size()))) << c.what;
        EXPECT_EQ(placeOfShorterRound(plan, gap.data(), static_cast<int64_t>(gap.size()), shape), c.expected) << c.what;
    }
}

// Only a gap of whole rounds and a shorter one of whole sample frames each has its shorter
// round placed, and only where the sound's frames are the plan's.
TEST(PcmRoundOrderTest, OtherGapsKeepTheShorterRoundLast) {
    const PcmFrameShape shape{16, 1, true};
    const ClipWritePlan plan = planFor(shape);
    const std::vector<uint8_t> gap =
        pcmGapOfRounds(GapSound::EqualTones, kTracks, {kShorterFrames, kShareFrames}, shape);
    const int64_t size = static_cast<int64_t>(gap.size());
    EXPECT_EQ(placeOfShorterRound(plan, gap.data(), size, shape), 0);
    EXPECT_FALSE(plan.holdsShorterRound(kTracks * plan.audioShare));      // whole rounds only
    EXPECT_FALSE(plan.holdsShorterRound(kTracks * plan.audioShare + 2));  // no whole frames each
    EXPECT_FALSE(plan.holdsShorterRound(kTracks * plan.audioShare / 2));  // less than a round
    const int64_t round = kTracks * plan.audioShare;
    EXPECT_TRUE(plan.holdsShorterRound(16 * round + round / 2));
    EXPECT_FALSE(plan.holdsShorterRound(17 * round + round / 2));  // more rounds than between pictures
    const PcmFrameShape stereo{16, 2, true};
    EXPECT_EQ(placeOfShorterRound(plan, gap.data(), size, stereo), -1);
    ClipWritePlan aac = plan;
    aac.audioFixedSampleSize = 0;
    EXPECT_EQ(placeOfShorterRound(aac, gap.data(), size, shape), -1);
}
