// The cursor gives, sample by sample and chunk by chunk, exactly what the lookups give, on
// tables of every shape a damaged file can hold.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "container/mp4.h"
#include "container/sample_cursor.h"

namespace {

struct TableShape {
    uint32_t chunks;
    uint32_t runs;
    uint32_t sizes;
    uint32_t ctts;
    uint32_t fixedSize;
    bool orderedRuns;  // stsc first chunks ascending, as a sound file has them
};

std::unique_ptr<Mp4Track> randomTrack(const TableShape& shape, std::mt19937& random) {
    auto track = std::make_unique<Mp4Track>();
    auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
    uint64_t offset = pick(0, 3);
    for (uint32_t i = 0; i < shape.chunks; ++i) track->co64.append(offset += pick(0, 5000));
    uint32_t firstChunk = pick(0, 2);
    for (uint32_t i = 0; i < shape.runs; ++i) {
        track->stsc.append(StscEntry{firstChunk, pick(0, 4), 1});
        firstChunk = shape.orderedRuns ? firstChunk + pick(1, 3) : pick(0, shape.chunks + 1);
    }
    for (uint32_t i = 0; i < shape.sizes; ++i) track->stsz.append(pick(0, 9) == 0 ? 0 : pick(1, 900));
    for (uint32_t i = 0; i < shape.ctts; ++i) {
        track->ctts.append(CttsEntry{pick(0, 3), static_cast<int32_t>(pick(0, 4000)) - 1000});
    }
    track->fixedSampleSize = shape.fixedSize;
    return track;
}

class SampleCursorTest : public ::testing::TestWithParam<TableShape> {};

TEST_P(SampleCursorTest, AnswersAsTheLookupsDo) {
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        const auto track = randomTrack(GetParam(), random);
        SampleCursor cursor(track.get());
        const uint32_t last = GetParam().sizes + GetParam().chunks * 4 + 3;
        for (uint32_t n = 0; n <= last; ++n) {
            ASSERT_EQ(cursor.offset(n), GetSampleOffset(track.get(), n)) << "round " << round << " sample " << n;
            ASSERT_EQ(cursor.size(n), GetSampleSize(track.get(), n));
            ASSERT_EQ(cursor.compositionOffset(n), GetCompositionOffset(track.get(), n));
        }
        SampleCursor chunks(track.get());
        for (uint32_t c = 0; c <= GetParam().chunks + 2; ++c) {
            ASSERT_EQ(chunks.samplesPerChunk(c), GetSamplesPerChunk(track.get(), c)) << "round " << round << " chunk " << c;
        }
    }
}

// The same number asked again (the audio walk does, after a sample without a place).
TEST_P(SampleCursorTest, RepeatedNumbersGiveTheSameAnswer) {
    std::mt19937 random(99);
    const auto track = randomTrack(GetParam(), random);
    SampleCursor cursor(track.get());
    for (uint32_t n = 1; n <= GetParam().sizes + 4; ++n) {
        const uint64_t want = GetSampleOffset(track.get(), n);
        ASSERT_EQ(cursor.offset(n), want);
        ASSERT_EQ(cursor.offset(n), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SampleCursorTest,
                         ::testing::Values(TableShape{30, 4, 80, 12, 0, true},   // a video track
                                           TableShape{12, 1, 0, 0, 4, true},     // PCM, one size for all
                                           TableShape{25, 9, 60, 30, 0, false},  // runs out of order
                                           TableShape{0, 3, 10, 0, 0, true},     // no chunk offsets
                                           TableShape{8, 0, 10, 0, 0, true},     // no runs
                                           TableShape{40, 6, 5, 2, 0, true}));   // fewer sizes than chunks

TEST(SampleCursor, NoTrackHasNoSamples) {
    SampleCursor cursor(nullptr);
    EXPECT_EQ(cursor.offset(1), 0u);
    EXPECT_EQ(cursor.size(1), 0u);
    EXPECT_EQ(cursor.compositionOffset(1), 0);
    EXPECT_EQ(cursor.samplesPerChunk(1), 0u);
}

}  // namespace
