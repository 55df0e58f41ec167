#include "engine/analysers/avc_next_gap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "analyser_harness.h"
#include "container/file_io.h"
#include "media_fixture.h"

namespace {

// The first audio packet after each run of video packets: where the scan starts a gap walk.
std::vector<uint64_t> gapStarts(const MediaFixture& f) {
    std::vector<uint64_t> gaps;
    for (size_t i = 0; i < f.packets.size(); ++i) {
        if (!f.packets[i].video && i > 0 && f.packets[i - 1].video) gaps.push_back(f.packets[i].pos);
    }
    return gaps;
}

NextRun nextRunIn(const std::string& path, uint64_t gapStart) {
    FILE* file = openFile(path, "rb");
    if (!file) return NextRun{};
    seekToEnd(file);
    const NextRun run = findNextAvcRun(PositionedReader(file), tellPos(file), gapStart);
    std::fclose(file);
    return run;
}

uint64_t nextGapIn(const std::string& path, uint64_t gapStart) { return nextRunIn(path, gapStart).end; }

// Where the first video packet after `at` begins.
uint64_t nextVideoPacket(const MediaFixture& f, uint64_t at) {
    for (const auto& p : f.packets) {
        if (p.video && p.pos > at) return p.pos;
    }
    return 0;
}

TEST(AvcNextGapTest, FindsTheGapBehindTheNextRunOfUnits) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    const std::vector<uint64_t> gaps = gapStarts(f);
    ASSERT_GE(gaps.size(), 4u);
    // From the media data's first audio chunk, and from each gap to the one after it.
    EXPECT_EQ(nextGapIn(f.path, f.packets.front().pos), gaps.front());
    for (size_t i = 0; i + 1 < gaps.size(); ++i) {
        const NextRun run = nextRunIn(f.path, gaps[i]);
        EXPECT_EQ(run.start, nextVideoPacket(f, gaps[i])) << "gap " << i;
        EXPECT_EQ(run.end, gaps[i + 1]) << "gap " << i;
    }
    // After the last chunk the movie atom follows: no run of units.
    EXPECT_EQ(nextGapIn(f.path, gaps.back()), 0u);
}

TEST(AvcNextGapTest, ARunCutByTheFilesEndEndsWithItsLastWholeUnit) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    const std::vector<uint64_t> gaps = gapStarts(f);
    const uint64_t cutAt = gaps[1] - 100;
    const std::vector<uint8_t> cut(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(cutAt));
    const uint64_t next = nextGapIn(scratchFile(cut, "cut.mp4"), gaps[0]);
    EXPECT_GT(next, gaps[0]);
    EXPECT_LT(next, cutAt);
}

TEST(AvcNextGapTest, TellsNothingWithoutARun) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    EXPECT_EQ(nextGapIn(scratchFile(std::vector<uint8_t>(300000, 0), "zeros.bin"), 0), 0u);
    EXPECT_EQ(findNextAvcRun(PositionedReader(), 1000, 0).start, 0u);
    // Units of one byte each (SEI): a run of a hundred is one; of many thousands, made up by
    // damaged bytes, it is no guess worth its reads.
    for (const auto& [units, expected] : {std::pair<size_t, uint64_t>{100, 500}, {9000, 0}}) {
        std::vector<uint8_t> tiny;
        for (size_t i = 0; i < units; ++i) tiny.insert(tiny.end(), {0, 0, 0, 1, 0x06});
        tiny.resize(tiny.size() + 64, 0xFF);
        EXPECT_EQ(nextGapIn(scratchFile(tiny, "tiny" + std::to_string(units)), 0), expected) << units;
    }
    EXPECT_EQ(nextGapIn(f.path, f.file.size()), 0u);
}

// The zeros that pad the audio may make up a short run a few bytes before the length field
// of the real one: the run of many units behind it is the guess.
TEST(AvcNextGapTest, AShortRunMadeUpByPaddingGivesWayToTheRunBehindIt) {
    std::vector<uint8_t> file(100, 0x22);
    file.insert(file.end(), {0, 0, 7});  // with the next byte: the length field of a unit of 1792 bytes
    const uint64_t runStart = file.size();
    const uint32_t first = 0x1BC08;
    file.insert(file.end(), {0, 1, 0xBC, 0x08, 0x41});
    file.resize(file.size() + first - 1, 0x55);
    for (int unit = 0; unit < 2; ++unit) file.insert(file.end(), {0, 0, 0, 5, 0x06, 0x55, 0x55, 0x55, 0x55});
    const uint64_t runEnd = file.size();
    file.resize(file.size() + 100, 0x33);
    const NextRun run = nextRunIn(scratchFile(file, "padded.mp4"), 0);
    EXPECT_EQ(run.start, runStart);
    EXPECT_EQ(run.end, runEnd);
}

}  // namespace
