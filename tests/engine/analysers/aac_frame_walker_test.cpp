#include "engine/analysers/aac_frame_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/log/logger.h"
#include "engine/model/scan_buffer.h"
#include "tests/engine/log/log_capture.h"
#include "media_fixture.h"

namespace {

AacDecoderSetup setupOf(const MediaFixture& f) {
    AacDecoderSetup setup;
    setup.dsi = f.dsi.data();
    setup.dsiLength = static_cast<uint8_t>(f.dsi.size());
    setup.sampleRate = 48000;
    setup.channels = 2;
    return setup;
}

// Runs of audio packets that follow one another without a gap.
std::vector<std::vector<ProbedPacket>> audioRuns(const MediaFixture& f) {
    std::vector<std::vector<ProbedPacket>> runs;
    for (const auto& p : f.packets) {
        if (p.video) continue;
        if (runs.empty() || runs.back().back().pos + runs.back().back().size != p.pos) runs.emplace_back();
        runs.back().push_back(p);
    }
    return runs;
}

std::vector<uint64_t> boundaries(const std::vector<ProbedPacket>& run) {
    std::vector<uint64_t> out{run.front().pos};
    for (const auto& p : run) out.push_back(p.pos + p.size);
    return out;
}

TEST(AacFrameWalkerTest, FindsEveryFrameOfAnAudioOnlyFile) {
    const MediaFixture f = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    ASSERT_GE(f.dsi.size(), 2u);
    const auto runs = audioRuns(f);
    ASSERT_EQ(runs.size(), 1u);
    const auto expected = boundaries(runs[0]);
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    std::vector<uint64_t> ends;
    const int32_t budget = static_cast<int32_t>(expected.back() - expected.front());
    const int32_t walked = walkAacFrames(buffer, expected.front(), budget, setupOf(f), ends);
    EXPECT_EQ(walked, budget);
    EXPECT_EQ(ends, expected);
}

TEST(AacFrameWalkerTest, EachAudioChunkBetweenVideoChunks) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    const auto runs = audioRuns(f);
    ASSERT_GE(runs.size(), 5u);
    for (const auto& run : runs) {
        const auto expected = boundaries(run);
        std::vector<uint64_t> ends;
        const int32_t budget = static_cast<int32_t>(expected.back() - expected.front());
        EXPECT_EQ(walkAacFrames(buffer, expected.front(), budget, setupOf(f), ends), budget);
        EXPECT_EQ(ends, expected) << "run at " << expected.front();
    }
}

TEST(AacFrameWalkerTest, BudgetCutsTheRunAtAWholeFrame) {
    const MediaFixture f = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    const auto expected = boundaries(audioRuns(f)[0]);
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    std::vector<uint64_t> ends{1, 2, 3};  // old entries are replaced
    const int32_t walked = walkAacFrames(buffer, expected.front(), 5000, setupOf(f), ends);
    ASSERT_GE(ends.size(), 2u);
    EXPECT_EQ(ends.front(), expected.front());
    EXPECT_EQ(ends.back(), expected.front() + static_cast<uint64_t>(walked));
    EXPECT_LE(walked, 5000);
    // Every end found is a true frame end, and the next true end lies beyond the budget.
    const std::vector<uint64_t> prefix(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(ends.size()));
    EXPECT_EQ(ends, prefix);
    EXPECT_GT(expected[ends.size()], expected.front() + 5000);
}

TEST(AacFrameWalkerTest, DecoderThatCannotStartLeavesTheListAlone) {
    LogCapture log(LOG_ERROR);
    const MediaFixture f = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    AacDecoderSetup none;
    std::vector<uint64_t> ends{7};
    EXPECT_EQ(walkAacFrames(buffer, 100, 5000, none, ends), -1);
    EXPECT_EQ(ends, std::vector<uint64_t>{7});
    EXPECT_EQ(log.lines, std::vector<std::string>{"[ERROR] NeAACDecInit2 error"});
}

TEST(AacFrameWalkerTest, BytesThatAreNoAudioGiveNoFrames) {
    const MediaFixture f = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    // The file-type atom at the start of a recording.
    ScanBuffer tone(f.path, ScanBuffer::kScanWindow);
    std::vector<uint64_t> ends;
    EXPECT_EQ(walkAacFrames(tone, 0, 32, setupOf(f), ends), 0);
    EXPECT_EQ(ends, std::vector<uint64_t>{0});
    // A run of 0xFF bytes behind 900 zeros.
    std::vector<uint8_t> bytes(900, 0);
    bytes.resize(4900, 0xFF);
    ScanBuffer ones(writeScratchFile(bytes, "aac_walker_ones.bin"), ScanBuffer::kScanWindow);
    EXPECT_EQ(walkAacFrames(ones, 900, 4000, setupOf(f), ends), 0);
    EXPECT_EQ(ends, std::vector<uint64_t>{900});
}

