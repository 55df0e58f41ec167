/*
 * Drives the AAC analyser over a recorded tone whose packet list gives the true position and size
 * of its frames, and over scratch files spliced from those frames. The tests follow the scan's
 * order of calls: probe() decides whether an offset is worth a try, and analyse() then walks the
 * frames there and records a run in the clip. The results are read from shared state: the clip's
 * samples and codec, the scan's marks and the log. Plain recordings judge a run by its number of
 * frames, while those with video class "mp4v" judge it by what follows the frames.
 */
#include "engine/analysers/aac_analyser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <memory>
#include <utility>

#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "media_fixture.h"
#include "tests/engine/log/log_capture.h"

namespace {

class AacAnalyserTest : public ::testing::Test {
protected:
    // The probe compares against the reference's start byte, so it is taken from the tone's first
    // audio frame. That makes the tone's own frames acceptable without a real reference recording.
    void SetUp() override {
        tone = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
        frames = tone.of(false);
        reference = std::make_unique<ReferenceProfile>(analyserDataPath("no such reference.mp4"), false);
        reference->audio.dataStartByte = tone.file[frames[0].pos];
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->reference = reference.get();
        useToneAudio(clip->audio, tone);
        buffer = std::make_unique<ScanBuffer>(tone.path, ScanBuffer::kScanWindow);
        // The analyser is given plain pointers to the clip and the scan, so flags and codecs that
        // a test sets later are seen by the next call.
        analyser = std::make_unique<AACAnalyser>(clip.get(), &scan);
    }

    // Keeps the samples of kind 0 in the order they were recorded, which lets the tests compare
    // them with the packet list index by index.
    std::vector<SampleRef> audio() const {
        std::vector<SampleRef> out;
        for (const auto& s : clip->samples)
            if (s.kind == 0) out.push_back(s);
        return out;
    }

    MediaFixture tone;
    std::vector<ProbedPacket> frames;
    // Declared before the clip, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the profile outlives the clip, and both outlive the analyser.
    std::unique_ptr<ReferenceProfile> reference;
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<AACAnalyser> analyser;
};

TEST_F(AacAnalyserTest, EnabledByTheFlagOrAnAacTrack) {
    EXPECT_EQ(analyser->name(), "AACAnalyser");
    EXPECT_FALSE(analyser->enabled());
    clip->audio.codec = "mp4a";
    EXPECT_TRUE(analyser->enabled());
    // With a codec other than AAC in place, only the flag can be what enables the analyser.
    clip->audio.codec = "sowt";
    scan.aac = true;
    EXPECT_TRUE(analyser->enabled());
}

TEST_F(AacAnalyserTest, ProbeWantsTheFlagTheReferenceByteAndAnOffsetBeyondTheLastRun) {
    const uint8_t* at = tone.file.data() + frames[0].pos;
    const uint64_t offset = frames[0].pos;
    EXPECT_FALSE(analyser->probe(offset, at, 100));  // no "aac" flag
    scan.aac = true;
    EXPECT_TRUE(analyser->probe(offset, at, 100));
    EXPECT_FALSE(analyser->probe(0, at, 100));  // offset 0 is never beyond lastEnd
    // Differs from the reference's start byte by one, so the offset and the flag are fine and the
    // byte alone causes the refusal.
    const uint8_t other = static_cast<uint8_t>(at[0] + 1);
    EXPECT_FALSE(analyser->probe(offset, &other, 1));
}

// quietSpan() must agree with probe() position by position, or a scan that skips by it would miss
// a run. The expected value is found by brute force, asking the probe at every following byte.
TEST_F(AacAnalyserTest, QuietSpansEndAtTheNextPositionTheProbeTakes) {
    const uint8_t startByte = reference->audio.dataStartByte;
    // Differs in the lowest bit only, the one bit the probe may forgive in "mp4v" recordings.
    const uint8_t otherGain = static_cast<uint8_t>(startByte ^ 1);
    const std::vector<uint8_t> bytes = {1, startByte, 2, 3, startByte, startByte, 9, otherGain, 9, startByte, 4};
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    for (const auto& [aac, videoClass] : {std::pair{false, ""}, std::pair{true, ""}, std::pair{true, "mp4v"}}) {
        scan.aac = aac;
        clip->video.videoClass = videoClass;
        for (uint64_t base : {uint64_t{0}, uint64_t{1000}}) {
            for (uint32_t i = 0; i < n; ++i) {
                // If the probe takes nothing up to the end, the whole rest is quiet. Where only
                // startByte is taken, index 2 expects 2, as the next match is at index 4, and
                // index 10 expects 1, the last byte alone.
                size_t want = n - i;
                for (uint32_t j = i; j < n; ++j) {
                    if (analyser->probe(base + j, bytes.data() + j, n - j)) {
                        want = j - i;
                        break;
                    }
                }
                EXPECT_EQ(analyser->quietSpan(base + i, bytes.data() + i, n - i, n - i), want)
                    << "aac " << aac << " video " << videoClass << " base " << base << " at " << i;
            }
        }
    }
}

TEST_F(AacAnalyserTest, RecordsTheFramesOfTheFirst5000BytesAndNeverClaims) {
    LogCapture log(LOG_DATA);
    scan.aac = true;
    reference->audioSamplesPerChunk = 10;
    const uint64_t offset = frames[0].pos;
    scan.cur = 12;
    EXPECT_FALSE(analyser->analyse(offset, *buffer));
    // Claiming nothing also means leaving the scan's position alone.
    EXPECT_EQ(scan.cur, 12);
    const auto found = audio();
    ASSERT_GE(found.size(), 5u);
    uint64_t end = offset;
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].offset, frames[i].pos);
        EXPECT_EQ(static_cast<uint32_t>(found[i].size), frames[i].size);
        EXPECT_EQ(found[i].extra, -1);
        end = found[i].offset + static_cast<uint64_t>(found[i].size);
    }
    EXPECT_LE(end - offset, 5000u);
    EXPECT_EQ(clip->audio.codec, "mp4a");
    // One line for the whole chunk comes first, then at least one for each frame.
    ASSERT_GE(log.lines.size(), 1 + found.size());
    std::ostringstream first;
    first << "[DATA] AAC c at " << std::setw(11) << offset << "  size=" << std::setw(10) << (end - offset);
    EXPECT_EQ(log.lines[0], first.str());
    std::ostringstream second;
    second << "[DATA] AAC s at " << std::setw(11) << offset << "  size=" << std::setw(10) << frames[0].size;
    EXPECT_EQ(log.lines[1], second.str());

    // The probe now stays beyond the run; the next frame after it continues the run.
    const uint8_t* data = tone.file.data();
    EXPECT_FALSE(analyser->probe(end - 1, data + end - 1, 10));
    const size_t next = found.size();
    // The next frame may open with another byte than the first one did, so the expected answer is
    // worked out from the data.
    EXPECT_EQ(analyser->probe(frames[next].pos, data + frames[next].pos, 10),
              data[frames[next].pos] == data[offset]);
}

