// Corrupt data must never crash, hang or read out of bounds: random units through every
// entry point of the decoder, and random SPS fields followed by random slices.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/h264/avc_nal_decoder.h"
#include "engine/h264/nal_sequence_learner.h"

namespace {

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

TEST(GarbageInputTest, RandomUnitsOfEveryType) {
    std::mt19937 rng(20240611);
    AvcNalDecoder decoder;
    decoder.reset();
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> nal = randomBytes(rng, rng() % 300);
        if (!nal.empty()) nal[0] = static_cast<uint8_t>((nal[0] & 0x7F) | ((i % 3 == 0) ? 0x80 : 0));
        if (!nal.empty() && i % 4 == 1) nal[0] = static_cast<uint8_t>((nal[0] & 0x60) | 7);  // an SPS
        const int32_t result = decoder.decode(nal.data(), static_cast<uint32_t>(nal.size()));
        EXPECT_TRUE(result == -1 || result == 0 || result == 1);
        AvcSliceInfo info;
        decoder.parseSliceInfo(nal.data(), static_cast<uint32_t>(nal.size()), info);
    }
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
    std::mt19937 rng(7);
    NalSequenceLearner learner;
    for (int i = 0; i < 200; ++i) {
        const std::vector<uint8_t> sample = randomBytes(rng, 1 + rng() % 5000);
        learner.learnSample(sample.data(), static_cast<uint32_t>(sample.size()), AvcParameterSets{});
    }
    EXPECT_LE(learner.sequences.size(), NalSequenceLearner::kMaxSequences);
}

}  // namespace
