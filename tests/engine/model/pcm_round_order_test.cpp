#include "engine/model/pcm_round_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/engine/model/pcm_gap_sound.h"

namespace {

constexpr int32_t kTracks = 3;
constexpr int64_t kShareFrames = 1024;

std::vector<uint8_t> gapOf(GapSound sound, bool shorterFirst, const PcmFrameShape& shape) {
    return pcmGapOfTwoRounds(sound, kTracks, kShareFrames, shorterFirst, shape);
}

}  // namespace

// Nothing in the sizes tells whether a gap's shorter round of chunks comes first (a muxer's,
// in the middle of a recording) or last (the tracks' last chunks): the sound does, where each
// track's level or sound changes at a chunk put behind another track's.
TEST(PcmRoundOrderTest, TheShorterRoundIsFirstOnlyWhereTheSoundSaysSo) {
    struct Case {
        const char* what;
        GapSound sound;
        int32_t bits;
        bool littleEndian;
        bool shorterFirst;
        bool expected;
    };
    const Case cases[] = {
        {"tones of one level, shorter round first", GapSound::EqualTones, 24, true, true, true},
        {"tones of one level, shorter round last", GapSound::EqualTones, 24, true, false, false},
        {"noise of different levels, shorter round first", GapSound::NoiseOfDifferentLevels, 16, false, true, true},
        {"noise of different levels, shorter round last", GapSound::NoiseOfDifferentLevels, 16, false, false, false},
        {"big-endian 24-bit tones, shorter round first", GapSound::EqualTones, 24, false, true, true},
        {"silence cannot tell", GapSound::Silence, 16, true, true, false},
    };
    for (const Case& c : cases) {
        const PcmFrameShape shape{c.bits, 1, c.littleEndian};
        ClipWritePlan plan;
        plan.audioTrackCount = kTracks;
        plan.audioFixedSampleSize = c.bits / 8;
        plan.audioShare = kShareFrames * plan.audioFixedSampleSize;
        const std::vector<uint8_t> gap = gapOf(c.sound, c.shorterFirst, shape);
        ASSERT_TRUE(plan.holdsShorterRound(static_cast<int64_t>(gap.size()))) << c.what;
        EXPECT_EQ(shorterRoundReadsFirst(plan, gap.data(), static_cast<int64_t>(gap.size()), shape), c.expected)
            << c.what;
    }
}

// Only a gap of whole rounds and a shorter one of whole sample frames each may be turned round,
// and only where the sound's frames are the plan's.
TEST(PcmRoundOrderTest, OtherGapsKeepTheirOrder) {
    const PcmFrameShape shape{16, 1, true};
    ClipWritePlan plan;
    plan.audioTrackCount = kTracks;
    plan.audioFixedSampleSize = 2;
    plan.audioShare = kShareFrames * 2;
    const std::vector<uint8_t> gap = gapOf(GapSound::EqualTones, true, shape);
    const int64_t size = static_cast<int64_t>(gap.size());
    EXPECT_TRUE(shorterRoundReadsFirst(plan, gap.data(), size, shape));
    EXPECT_FALSE(plan.holdsShorterRound(kTracks * plan.audioShare));      // whole rounds only
    EXPECT_FALSE(plan.holdsShorterRound(kTracks * plan.audioShare + 2));  // no whole frames each
    EXPECT_FALSE(plan.holdsShorterRound(kTracks * plan.audioShare / 2));  // less than a round
    const PcmFrameShape stereo{16, 2, true};
    EXPECT_FALSE(shorterRoundReadsFirst(plan, gap.data(), size, stereo));
    ClipWritePlan aac = plan;
    aac.audioFixedSampleSize = 0;
    EXPECT_FALSE(shorterRoundReadsFirst(aac, gap.data(), size, shape));
}
