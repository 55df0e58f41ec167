// The walks of the audio gaps guessed beside the scan: whatever they guess, the scan's walk
// of a gap finds what it finds without them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyser_harness.h"
#include "engine/analysers/aac_frame_walker.h"
#include "engine/analysers/avc_next_gap.h"
#include "engine/analysers/edge_audio.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_info.h"
#include "media_fixture.h"

namespace {

class AacGapGuessTest : public ::testing::Test {
protected:
    void useRecording(const MediaFixture& f, uint32_t channels) {
        reference = std::make_unique<ReferenceProfile>(analyserDataPath("no such reference.mp4"), false);
        reference->audio.dataStartByte = f.file[f.of(false)[1].pos];
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->reference = reference.get();
        clip->audio.codec = "mp4a";
        useToneAudio(clip->audio, f);
        clip->audio.channels = static_cast<int32_t>(channels);
    }

    // The gap's walk through a buffer whose memo may hold guessed walks, and through one
    // without any: the same start, size and frames.
    void walksAlike(ScanBuffer& guessed, ScanBuffer& plain, uint64_t gap, int32_t size, const std::string& what) {
        uint64_t start = gap;
        int32_t left = size;
        std::vector<uint64_t> ends;
        walkAacAfterZeroBytes(*clip, plain, start, left, ends);
        uint64_t guessedStart = gap;
        int32_t guessedLeft = size;
        std::vector<uint64_t> guessedEnds;
        walkAacAfterZeroBytes(*clip, guessed, guessedStart, guessedLeft, guessedEnds);
        EXPECT_EQ(guessedStart, start) << what;
        EXPECT_EQ(guessedLeft, left) << what;
        EXPECT_EQ(guessedEnds, ends) << what;
    }

    ScanInfo scan;
    std::unique_ptr<ReferenceProfile> reference;
    std::unique_ptr<ClipBuilder> clip;
};

// The chunks behind each video run, whole and cut anywhere: guessed from the first gap on, as
// the H.264 analyser guesses them, or not at all.
TEST_F(AacGapGuessTest, EveryAudioChunkCutAnywhere) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    useRecording(f, 2);
    for (int cut = 0; cut < 2; ++cut) {
        ScanBuffer guessed(f.path, ScanBuffer::kScanWindow);
        ScanBuffer plain(f.path, ScanBuffer::kScanWindow);
        bool first = true;
        size_t gaps = 0;
        for (size_t i = 1; i < f.packets.size(); ++i) {
            if (f.packets[i].video || !f.packets[i - 1].video) continue;
            size_t last = i;
            while (last + 1 < f.packets.size() && !f.packets[last + 1].video) ++last;
            const uint64_t gap = f.packets[i].pos;
            const auto end = static_cast<int32_t>(f.packets[last].pos + f.packets[last].size - gap);
            if (first) guessGapAudio(*clip, scan, guessed, gap, findNextAvcRun);
            first = false;
            ++gaps;
            const std::string what = "chunk at " + std::to_string(gap);
            if (cut == 0) {
                walksAlike(guessed, plain, gap, end, what);
                continue;
            }
            const auto firstFrame = static_cast<int32_t>(f.packets[i].size);
            for (int32_t size : {1, 33, firstFrame - 1, firstFrame, firstFrame + 1, end / 2, end - 1, end + 1,
                                 end + 4, end + 40, end + 3000, end}) {
                if (size > 0) walksAlike(guessed, plain, gap, size, what + " cut at " + std::to_string(size));
            }
        }
        EXPECT_GE(gaps, 4u);
    }
}

// A single channel's frames behind zeros: the walk from the last zero is guessed too.
TEST_F(AacGapGuessTest, SingleChannelAfterZerosWalksFromTheLastZeroToo) {
    const MediaFixture mono = loadMediaFixture("avc_aac_mono.mp4", "avc_aac_mono.packets.csv");
    useRecording(mono, 1);
    reference->audio.dataStartByte = 0x00;
    const auto audio = mono.of(false);
    const auto video = mono.of(true);
    for (uint8_t opening : {uint8_t{0x00}, uint8_t{0x01}}) {
        size_t first = 1;
        while (first + 6 <= audio.size() && mono.file[audio[first].pos] != opening) ++first;
        ASSERT_LE(first + 6, audio.size());
        std::vector<uint8_t> file(64, 0x47);
        file.resize(file.size() + 150, 0);
        appendPackets(file, mono, audio, first, first + 6);
        const auto end = static_cast<int32_t>(file.size() - 64);
        appendPackets(file, mono, video, 1, 2);
        const auto plain = openScratch(file, std::to_string(opening));
        for (int32_t size : {end, 100, 101, 149, 150, 151, 152, end - 1, end + 1, end + 500}) {
            const auto guessed = openScratch(file, std::to_string(opening) + "g");
            guessGapAudio(*clip, scan, *guessed, 64, findNextAvcRun);
            walksAlike(*guessed, *plain, 64, size, "cut at " + std::to_string(size));
        }
    }
}

// Nothing is guessed where the options give the audio to its own analysers, nor for a
// codec other than AAC: the memo then holds no walk.
TEST_F(AacGapGuessTest, NoGuessWhereNoAacIsWalked) {
    const MediaFixture f = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    useRecording(f, 2);
    const auto audio = f.of(false);
    ScanBuffer buffer(f.path, ScanBuffer::kScanWindow);
    scan.aac = true;
    guessGapAudio(*clip, scan, buffer, audio[0].pos, findNextAvcRun);
    scan.aac = false;
    clip->audio.codec = "sowt";
    guessGapAudio(*clip, scan, buffer, audio[0].pos, findNextAvcRun);
    clip->audio.codec = "mp4a";
    std::vector<uint64_t> ends;
    uint64_t start = audio[0].pos;
    int32_t size = static_cast<int32_t>(audio[0].size);
    walkAacAfterZeroBytes(*clip, buffer, start, size, ends);
    EXPECT_GE(ends.size(), 2u);
}

}  // namespace