// Half of the reference's samples per chunk is the least number of frames: 10 / 2 = 5, so a run of
// four is dropped whole and a run of five is recorded whole.
TEST_F(AacAnalyserTest, AReferenceChunkOfTenSamplesWantsFiveFrames) {
    // Junk, then `count` of the tone's frames, then zeros, which decode as no frame.
    scan.aac = true;
    reference->audioSamplesPerChunk = 10;
    for (size_t count : {4u, 5u}) {
        std::vector<uint8_t> bytes(64, 0x11);
        for (size_t i = 0; i < count; ++i) {
            const auto& p = frames[i];
            bytes.insert(bytes.end(), tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos),
                         tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
        }
        // More zeros than the 5000 bytes an analysis walks, so the run is ended by bytes that are
        // no frame.
        bytes.resize(bytes.size() + 6000, 0);
        clip->samples.clear();
        analyser = std::make_unique<AACAnalyser>(clip.get(), &scan);
        ScanBuffer file(writeScratchFile(bytes, "aac_run_of_" + std::to_string(count) + ".bin"),
                        ScanBuffer::kScanWindow);
        EXPECT_FALSE(analyser->analyse(64, file));
        EXPECT_EQ(audio().size(), count == 5 ? 5u : 0u) << count << " frames";
    }
}

TEST_F(AacAnalyserTest, TooFewFramesForTheReferenceChunkAreRefused) {
    scan.aac = true;
    reference->audioSamplesPerChunk = 200;  // would need more than 100 frames in 5000 bytes
    EXPECT_FALSE(analyser->analyse(frames[0].pos, *buffer));
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_TRUE(clip->audio.codec.empty());
}

TEST_F(AacAnalyserTest, APositionWithoutAWholeFrameIsRefused) {
    // With a reference chunk of one sample any count would do; still no frame, no run.
    LogCapture log(LOG_DATA);
    scan.aac = true;
    reference->audioSamplesPerChunk = 1;
    EXPECT_FALSE(analyser->analyse(tone.moovOffset, *buffer));
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_TRUE(clip->audio.codec.empty());
    EXPECT_TRUE(log.lines.empty());
    scan.aac = true;
    const uint64_t offset = tone.moovOffset;
    // The byte is a real frame's and only the offset is the refused one, so the answer depends on
    // the last run's end. Had the refused analysis moved it past this offset, the probe would
    // fail.
    EXPECT_TRUE(analyser->probe(offset, tone.file.data() + frames[0].pos, 1));  // lastEnd did not move
}

TEST_F(AacAnalyserTest, RunEndsTheOpenMpeg4VisualFrame) {
    scan.aac = true;
    clip->video.videoClass = "mp4v";
    EXPECT_FALSE(analyser->analyse(frames[3].pos, *buffer));
    // The mark is the last byte that belongs to the picture, one before the first audio frame.
    EXPECT_EQ(scan.marks[3], frames[3].pos - 1);
}

