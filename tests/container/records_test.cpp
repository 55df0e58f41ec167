// Four-character codes, table growth, tracks and the 1-based lookups.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "container/mp4.h"
#include "test_support.h"

namespace {

// Needs nothing on disk: the path is empty and the second argument null, which is enough for tests
// that only add tracks.
std::unique_ptr<Mp4File> emptyFile() { return std::make_unique<Mp4File>("", nullptr, 'r', 0); }

TEST(Fourcc, PacksFirstCharacterInLowestByte) {
    Fourcc code = makeFourcc("mdat");
    // On a little-endian machine the bytes in memory then stand in text order. Here 0x6D, 0x64,
    // 0x61 and 0x74 give 0x7461646D.
    EXPECT_EQ(code, uint32_t('m') | uint32_t('d') << 8 | uint32_t('a') << 16 | uint32_t('t') << 24);
    EXPECT_STREQ(fourccToText(makeFourcc("avc1")), "avc1");
}

TEST(Fourcc, ShortTextIsPaddedWithZeroBytes) {
    EXPECT_EQ(makeFourcc("ab"), uint32_t('a') | uint32_t('b') << 8);
    EXPECT_EQ(makeFourcc(""), 0u);
    EXPECT_EQ(makeFourcc(nullptr), 0u);
    // The zero padding also ends the text, so the two letters come back without anything behind
    // them.
    EXPECT_STREQ(fourccToText(makeFourcc("ab")), "ab");
}

TEST(Fourcc, IsFourccNeedsExactlyFourCharacters) {
    Fourcc mdat = makeFourcc("mdat");
    EXPECT_TRUE(isFourcc(mdat, "mdat"));
    EXPECT_FALSE(isFourcc(mdat, "mdat "));
    EXPECT_FALSE(isFourcc(mdat, "mda"));
    // The packed values are equal here, so this fails only because the text itself must be four
    // characters long.
    EXPECT_FALSE(isFourcc(makeFourcc("mda"), "mda"));
    EXPECT_FALSE(isFourcc(mdat, "moov"));
}

TEST(GrowTable, StartsWithOneThousandThenDoublesAndKeepsEntries) {
    GrowTable<uint32_t> table;
    EXPECT_EQ(table.capacity, 0u);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_TRUE(table.append(i));
    EXPECT_EQ(table.capacity, 1000u);
    ASSERT_TRUE(table.append(1000));
    EXPECT_EQ(table.count, 1001u);
    EXPECT_EQ(table.capacity, 2000u);
    // Values up to 2000 make 2001 entries, one more than the 2000 slots, so the last append forces
    // the second growth.
    for (uint32_t i = 1001; i <= 2000; ++i) ASSERT_TRUE(table.append(i));
    EXPECT_EQ(table.capacity, 4000u);  // doubled, not 3000: growth stays linear in the entries
    for (uint32_t i = 0; i <= 2000; ++i) ASSERT_EQ(table[i], i);
    GrowTable<uint32_t> copy = table;
    EXPECT_EQ(copy.count, 2001u);
    EXPECT_EQ(copy.capacity, 4000u);
    EXPECT_EQ(copy[2000], 2000u);
}

TEST(Tracks, SeventeenthTrackIsRefused) {
    auto file = emptyFile();
    for (int i = 0; i < MAX_TRACKS; ++i) ASSERT_NE(addTrack(file.get()), nullptr);
    // Ids count from 1 while slots count from 0, so the last slot, 15, holds id 16.
    EXPECT_EQ(file->tracks[15].id, 16u);
    Mp4Track* refused = nullptr;
    const std::string out = testsupport::capturePrinted([&] { refused = addTrack(file.get()); });
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(out, "addTrack error - memory full\n");
    // A refusal leaves no current track, but the count stays at 16 and slot 0 keeps its id: the
    // seventeenth track must not wrap round onto the first.
    EXPECT_EQ(file->currentTrack, nullptr);
    EXPECT_EQ(file->trackCount, 16);
    EXPECT_EQ(file->tracks[0].id, 1u);
}

TEST(Tracks, MetaTrackIsMadeOnce) {
    auto file = emptyFile();
    Mp4Track* meta = GetMetaTrack(file.get());
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->handlerType, makeFourcc("meta"));
    EXPECT_EQ(GetMetaTrack(file.get()), meta);
    EXPECT_EQ(file->trackCount, 1);
    // The message names addTrack because that is where a null file ends up being reported.
    std::string out = testsupport::capturePrinted([] { EXPECT_EQ(GetMetaTrack(nullptr), nullptr); });
    EXPECT_EQ(out, "addTrack error - invalid file\n");
}

