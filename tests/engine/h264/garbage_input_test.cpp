// Corrupt data must never crash, hang or read out of bounds: random units through every
// entry point of the decoder, and random SPS fields followed by random slices. What the
// decoder takes from garbage stays within what the unit can say.

#include <gtest/gtest.h>

#include <vector>

#include "engine/h264/avc_nal_decoder.h"
#include "engine/h264/nal_sequence_learner.h"
#include "tests/support/garbage.h"

namespace {

TEST(GarbageInputTest, RandomUnitsOfEveryType) {
    garbage::Source random(20240611);
    AvcNalDecoder decoder;
    decoder.reset();
    size_t slices = 0;
    for (int i = 0; i < 20000; ++i) {
        garbage::Bytes nal = random.bytes(random.below(300));
        if (!nal.empty()) nal[0] = static_cast<uint8_t>((nal[0] & 0x7F) | ((i % 3 == 0) ? 0x80 : 0));
        if (!nal.empty() && i % 4 == 1) nal[0] = static_cast<uint8_t>((nal[0] & 0x60) | 7);  // an SPS
        const int32_t result = decoder.decode(nal.data(), static_cast<uint32_t>(nal.size()));
        EXPECT_TRUE(result == -1 || result == 0 || result == 1);
        AvcSliceInfo info;
        if (!decoder.parseSliceInfo(nal.data(), static_cast<uint32_t>(nal.size()), info)) continue;
        // Only a coded slice is taken, with the header byte it came with.
        ++slices;
        ASSERT_FALSE(nal.empty());
        EXPECT_EQ(info.nal_unit_type, nal[0] & 0x1F);
        EXPECT_EQ(info.nal_ref_idc, (nal[0] >> 5) & 3);
        EXPECT_TRUE(info.nal_unit_type >= 1 && info.nal_unit_type <= 5) << int(info.nal_unit_type);
        const uint32_t frameNumBits = decoder.log2_max_frame_num_minus4 + 4;
        if (frameNumBits < 32) {
            EXPECT_LT(info.frame_num, 1u << frameNumBits);
        }
    }
    EXPECT_GT(slices, 0u);
}

TEST(GarbageInputTest, OnesEverywhereInAnSps) {
    // All-ones fields: Exp-Golomb codes of 0, every flag set, every loop entered.
    for (uint8_t profile : {66, 100}) {
        std::vector<uint8_t> sps(2048, 0xFF);
        sps[0] = 0x67;
        sps[1] = profile;
        sps[2] = 0x00;
        AvcNalDecoder decoder;
        EXPECT_EQ(decoder.decode(sps.data(), static_cast<uint32_t>(sps.size())), 1);
    }
}

TEST(GarbageInputTest, RandomSampleThroughTheLearner) {
    garbage::Source random(7);
    NalSequenceLearner learner;
    for (int i = 0; i < 200; ++i) {
        const garbage::Bytes sample = random.bytes(1 + random.below(5000));
        learner.learnSample(sample.data(), static_cast<uint32_t>(sample.size()), AvcParameterSets{});
    }
    EXPECT_LE(learner.sequences.size(), NalSequenceLearner::kMaxSequences);
    EXPECT_FALSE(learner.sequences.empty());
}

}  // namespace