TEST(AacFrameWalkerTest, AtMost5000EntriesWhateverTheBudget) {
    // The tone's frames over and over: more than 5000 frames in a row.
    const MediaFixture f = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    const auto run = audioRuns(f)[0];
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> expected{0};
    while (expected.size() < 5200) {
        for (const auto& p : run) {
            bytes.insert(bytes.end(), f.file.begin() + static_cast<std::ptrdiff_t>(p.pos),
                         f.file.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
            expected.push_back(bytes.size());
        }
    }
    ScanBuffer buffer(writeScratchFile(bytes, "aac_walker_long_run.bin"), ScanBuffer::kScanWindow);
    std::vector<uint64_t> ends;
    // A budget above 8 MiB is cut to 8 MiB; the entry limit ends this walk first.
    const int32_t walked = walkAacFrames(buffer, 0, 0x7FFFFFFF, setupOf(f), ends);
    ASSERT_EQ(ends.size(), kAacWalkMaxEntries);
    EXPECT_EQ(ends, std::vector<uint64_t>(expected.begin(), expected.begin() + 5000));
    EXPECT_EQ(static_cast<uint64_t>(walked), ends.back());
}

// The walker keeps its decoder from one walk to the next, and a walk must find what a
// decoder opened for it alone finds, also on bytes that are no audio, where a fresh decoder
// may take a frame of another channel layout that a kept one refuses. So after each walk of
// an audio run (which leaves a decoder worth keeping) comes a walk at one byte of the
// pictures, repeated after a walk with another setup, which makes the walker open a fresh
// decoder.
TEST(AacFrameWalkerTest, AKeptDecoderFindsWhatAFreshOneFinds) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    const auto runs = audioRuns(f);
    std::vector<uint64_t> pictureBytes;
    for (const auto& p : f.packets) {
        for (uint64_t at = p.pos; p.video && at < p.pos + p.size; at += 7) pictureBytes.push_back(at);
    }
    constexpr size_t kWalks = 2000;
    ASSERT_GE(pictureBytes.size(), kWalks);
    AacDecoderSetup other = setupOf(f);
    other.sampleRate = 44100;
    std::vector<uint64_t> ends, kept, fresh;
    size_t walksTakingBytes = 0;
    for (size_t i = 0; i < kWalks; ++i) {
        const auto expected = boundaries(runs[i % runs.size()]);
        const int32_t budget = static_cast<int32_t>(expected.back() - expected.front());
        ASSERT_EQ(walkAacFrames(buffer, expected.front(), budget, setupOf(f), ends), budget);
        const uint64_t at = pictureBytes[i * pictureBytes.size() / kWalks];
        const int32_t walkedKept = walkAacFrames(buffer, at, 64, setupOf(f), kept);
        walkAacFrames(buffer, at, 64, other, ends);
        const int32_t walkedFresh = walkAacFrames(buffer, at, 64, setupOf(f), fresh);
        ASSERT_EQ(walkedKept, walkedFresh) << "walk at " << at;
        ASSERT_EQ(kept, fresh) << "walk at " << at;
        if (walkedFresh > 0) ++walksTakingBytes;
    }
    EXPECT_GT(walksTakingBytes, 0u);  // the case that needs the fresh decoder did come up
}