TEST(Tracks, CopyTrackDescriptionCopiesFormatBlockOnly) {
    auto file = emptyFile();
    Mp4Track* from = addTrack(file.get());
    Mp4Track* to = addTrack(file.get());
    from->codec = makeFourcc("mp4a");
    from->channels = 2;
    from->esdsLength = 5;
    from->esdsBytes[4] = 9;
    from->avcC.edit().spsLen[0] = 3;
    from->extraAtom.size = 17;
    // Lies outside the format block, and is set only to show that the copy leaves the target's own
    // value at 0.
    from->timescale = 48000;
    copyTrackDescription(*to, *from);
    EXPECT_EQ(to->codec, from->codec);
    EXPECT_EQ(to->channels, 2);
    EXPECT_EQ(to->esdsLength, 5u);
    EXPECT_EQ(to->esdsBytes[4], 9);
    EXPECT_EQ(to->avcC->spsLen[0], 3);
    EXPECT_EQ(to->extraAtom.size, 17u);
    EXPECT_EQ(to->timescale, 0u);
}

// Starts a chunk the way a writer would. The closing has to come first, while the last co64 entry
// is still the chunk that openChunkSamples counts for; after the append the old count would fall
// to the new chunk.
void addChunk(Mp4Track* track, uint64_t offset, uint32_t samples) {
    closeChunk(track);
    track->co64.append(offset);
    track->openChunkSamples = samples;
}

TEST(Lookups, CloseChunkMergesEqualRuns) {
    Mp4Track track;
    closeChunk(&track);
    EXPECT_TRUE(track.stsc.empty());
    addChunk(&track, 0, 3);
    addChunk(&track, 100, 3);
    addChunk(&track, 200, 2);
    closeChunk(&track);
    // Chunks of 3, 3 and 2 samples give two runs: chunk 2 repeats the count of chunk 1 and adds no
    // entry, so the second run starts at chunk 3.
    ASSERT_EQ(track.stsc.count, 2u);
    EXPECT_EQ(track.stsc[0].firstChunk, 1u);
    EXPECT_EQ(track.stsc[0].samplesPerChunk, 3u);
    EXPECT_EQ(track.stsc[0].descriptionId, 1u);
    EXPECT_EQ(track.stsc[1].firstChunk, 3u);
    EXPECT_EQ(track.stsc[1].samplesPerChunk, 2u);
    EXPECT_EQ(track.openChunkSamples, 0u);
}

TEST(Lookups, CloseChunkTwiceRecordsNothingMore) {
    Mp4Track track;
    addChunk(&track, 0, 3);
    addChunk(&track, 100, 2);
    closeChunk(&track);
    // The first close has set openChunkSamples back to 0, so this one finds no open chunk to
    // record.
    closeChunk(&track);
    ASSERT_EQ(track.stsc.count, 2u);
    EXPECT_EQ(track.stsc[1].firstChunk, 2u);
    EXPECT_EQ(track.stsc[1].samplesPerChunk, 2u);
    EXPECT_EQ(GetSamplesPerChunk(&track, 2), 2u);
}

struct OffsetCase {
    uint32_t sample;
    uint64_t offset;
};

