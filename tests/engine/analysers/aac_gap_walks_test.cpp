/*
 * Checks walkAacGaps, which walks many audio gaps in one call, against walkAacFrames, which walks
 * one. The first test collects gaps of varied byte budgets from a recording, hands them over as
 * one array and then repeats each walk alone on the same buffer, comparing bytes walked and frame
 * ends. The second passes a setup without the recording's decoder configuration and expects the
 * gaps to come back unmarked.
 */
#include "engine/analysers/aac_gap_walks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analysers/aac_frame_walker.h"
#include "engine/model/scan_buffer.h"
#include "media_fixture.h"

namespace {

// Every gap walked at once must give what walkAacFrames gives it alone: whole chunks, cut
// ones, none at all, and walks that run past the end of the file.
TEST(AacGapWalksTest, EachGapAsTheWalkerAloneWalksIt) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    AacDecoderSetup setup;
    setup.dsi = f.dsi.data();
    setup.dsiLength = static_cast<uint8_t>(f.dsi.size());
    setup.sampleRate = 48000;
    setup.channels = 2;
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    std::vector<AacGapWalk> walks;
    for (const auto& p : f.of(false)) {
        // The budgets run from nothing, through less than a frame and exactly one packet, to
        // several frames.
        for (int32_t budget : {0, 7, static_cast<int32_t>(p.size), static_cast<int32_t>(p.size) * 5, 3000}) {
            AacGapWalk walk;
            walk.start = p.pos;
            walk.budget = budget;
            walks.push_back(walk);
        }
    }
    AacGapWalk pastTheEnd;
    // Only 40 bytes follow this start, so the budget of 5000 reaches 4960 bytes past the end of
    // the file.
    pastTheEnd.start = f.file.size() - 40;
    pastTheEnd.budget = 5000;
    walks.push_back(pastTheEnd);
    walkAacGaps(buffer, setup, walks.data(), walks.size());
    size_t framesFound = 0;
    for (const AacGapWalk& walk : walks) {
        const std::string what = std::to_string(walk.start) + " budget " + std::to_string(walk.budget);
        ASSERT_TRUE(walk.walkedAhead) << what;
        std::vector<uint64_t> ends;
        EXPECT_EQ(walk.walked, walkAacFrames(buffer, walk.start, walk.budget, setup, ends)) << what;
        EXPECT_EQ(walk.ends, ends) << what;
        // The list of ends also holds the start of the walk, so it counts one frame fewer than it
        // has entries.
        framesFound += ends.size() - 1;
    }
    EXPECT_GT(framesFound, f.of(false).size());
}

TEST(AacGapWalksTest, ADecoderThatCannotStartLeavesTheGapsToTheScan) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    AacDecoderSetup none;
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    std::vector<AacGapWalk> walks(20);
    for (size_t i = 0; i < walks.size(); ++i) {
        walks[i].start = 1000 + i;
        walks[i].budget = 500;
    }
    walkAacGaps(buffer, none, walks.data(), walks.size());
    for (const AacGapWalk& walk : walks) EXPECT_FALSE(walk.walkedAhead);
}

}  // namespace
