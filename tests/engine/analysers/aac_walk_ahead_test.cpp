/*
 * Tests the walking of audio gaps ahead of the scan, whose result must equal the scan's own walk
 * or be withheld. A walk is started with walkGapAudioAhead and later collected with take(), which
 * refuses when it holds nothing that fits the gap, the setup or the size asked for. The first test
 * checks on hand-made records how a finished walk is cut down to a smaller size. The fixture tests
 * run both walks over real frames and compare start, bytes left and frame ends. Gaps are taken in
 * file order, because taking one drops those before it.
 */
#include "engine/analysers/aac_walk_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyser_harness.h"
#include "engine/analysers/aac_frame_walker.h"
#include "engine/analysers/avc_next_gap.h"
#include "engine/analysers/edge_audio.h"
#include "engine/model/reference_profile.h"
#include "media_fixture.h"

namespace {

// Builds a finished walk by hand. The list must not be empty, as its first entry becomes the
// start, and that entry is read before the list is moved away.
AacWalkRecord recordOf(std::vector<uint64_t> ends, bool refused, uint64_t refusedBufferEnd,
                       std::vector<uint64_t> tagFrames = {}) {
    AacWalkRecord record;
    record.start = ends.front();
    record.ends = std::move(ends);
    record.refused = refused;
    record.refusedBufferEnd = refusedBufferEnd;
    record.tagFrames = std::move(tagFrames);
    return record;
}

TEST(AacWalkAheadTest, CutsTheShorterWalkOrSaysItCannotTell) {
    const std::vector<uint64_t> ends{100, 110, 125, 140};
    struct Case {
        const char* what;
        AacWalkRecord record;
        uint32_t count;
        bool sure;
        size_t entries;
    };
    // Counts are measured from the start at 100. A count of 25 reaches 125, exactly a frame's end,
    // so 100, 110 and 125 stay; 30 reaches 130, where the frame ending at 140 does not fit, so the
    // same three stay. A count of 60 reaches 160, past the last end, and the answer then depends
    // on why the walk stopped: a refusal at 140 with the buffer ending at 160 holds for it, one
    // seen with the buffer ending at 150 does not. The frame at 110 with metadata runs to 238,
    // which only the count of 138 covers.
    const Case cases[] = {
        {"the walk ends with a frame", recordOf(ends, true, 9000), 25, true, 3},
        {"a frame that does not fit refuses the walk", recordOf(ends, true, 9000), 30, true, 3},
        {"no frame fits", recordOf(ends, true, 9000), 5, true, 1},
        {"refused where the walk ahead was, with as many bytes in hand", recordOf(ends, true, 160), 60, true, 4},
        {"refused with fewer bytes in hand than the walk has", recordOf(ends, true, 150), 60, false, 0},
        {"the walk ahead stopped at its budget", recordOf(ends, false, 0), 60, false, 0},
        {"metadata the walk is too short to skip", recordOf({100, 110, 238}, true, 9000, {110}), 30, false, 0},
        {"metadata that fits", recordOf({100, 110, 238}, true, 9000, {110}), 138, true, 3},
    };
    for (const Case& c : cases) {
        // The list starts with a stray entry, so a cut that appended to it instead of replacing it
        // would show one entry too many.
        std::vector<uint64_t> cut{7};
        EXPECT_EQ(cutAheadWalk(c.record, c.count, cut), c.sure) << c.what;
        if (c.sure) {
            EXPECT_EQ(cut.size(), c.entries) << c.what;
        }
    }
    // A walk stops at its last entry, however far the gap goes on.
    std::vector<uint64_t> many;
    // This record is not refused, like the budget case above, yet the cut is certain: the list is
    // full, and the scan's walk would stop at the same entry.
    for (uint64_t i = 0; i < kAacWalkMaxEntries; ++i) many.push_back(100 + i * 10);
    std::vector<uint64_t> cut;
    ASSERT_TRUE(cutAheadWalk(recordOf(many, false, 0), 1000000, cut));
    EXPECT_EQ(cut.size(), kAacWalkMaxEntries);
}

// The scan's own walk of an audio gap, and the walk ahead of it, over the real frames of a
// recording cut at many places: the walk ahead must find the same or leave the gap to the scan.
class AacWalkAheadGapTest : public ::testing::Test {
protected:
    void useRecording(const MediaFixture& f, uint32_t channels) {
        reference = std::make_unique<ReferenceProfile>(analyserDataPath("no such reference.mp4"), false);
        // The byte a run is expected to open with comes from the second audio packet of the
        // recording, since the profile is given a path without a reference file.
        reference->audio.dataStartByte = f.file[f.of(false)[1].pos];
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->reference = reference.get();
        clip->audio.codec = "mp4a";
        useToneAudio(clip->audio, f);
        // Set after useToneAudio, so the caller's channel count is the one that stands.
        clip->audio.channels = static_cast<int32_t>(channels);
    }