TEST(Lookups, SampleOffsetWalksRunsAndSizes) {
    Mp4Track track;
    track.stsc.append({1, 3, 1});
    track.co64.append(1000);
    track.co64.append(5000);
    for (uint32_t size : {10, 20, 30, 40, 50, 60}) track.stsz.append(size);
    // Chunk 1 holds samples 1 to 3 and chunk 2 samples 4 to 6. Sample 3 lies behind sizes 10 and
    // 20, at 1000 + 30, and sample 6 behind 40 and 50, at 5000 + 90. Sample 7 would need a third
    // chunk and numbering starts at 1, so 7 and 0 give 0.
    for (OffsetCase c : {OffsetCase{1, 1000}, {3, 1030}, {4, 5000}, {6, 5090}, {7, 0}, {0, 0}}) {
        EXPECT_EQ(GetSampleOffset(&track, c.sample), c.offset) << "sample " << c.sample;
    }
    EXPECT_EQ(GetSampleOffset(nullptr, 1), 0u);
}

TEST(Lookups, SampleBeyondTheSizeTableHasNoOffset) {
    // The last chunk claims three samples, the size table holds only five.
    Mp4Track track;
    track.stsc.append({1, 3, 1});
    track.co64.append(1000);
    track.co64.append(5000);
    for (uint32_t size : {10, 20, 30, 40, 50}) track.stsz.append(size);
    // Sample 5 follows the 40 bytes of sample 4 in the chunk at 5000. Sample 6 would start at 5090
    // by the chunk's count, but without a size entry it gets no offset.
    EXPECT_EQ(GetSampleOffset(&track, 5), 5040u);
    EXPECT_EQ(GetSampleOffset(&track, 6), 0u);
}

TEST(Lookups, SampleOffsetWithFixedSizeAndSeveralRuns) {
    Mp4Track track;
    track.fixedSampleSize = 4;
    track.stsc.append({1, 2, 1});
    track.stsc.append({3, 1, 1});
    for (uint64_t o : {100, 200, 300, 400}) track.co64.append(o);
    // The first run gives chunks 1 and 2 two samples each, the second gives chunks 3 and 4 one
    // each, six in all. Sample 2 is at 100 + 4, sample 3 opens chunk 2, and sample 7 is past the
    // end.
    EXPECT_EQ(GetSampleOffset(&track, 2), 104u);
    EXPECT_EQ(GetSampleOffset(&track, 3), 200u);
    EXPECT_EQ(GetSampleOffset(&track, 5), 300u);
    EXPECT_EQ(GetSampleOffset(&track, 6), 400u);
    EXPECT_EQ(GetSampleOffset(&track, 7), 0u);
}

TEST(Lookups, ZeroSampleSizeOnTheWayGivesZero) {
    Mp4Track track;
    track.stsc.append({1, 3, 1});
    track.co64.append(1000);
    for (uint32_t size : {10, 0, 30}) track.stsz.append(size);
    // Sample 2 has size 0 itself but still a place, at 1000 + 10. Sample 3 could only be reached
    // by stepping over that zero size, and this ends the walk.
    EXPECT_EQ(GetSampleOffset(&track, 2), 1010u);
    EXPECT_EQ(GetSampleOffset(&track, 3), 0u);
}

TEST(Lookups, RunsOfZeroSamplesPerChunkEndTheWalk) {
    Mp4Track track;
    track.stsc.append({1, 0, 1});
    for (uint64_t o : {10, 20, 30}) track.co64.append(o);
    track.stsz.append(5);
    EXPECT_EQ(GetSampleOffset(&track, 1), 0u);
    EXPECT_EQ(GetSampleOffset(&track, 0xFFFFFFFFu), 0u);
    // A later run with samples takes over after the empty chunks.
    track.stsc.append({3, 1, 1});
    // Chunks 1 and 2 hold nothing, so sample 1 is the first one in chunk 3.
    EXPECT_EQ(GetSampleOffset(&track, 1), 30u);
    // A huge co64 count with an empty run and no further run still ends.
    Mp4Track many;
    many.stsc.append({1, 0, 1});
    for (uint32_t i = 0; i < 100000; ++i) many.co64.append(i);
    EXPECT_EQ(GetSampleOffset(&many, 5), 0u);
}