// The walks of the AAC analyser's runs keep their decoder through the failed walks at bytes
// that are no audio, one after another, and still find what a decoder opened for each walk
// alone finds: there, on the audio runs between them, and on the runs after a walk that took
// frames of another channel layout (a single channel's, with the pair's setup), which the
// kept decoder then holds to.
TEST(AacFrameWalkerTest, ARunDecoderKeptThroughFailuresFindsWhatAFreshOneFinds) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    const MediaFixture mono = loadMediaFixture("avc_aac_mono.mp4", "avc_aac_mono.packets.csv");
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    ScanBuffer monoBuffer(mono.path, ScanBuffer::kScanWindow);
    constexpr int32_t kBudget = 5000;
    size_t walksTakingFrames = 0;
    const auto expectAsFresh = [&](ScanBuffer& file, const MediaFixture& bytesOf, uint64_t at) {
        std::vector<uint64_t> kept, fresh;
        const int32_t walkedKept = walkAacRunFrames(file, at, kBudget, setupOf(f), kept);
        AacFrameDecoder decoder;
        ASSERT_TRUE(decoder.init(setupOf(f)));
        std::vector<uint8_t> bytes(kBudget, 0);
        const auto from = bytesOf.file.begin() + static_cast<std::ptrdiff_t>(at);
        std::copy(from, from + std::min<std::ptrdiff_t>(kBudget, bytesOf.file.end() - from), bytes.begin());
        const int32_t walkedFresh = walkAacFrameBytes(decoder, bytes.data(), kBudget, at, fresh);
        ASSERT_EQ(walkedKept, walkedFresh) << "walk at " << at;
        ASSERT_EQ(kept, fresh) << "walk at " << at;
        if (fresh.size() > 1) ++walksTakingFrames;
    };
    const auto runs = audioRuns(f);
    const auto monoRuns = audioRuns(mono);
    size_t run = 0;
    for (const auto& p : f.packets) {
        for (uint64_t at = p.pos; p.video && at < p.pos + p.size; at += 11) expectAsFresh(buffer, f, at);
        if (p.video || run >= runs.size() || p.pos != runs[run].front().pos) continue;
        expectAsFresh(monoBuffer, mono, monoRuns[run % monoRuns.size()].front().pos);
        expectAsFresh(buffer, f, runs[run++].front().pos);
    }
    EXPECT_GT(walksTakingFrames, runs.size());  // the runs, and bytes of pictures taken for frames
}

TEST(AacFrameWalkerTest, PastTheEndOfTheFileNothingIsLeftToWalk) {
    const MediaFixture f = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    std::vector<uint64_t> ends;
    const uint64_t end = f.file.size();
    const int32_t walked = walkAacFrames(buffer, end + 10, 5000, setupOf(f), ends);
    // The chunk reads as zeros there, which FAAD2 does not take for a frame.
    EXPECT_EQ(walked, 0);
    EXPECT_EQ(ends, std::vector<uint64_t>{end + 10});
}

// A walk made beside the scan gives what the scan's own walk gives: whole chunks, cut ones,
// none at all, walks past the end of the file, and one asked with another budget of the
// same bytes. One made for another setup is not taken.
TEST(AacFrameWalkerTest, AWalkMadeAheadIsTheWalkItself) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    const AacDecoderSetup setup = setupOf(f);
    ScanBuffer ahead(f.path, ScanBuffer::kScanWindow);
    ScanBuffer plain(f.path, ScanBuffer::kScanWindow);
    std::vector<std::pair<uint64_t, int32_t>> walks;
    for (const auto& p : f.of(false)) {
        for (int32_t budget : {0, 7, static_cast<int32_t>(p.size), static_cast<int32_t>(p.size) * 5, 3000}) {
            walks.emplace_back(p.pos, budget);
        }
    }
    walks.emplace_back(f.file.size() - 40, 5000);
    size_t framesFound = 0;
    for (const auto& [start, budget] : walks) {
        const std::string what = std::to_string(start) + " budget " + std::to_string(budget);
        walkAacFramesAhead(ahead, start, budget, setup);
        std::vector<uint64_t> made;
        std::vector<uint64_t> ends;
        EXPECT_EQ(walkAacFrames(ahead, start, budget, setup, made), walkAacFrames(plain, start, budget, setup, ends))
            << what;
        EXPECT_EQ(made, ends) << what;
        framesFound += ends.size() - 1;
    }
    EXPECT_GT(framesFound, f.of(false).size());
    const ProbedPacket first = f.of(false).front();
    walkAacFramesAhead(ahead, first.pos, 3000, setup);
    EXPECT_FALSE(ahead.walks().take(WalkKey{first.pos, 3000, "not the setup of a walk"}));
    AacDecoderSetup mono = setup;
    mono.channels = 1;
    std::vector<uint64_t> monoEnds;
    std::vector<uint64_t> plainMono;
    const int32_t walked = walkAacFrames(ahead, first.pos, 3000, mono, monoEnds);
    EXPECT_EQ(walked, walkAacFrames(plain, first.pos, 3000, mono, plainMono));
    EXPECT_EQ(monoEnds, plainMono);
}

}  // namespace