// The tone's frames `from` to `to` (exclusive) behind 64 bytes of junk, then `after`.
std::vector<uint8_t> framesThen(const MediaFixture& tone, const std::vector<ProbedPacket>& frames, size_t from,
                                size_t to, const std::vector<uint8_t>& after) {
    // Puts the first frame at offset 64, where the callers analyse, and so the mark before the run
    // at 63.
    std::vector<uint8_t> bytes(64, 0x11);
    appendPackets(bytes, tone, frames, from, to);
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

// In MPEG-4 Visual recordings the analyser also probes inside the frames, which no analyser
// claims: a frame may decode there by chance. A run is taken by where its frames lead, whatever
// the reference's chunks hold.
TEST_F(AacAnalyserTest, InVisualRecordingsARunEndsWhereTheVideoResumes) {
    scan.aac = true;
    clip->video.videoClass = "mp4v";
    std::vector<uint8_t> vop{0x00, 0x00, 0x01, 0xB6, 0x10};
    vop.resize(9000, 0x5B);
    std::vector<uint8_t> garbage(9000);
    // The values stay within 3 to 253, so no zero byte occurs and no 00 00 01 start code can arise
    // by chance.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 % 251 + 3);
    const struct {
        const char* what;
        size_t frames;
        int64_t chunkSamples;
        std::vector<uint8_t> after;
        bool taken;
    } cases[] = {{"a VOP", 3, 2, vop, true},
                 {"a VOP after a lone frame", 1, 2, vop, true},
                 {"a VOP after a chunk of many frames", 3, 86, vop, true},
                 {"the end of the data", 3, 2, {}, true},
                 {"other bytes", 3, 2, garbage, false}};
    for (const auto& c : cases) {
        clip->samples.clear();
        // Cleared for each case, so that a refused run can be seen to leave no mark.
        scan.marks[3] = 0;
        reference->audioSamplesPerChunk = c.chunkSamples;
        analyser = std::make_unique<AACAnalyser>(clip.get(), &scan);
        ScanBuffer file(writeScratchFile(framesThen(tone, frames, 1, 1 + c.frames, c.after), "aac_before.bin"),
                        ScanBuffer::kScanWindow);
        // Lets the analyser see that the frames run up to the end of the data, which the case with
        // nothing after them relies on.
        scan.mediaEnd = static_cast<uint64_t>(file.size());
        EXPECT_FALSE(analyser->analyse(64, file));
        EXPECT_EQ(audio().size(), c.taken ? c.frames : 0u) << c.what;
        EXPECT_EQ(scan.marks[3], c.taken ? 63u : 0u) << c.what;
    }
    scan.mediaEnd = 0;
}

TEST_F(AacAnalyserTest, InVisualRecordingsTheNextPieceContinuesTheRun) {
    scan.aac = true;
    clip->video.videoClass = "mp4v";
    // Half of the reference's chunk would never fit the walk: the run is taken by its frames.
    reference->audioSamplesPerChunk = 200;
    // Frames 1 to 29, so 29 in all, more than one 5000-byte walk takes, followed by the start of a
    // VOP.
    const std::vector<uint8_t> bytes = framesThen(tone, frames, 1, 30, {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20});
    ScanBuffer file(writeScratchFile(bytes, "aac_pieces.bin"), ScanBuffer::kScanWindow);
    EXPECT_FALSE(analyser->analyse(64, file));
    const auto first = audio();
    ASSERT_GE(first.size(), 11u);
    EXPECT_EQ(scan.marks[3], 63u);
    const uint64_t next = first.back().offset + static_cast<uint64_t>(first.back().size);
    // The piece after it is probed whatever its first byte, needs one frame, and leaves the
    // end of the VOP before the run where the first piece put it.
    const uint8_t other = 0x5C;
    EXPECT_TRUE(analyser->probe(next, &other, 1));
    // Only the exact end of the last piece is exempt from the first-byte check; one byte further
    // on, the same byte is refused.
    EXPECT_FALSE(analyser->probe(next + 1, &other, 1));
    const uint8_t vopCode[] = {0x00, 0x00, 0x01, 0xB6};
    EXPECT_FALSE(analyser->probe(next, vopCode, 4));  // the video after the run
    scan.marks[3] = 63;
    EXPECT_FALSE(analyser->analyse(next, file));
    // Both pieces together give each frame once: none is lost or recorded twice where they meet.
    EXPECT_EQ(audio().size(), 29u);
    EXPECT_EQ(scan.marks[3], 63u);
}

TEST_F(AacAnalyserTest, InVisualRecordingsAChannelsGainBitMayDiffer) {
    scan.aac = true;
    const uint8_t single[] = {0x01};  // a single channel element whose gain has its top bit set
    const uint8_t pair[] = {0x20};
    reference->audio.dataStartByte = 0x00;
    // A plain recording wants the exact byte, and 0x01 is not 0x00.
    EXPECT_FALSE(analyser->probe(100, single, 1));
    clip->video.videoClass = "mp4v";
    EXPECT_TRUE(analyser->probe(100, single, 1));
    // A channel pair's eighth bit is its common window: as the reference's.
    reference->audio.dataStartByte = 0x21;
    EXPECT_FALSE(analyser->probe(100, pair, 1));
}

}  // namespace