TEST(Lookups, ChunkRunsAndSamplesPerChunk) {
    Mp4Track track;
    EXPECT_EQ(findChunkRun(&track, 1), nullptr);
    track.co64.append(1);
    track.co64.append(2);
    track.co64.append(3);
    track.stsc.append({2, 5, 1});
    track.stsc.append({3, 7, 1});
    // The first run starts at chunk 2, so chunk 1 belongs to none. Chunk 4 would fall under the
    // last run, but co64 has only three entries, so it gets 0 as well.
    EXPECT_EQ(findChunkRun(&track, 1), nullptr);
    EXPECT_EQ(GetSamplesPerChunk(&track, 1), 0u);
    EXPECT_EQ(GetSamplesPerChunk(&track, 2), 5u);
    EXPECT_EQ(GetSamplesPerChunk(&track, 3), 7u);
    EXPECT_EQ(GetSamplesPerChunk(&track, 4), 0u);
    EXPECT_EQ(GetSamplesPerChunk(&track, 0), 0u);
}

TEST(Lookups, CompositionOffsetRuns) {
    Mp4Track track;
    EXPECT_EQ(GetCompositionOffset(&track, 1), 0);
    // Two samples at 100, then one at 300. Sample 9 lies past the three covered ones and takes the
    // offset of the last run, not 0.
    track.ctts.append({2, 100});
    track.ctts.append({1, 300});
    EXPECT_EQ(GetCompositionOffset(&track, 1), 100);
    EXPECT_EQ(GetCompositionOffset(&track, 2), 100);
    EXPECT_EQ(GetCompositionOffset(&track, 3), 300);
    EXPECT_EQ(GetCompositionOffset(&track, 9), 300);
    EXPECT_EQ(GetCompositionOffset(&track, 0), 0);
}

TEST(Lookups, FrameRateAndSampleSize) {
    Mp4Track track;
    track.timescale = 30000;
    track.sampleDelta = 1001;
    EXPECT_DOUBLE_EQ(GetFrameRate(&track), 30000.0 / 1001.0);
    // A delta of 0 counts as 1, which keeps the division finite.
    track.sampleDelta = 0;
    EXPECT_DOUBLE_EQ(GetFrameRate(&track), 30000.0);
    track.stsz.append(77);
    EXPECT_EQ(GetSampleSize(&track, 1), 77u);
    EXPECT_EQ(GetSampleSize(&track, 2), 0u);
    EXPECT_EQ(GetSampleSize(&track, 0), 0u);
    // A fixed size goes before the table: sample 5 answers 4 although stsz has a single entry.
    track.fixedSampleSize = 4;
    EXPECT_EQ(GetSampleSize(&track, 5), 4u);
}

struct RateCase {
    uint32_t timescale;
    double fps;
    uint32_t duration;
};

TEST(FrameDuration, SnapsNearIntegersAndTruncatesOthers) {
    // 30000 / 29.97 is about 1001.001 and gives 1001, while 1000 / 3 is cut to 333. Rates that are
    // zero, negative, infinite or not a number give 0, and so does 4000000000 / 0.5, because
    // 8000000000 does not fit in 32 bits.
    const RateCase cases[] = {
        {24000, 24000.0 / 1001.0, 1001}, {30000, 30000.0 / 1001.0, 1001}, {60000, 60000.0 / 1001.0, 1001},
        {90000, 30000.0 / 1001.0, 3003}, {30000, 29.97, 1001},            {600, 23.976, 25},
        {1000, 3.0, 333},                {25, 25.0, 1},                   {30000, 0.0, 0},
        {30000, -5.0, 0},                {30000, std::nan(""), 0},        {30000, INFINITY, 0},
        {4000000000u, 0.5, 0},           {0, 25.0, 0},
    };
    for (const RateCase& c : cases) {
        EXPECT_EQ(frameDurationFromRate(c.timescale, c.fps), c.duration) << c.timescale << " / " << c.fps;
    }
    EXPECT_EQ(truncToU32(-0.5), 0u);
    // Converting a double that is out of range for the target type is undefined in C++, so such a
    // value has to be caught before the cast.
    EXPECT_EQ(truncToU32(1e20), 0u);
    EXPECT_EQ(truncToU32(7.9), 7u);
}

}  // namespace