    // Whether the walk ahead took the gap; both walks' findings must agree when it did.
    bool walksAgree(ScanBuffer& buffer, AacWalkAhead& ahead, uint64_t gap, int32_t size, const std::string& what) {
        walkGapAudioAhead(ahead, *clip, scan, buffer, gap);
        return takenAlike(buffer, ahead, gap, size, what);
    }

    // The same for a gap that the walks ahead may have found themselves.
    bool takenAlike(ScanBuffer& buffer, AacWalkAhead& ahead, uint64_t gap, int32_t size, const std::string& what) {
        // Both walks change the start and the size they are given, so each works on its own copies
        // of the gap.
        uint64_t start = gap;
        int32_t left = size;
        std::vector<uint64_t> ends;
        walkAacAfterZeroBytes(*clip, buffer, start, left, ends);
        uint64_t aheadStart = gap;
        int32_t aheadLeft = size;
        std::vector<uint64_t> aheadEnds;
        const bool taken = ahead.take(aheadStart, aheadLeft, aheadEnds, clipAacSetup(*clip),
                                      referenceOpensWithSingleChannel(*clip), kZeroSkipFloor);
        // Being refused is no failure here, since the scan would then walk the gap itself; a test
        // that needs the walk to be taken checks the returned value.
        if (!taken) return false;
        EXPECT_EQ(aheadStart, start) << what;
        EXPECT_EQ(aheadLeft, left) << what;
        EXPECT_EQ(aheadEnds, ends) << what;
        return true;
    }

    // Passed to take() as its last argument. The cuts at 100 and 101 in the single-channel test
    // lie at this value and just above it.
    static constexpr int32_t kZeroSkipFloor = 100;
    ScanInfo scan;
    std::unique_ptr<ReferenceProfile> reference;
    std::unique_ptr<ClipBuilder> clip;
};

TEST_F(AacWalkAheadGapTest, EveryAudioChunkCutAnywhere) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    useRecording(f, 2);
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    AacWalkAhead ahead;
    const auto packets = f.packets;
    size_t gaps = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        // A chunk begins at an audio packet that opens the file or follows a video packet; its
        // other audio packets are skipped here.
        if (packets[i].video || (i > 0 && !packets[i - 1].video)) continue;
        size_t last = i;
        while (last + 1 < packets.size() && !packets[last + 1].video) ++last;
        const uint64_t gap = packets[i].pos;
        // Despite its name this is a length counted from the gap, not a position in the file.
        const auto end = static_cast<int32_t>(packets[last].pos + packets[last].size - gap);
        ++gaps;
        // The whole chunk is the common case: the walk ahead must take it.
        EXPECT_TRUE(walksAgree(buffer, ahead, gap, end, "chunk at " + std::to_string(gap)));
        const auto firstFrame = static_cast<int32_t>(packets[i].size);
        // The sizes fall inside the first frame, one byte to either side of its end, in the middle
        // of the chunk, and around and beyond the chunk's end, where the walk runs into whatever
        // follows the audio.
        for (int32_t size : {1, 33, firstFrame - 1, firstFrame, firstFrame + 1, end / 2, end - 1, end + 1, end + 4,
                             end + 40, end + 3000}) {
            // The result is dropped on purpose: a cut walk may be left to the scan, and walksAgree
            // already compares the findings when it is taken.
            if (size > 0) walksAgree(buffer, ahead, gap, size, "chunk at " + std::to_string(gap) + " cut at " +
                                                                  std::to_string(size));
        }
    }
    EXPECT_GE(gaps, 4u);
}

TEST_F(AacWalkAheadGapTest, WalksAheadTheGapsTheStreamsLayoutShows) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    useRecording(f, 2);
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    std::vector<std::pair<uint64_t, int32_t>> gaps;  // each chunk behind a video run
    for (size_t i = 1; i < f.packets.size(); ++i) {
        // Starting at the second packet leaves out a chunk that opens the file, because the walks
        // find a next gap only behind a video run.
        if (f.packets[i].video || !f.packets[i - 1].video) continue;
        size_t last = i;
        while (last + 1 < f.packets.size() && !f.packets[last + 1].video) ++last;
        const uint64_t end = f.packets[last].pos + f.packets[last].size;
        gaps.emplace_back(f.packets[i].pos, static_cast<int32_t>(end - f.packets[i].pos));
    }
    // With at least two gaps more than there are walkers, the chain has to reuse walkers to get to
    // the last one.
    ASSERT_GE(gaps.size(), AacWalkAhead::kWalkers + 2);
    AacWalkAhead ahead;
    // Only the first gap is started: each walk finds the next, more than the walkers at once.
    walkGapAudioAhead(ahead, *clip, scan, buffer, gaps.front().first, findNextAvcGap);
    for (const auto& [gap, size] : gaps) {
        EXPECT_TRUE(takenAlike(buffer, ahead, gap, size, "chunk at " + std::to_string(gap)));
    }
    // The scan starting a gap found ahead walks it once: it is taken, then no more.
    AacWalkAhead again;
    walkGapAudioAhead(again, *clip, scan, buffer, gaps[0].first, findNextAvcGap);
    // The second gap may already be under way from the first one's walk. Starting it again must
    // not leave a second copy, so the first take below succeeds and the next one fails; the first
    // gap then fails too, as the scan has passed it.
    walkGapAudioAhead(again, *clip, scan, buffer, gaps[1].first, findNextAvcGap);
    EXPECT_TRUE(takenAlike(buffer, again, gaps[1].first, gaps[1].second, "started twice"));
    EXPECT_FALSE(takenAlike(buffer, again, gaps[1].first, gaps[1].second, "taken before"));
    EXPECT_FALSE(takenAlike(buffer, again, gaps[0].first, gaps[0].second, "passed"));
}

TEST_F(AacWalkAheadGapTest, SingleChannelAfterZerosWalksFromTheLastZeroToo) {
    const MediaFixture mono = loadMediaFixture("avc_aac_mono.mp4", "avc_aac_mono.packets.csv");
    useRecording(mono, 1);
    // Replaces the opening byte that useRecording took from the recording, so that zeros count as
    // a possible start of the audio.
    reference->audio.dataStartByte = 0x00;
    const auto audio = mono.of(false);
    const auto video = mono.of(true);
    for (uint8_t opening : {uint8_t{0x00}, uint8_t{0x01}}) {
        size_t first = 1;
        while (first + 6 <= audio.size() && mono.file[audio[first].pos] != opening) ++first;
        // Six packets from the first match are needed; without such a match the search stops short
        // of the end and the test fails here.
        ASSERT_LE(first + 6, audio.size());
        std::vector<uint8_t> file(64, 0x47);
        // The zeros fill bytes 64 to 213, so the first frame starts at 214, 150 bytes into the
        // gap. When that frame itself opens with 0x00, the run of zeros reaches into it, and the
        // last zero is then part of the audio.
        file.resize(file.size() + 150, 0);
        appendPackets(file, mono, audio, first, first + 6);
        // Measured before the video packet is added, so the gap ends with the last audio frame.
        const auto end = static_cast<int32_t>(file.size() - 64);
        appendPackets(file, mono, video, 1, 2);
        const auto buffer = openScratch(file, std::to_string(opening));
        AacWalkAhead ahead;
        EXPECT_TRUE(walksAgree(*buffer, ahead, 64, end, "whole gap"));
        // The cuts at 149 to 152 fall around the end of the 150 zeros, where the walk has no frame
        // bytes or only the first few.
        for (int32_t size : {100, 101, 149, 150, 151, 152, end - 1, end + 1, end + 500}) {
            walksAgree(*buffer, ahead, 64, size, "cut at " + std::to_string(size));
        }
    }
}

TEST_F(AacWalkAheadGapTest, OnlyTheGapThatWasStartedIsTaken) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    useRecording(f, 2);
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    const auto audio = f.of(false);
    const uint64_t gaps[] = {audio[0].pos, audio[1].pos, audio[2].pos};
    AacWalkAhead ahead;
    for (uint64_t gap : gaps) walkGapAudioAhead(ahead, *clip, scan, buffer, gap);
    const AacDecoderSetup setup = clipAacSetup(*clip);
    std::vector<uint64_t> ends;
    uint64_t start = gaps[2];
    int32_t size = static_cast<int32_t>(audio[2].size);
    EXPECT_TRUE(ahead.take(start, size, ends, setup, false, kZeroSkipFloor));
    // One packet was asked for, so the list holds its start and its end and nothing of the frames
    // behind it.
    EXPECT_EQ(ends, (std::vector<uint64_t>{audio[2].pos, audio[2].pos + audio[2].size}));
    // The walks of the gaps before the third were dropped when it was taken.
    for (uint64_t gap : {gaps[0], gaps[1], gaps[2]}) {
        start = gap;
        EXPECT_FALSE(ahead.take(start, size, ends, setup, false, kZeroSkipFloor));
    }
    // Another setup is another decoder: its walk is not taken.
    walkGapAudioAhead(ahead, *clip, scan, buffer, gaps[0]);
    AacDecoderSetup mono = setup;
    mono.channels = 1;
    start = gaps[0];
    EXPECT_FALSE(ahead.take(start, size, ends, mono, false, kZeroSkipFloor));
    // Nothing is walked ahead where the options give the audio to its own analysers.
    scan.aac = true;
    walkGapAudioAhead(ahead, *clip, scan, buffer, gaps[0]);
    EXPECT_FALSE(ahead.take(start, size, ends, setup, false, kZeroSkipFloor));
}

}  // namespace
