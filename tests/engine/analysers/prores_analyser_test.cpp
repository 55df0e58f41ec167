/*
 * Runs ProResAnalyser over small synthetic files and checks the samples it adds to a ClipBuilder.
 * A test joins frames from proresFrame with filler bytes, and load() writes them to a scratch file
 * and makes a fresh analyser for it. Then either a scan or one direct analyse call fills
 * clip->samples, which samplesOf splits into video (kind 1) and audio (kind 0). The analyser works
 * on the fixture's clip and scan through pointers, so a test with several cases clears the samples
 * and resets the scan between them. The closing test does the same with a recording fixture and
 * its known samples.
 */
#include "engine/analysers/prores_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "loop_scan.h"
#include "media_fixture.h"
#include "recording_scan.h"
#include "tests/engine/log/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v big-endian over four bytes that must already exist, since b is not grown: 3000 becomes
// 00 00 0B B8. Tests also use it to overwrite the size field of a finished frame.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// One frame: its size and "icpf", a frame header of 148 bytes (320 x 240), and one picture
// whose header gives the rest of the frame as its data size.
Bytes proresFrame(uint32_t size, uint8_t fill = 0x5A) {
    // The fixed fields reach up to byte 20, so size must be at least 21. Filling with 0x5A first
    // keeps the body from containing a second "icpf" that a scan could stop at.
    Bytes f(size, fill);
    put32(f, 0, size);
    std::memcpy(f.data() + 4, "icpf", 4);
    // Bytes 8 and 9 hold the header length big-endian. Together with the 8 bytes of size and
    // identifier it puts the first picture header at 8 + 148 = 156.
    f[8] = 0;
    f[9] = 148;
    // Width and height, big-endian: 0x0140 is 320 and 0x00F0 is 240. The 0x80 after them is the
    // value the debug line shows as flags=128.
    f[16] = 0x01;
    f[17] = 0x40;
    f[18] = 0x00;
    f[19] = 0xF0;
    f[20] = 0x80;
    const size_t picture = 8 + 148;
    // A frame too short for the seven bytes written here gets no picture header, which keeps the
    // writes inside the vector.
    if (picture + 7 <= size) {
        // Logged as pichdrsz=64. The data size counts from the picture header itself, so a frame
        // of 3000 bytes stores 3000 - 156 = 2844 and the picture ends exactly with the frame.
        f[picture] = 0x40;
        put32(f, picture + 1, static_cast<uint32_t>(size - picture));
        f[picture + 5] = 0;
        f[picture + 6] = 40;
    }
    return f;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Holds one clip, one scan state and a reference without a file, whose few fields the tests set by
// hand.
class ProResAnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->reference = &reference;
        // A ProRes class, so that the analyser is enabled. The audio is 16-bit stereo, 4 bytes per
        // sample frame, which is the unit that gaps are cut to.
        clip->video.videoClass = "apcn";
        clip->audio.codec = "sowt";
        clip->audio.channels = 2;
        clip->audio.sampleBits = 16;
        // The reference's audio group in bytes. It sets the length of the sound after the last
        // frame, where no following frame marks the end.
        reference.audioChunksSizeAll = 4096;
    }

    // The bytes as the damaged file; an analyser made for it.
    void load(const Bytes& file) {
        // Calling load again within a test reuses the same name, so each case overwrites the file
        // of the case before it.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Named by suite and test: suites with a test of the same name run side by side.
        const std::string name = std::string(info->test_suite_name()) + "_" + info->name() + ".bin";
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(file, name), ScanBuffer::kScanWindow);
        // A new analyser per file keeps anything it remembered about the last frame of an earlier
        // case out of the next one.
        analyser = std::make_unique<ProResAnalyser>(clip.get(), &scan);
    }

    void scanAll() { scanWithAll({analyser.get()}, *buffer, scan); }

    std::vector<SampleRef> samplesOf(int32_t kind) const {
        std::vector<SampleRef> out;
        for (const auto& s : clip->samples)
            if (s.kind == kind) out.push_back(s);
        return out;
    }

    // Declared ahead of clip and analyser, so it is destroyed after them; the clip holds its
    // address.
    ReferenceProfile reference{"", false};
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<ProResAnalyser> analyser;
};

// An empty class is accepted as well as the five ProRes codes, so a clip whose class is not known
// yet can still be scanned. A class of another codec turns the analyser off even when the
// identifier matches.
TEST_F(ProResAnalyserTest, ProbeWantsTheFrameIdentifierAndAProResClass) {
    load(proresFrame(1000));
    const Bytes frame = proresFrame(1000);
    for (const char* videoClass : {"apch", "apcn", "apcs", "apco", "ap4h", ""}) {
        clip->video.videoClass = videoClass;
        EXPECT_TRUE(analyser->enabled()) << videoClass;
        EXPECT_TRUE(analyser->probe(0, frame.data(), 8)) << videoClass;
    }
    // The identifier ends at byte 8, so 7 available bytes are too few. One byte further on, "icpf"
    // no longer sits at offset 4.
    EXPECT_FALSE(analyser->probe(0, frame.data(), 7));
    EXPECT_FALSE(analyser->probe(1, frame.data() + 1, 999));
    clip->video.videoClass = "avc1";
    EXPECT_FALSE(analyser->enabled());
    EXPECT_FALSE(analyser->probe(0, frame.data(), 8));
    EXPECT_EQ(analyser->name(), "ProResAnalyser");
}

TEST_F(ProResAnalyserTest, FramesBackToBackAreClaimedOneByOne) {
    LogCapture log(LOG_DEBUG);
    Bytes file(64, 0x11);
    append(file, proresFrame(3000));
    append(file, proresFrame(2500));
    append(file, Bytes(10, 0x22));  // too short for audio
    load(file);
    // Starts the scan right on the first frame, past the filler.
    scan.cur = 64;
    scanAll();
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].offset, 64u);
    EXPECT_EQ(video[0].size, 3000);
    EXPECT_EQ(video[1].offset, 3064u);
    EXPECT_EQ(video[1].size, 2500);
    EXPECT_EQ(video[1].extra, 0);
    EXPECT_TRUE(samplesOf(0).empty());
    // After the scan the marks describe the last frame claimed: its first byte, 3064, and its
    // last, 3064 + 2500 - 1 = 5563.
    EXPECT_EQ(scan.marks[2], 3064u);
    EXPECT_EQ(scan.marks[3], 5563u);
    EXPECT_TRUE(log.contains("[DEBUG] prores framesz=3000 dim=320x240 flags=128"));
    EXPECT_TRUE(log.contains("[DEBUG]   pichdrsz=64 picdatasz=2844 slicecount=40"));
    EXPECT_TRUE(log.contains("[DATA] prores   at          64  size=      3000"));
    // The reference gives no common frame size here, so each frame's own size field counts.
    EXPECT_FALSE(log.contains("using framesz="));
}

TEST_F(ProResAnalyserTest, AReferenceOfOneFrameSizeGivesEveryFrameThatSize) {
    LogCapture log(LOG_DEBUG);
    // Equal minimum and maximum mean that the reference has one frame size, which then overrides
    // the size field in the file.
    reference.videoSampleSizeMax = reference.videoSampleSizeMin = 1000000;
    Bytes file(64, 0x11);
    append(file, proresFrame(1000000));
    append(file, proresFrame(1000000));
    put32(file, 64 + 1000000, 123456);  // the second frame's own field says otherwise
    append(file, Bytes(100, 0));
    load(file);
    scan.cur = 64;
    scanAll();
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[1].offset, 1000064u);
    EXPECT_EQ(video[1].size, 1000000);
    EXPECT_TRUE(log.contains("[DEBUG] using framesz=    1000000"));
}

// Cameras write PCM chunks of varying size: each gap is taken whole, cut to sample frames.
TEST_F(ProResAnalyserTest, TheGapBetweenFramesIsOneAudioSample) {
    LogCapture log(LOG_DATA);
    Bytes file(64, 0x11);
    append(file, proresFrame(3000));
    append(file, Bytes(5002, 0x33));  // above the reference's group of 4096, not a multiple of 4
    append(file, proresFrame(3000));
    append(file, Bytes(31, 0x33));    // too short
    append(file, proresFrame(3000));
    append(file, Bytes(3000, 0x33));  // below the reference's group
    append(file, proresFrame(3000));
    load(file);
    scan.cur = 64;
    scanAll();
    const auto audio = samplesOf(0);
    // Three gaps but two samples, as the one of 31 bytes is dropped. The first is cut from 5002 to
    // 1250 whole frames of 4 bytes, 5000 in all; the last is kept although it is smaller than the
    // group of 4096.
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].offset, 3064u);
    EXPECT_EQ(audio[0].size, 5000);
    EXPECT_EQ(audio[0].extra, -1);
    EXPECT_EQ(audio[1].offset, 64u + 3000 + 5002 + 3000 + 31 + 3000);
    EXPECT_EQ(audio[1].size, 3000);
    EXPECT_EQ(samplesOf(1).size(), 4u);
    EXPECT_TRUE(log.contains("[DATA] prores a at        3064  size=      5000"));
    // The audio comes before the frame it precedes.
    EXPECT_EQ(clip->samples[1].kind, 0);
}

// AAC between the frames becomes one audio sample per AAC frame, behind leading zeros.
TEST_F(ProResAnalyserTest, AnAacGapIsCutIntoItsFrames) {
    // Raw AAC carries no sync word, so the analyser needs the decoder configuration and sample
    // rate in the clip before it can find where each frame ends.
    const MediaFixture tone = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    clip->audio.codec = "mp4a";
    clip->audio.sampleRate = 48000;
    clip->audio.esds.dsiLength = static_cast<uint8_t>(tone.dsi.size());
    std::memcpy(clip->audio.esds.dsi, tone.dsi.data(), tone.dsi.size());
    Bytes file(64, 0x11);
    append(file, proresFrame(3000));
    append(file, Bytes(50, 0));
    std::vector<OffsetAndSize> frames;
    for (const ProbedPacket& p : tone.of(false)) {
        if (frames.size() == 6) break;
        // The offset is taken before the bytes are appended, so it is where this packet will start
        // in the damaged file.
        frames.emplace_back(file.size(), static_cast<int32_t>(p.size));
        file.insert(file.end(), tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos),
                    tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
    }
    append(file, proresFrame(3000));
    load(file);
    scan.cur = 64;
    scanAll();
    std::vector<OffsetAndSize> audio;
    for (const SampleRef& s : samplesOf(0)) audio.emplace_back(s.offset, s.size);
    EXPECT_EQ(audio, frames);
}

TEST_F(ProResAnalyserTest, NoAudioWhileAnotherAnalyserTakesIt) {
    Bytes file(64, 0x11);
    append(file, proresFrame(3000));
    append(file, Bytes(6000, 0x33));
    append(file, proresFrame(3000));
    append(file, Bytes(6000, 0x33));
    for (int flag = 0; flag < 2; ++flag) {
        clip->samples.clear();
        // Assigned in place, so the address handed to the analyser stays valid. It also clears the
        // flag set in the round before.
        scan = ScanInfo();
        scan.mediaStart = 8;
        // Either flag alone must silence the audio, while both frames are still claimed.
        scan.pcm = flag == 0;
        scan.aac = flag == 1;
        load(file);
        scan.cur = 64;
        scanAll();
        EXPECT_TRUE(samplesOf(0).empty());
        EXPECT_EQ(samplesOf(1).size(), 2u);
    }
}

// The audio before the clip's first frame starts at the media data, the audio after its last
// frame is one reference group, cut to the media data.
TEST_F(ProResAnalyserTest, TheEdgesOfTheClipKeepTheirAudio) {
    Bytes file(16, 0x11);
    append(file, Bytes(4000, 0x33));
    append(file, proresFrame(3000));
    append(file, Bytes(9000, 0x33));
    // The frame spans 4016 to 7016 and 9000 bytes follow it. An end of 0 means unknown, so a full
    // group of 4096 is taken; an end of 9016 leaves only 2000.
    for (const uint64_t mediaEnd : {uint64_t{0}, uint64_t{16 + 4000 + 3000 + 2000}}) {
        clip->samples.clear();
        scan = ScanInfo();
        scan.mediaStart = 16;
        scan.mediaEnd = mediaEnd;
        load(file);
        scanAll();
        const auto audio = samplesOf(0);
        ASSERT_EQ(audio.size(), 2u);
        EXPECT_EQ(audio[0].offset, 16u);
        EXPECT_EQ(audio[0].size, 4000);
        EXPECT_EQ(audio[1].offset, 7016u);
        EXPECT_EQ(audio[1].size, mediaEnd == 0 ? 4096 : 2000);
    }
    // Without a known media start the clip's first frame gets no audio before it.
    clip->samples.clear();
    scan = ScanInfo();
    load(file);
    scanAll();
    ASSERT_EQ(samplesOf(0).size(), 1u);
    EXPECT_EQ(samplesOf(0)[0].offset, 7016u);
}

TEST_F(ProResAnalyserTest, AFrameTheFileCannotHoldIsNotClaimed) {
    struct Case {
        const char* what;
        uint32_t sizeField;
        int32_t referenceSize;
    };
    // The file holds exactly 3000 bytes from offset 64 on, so 3001 is one too many from either
    // source. A reference size of 0 leaves the decision to the size field.
    const Case cases[] = {
        {"size field 0", 0, 0},
        {"beyond the end of the file", 3001, 0},
        {"above 31 bits", 0x90000000u, 0},
        {"reference size beyond the file", 3000, 3001},
    };
    for (const Case& c : cases) {
        clip->samples.clear();
        scan = ScanInfo();
        reference.videoSampleSizeMax = reference.videoSampleSizeMin = c.referenceSize;
        Bytes file(64, 0x11);
        append(file, proresFrame(3000));
        put32(file, 64, c.sizeField);
        load(file);
        // An arbitrary value that shows whether a refused frame moves the scan position; it must
        // not.
        scan.cur = 7;
        EXPECT_FALSE(analyser->analyse(64, *buffer)) << c.what;
        EXPECT_EQ(scan.cur, 7) << c.what;
        EXPECT_TRUE(clip->samples.empty()) << c.what;
        EXPECT_EQ(scan.marks[2], 0u) << c.what;
    }
}

// A recording cut inside a frame: the frame is no sample and its bytes are no sound, but the
// audio before it is.
TEST_F(ProResAnalyserTest, AFrameCutByTheEndOfTheFileEndsTheSound) {
    for (const size_t audioBefore : {size_t{0}, size_t{5000}}) {
        clip->samples.clear();
        scan = ScanInfo();
        Bytes file(64, 0x11);
        append(file, proresFrame(3000));
        append(file, Bytes(audioBefore, 0x33));
        Bytes cut = proresFrame(3000);
        // Only the end is cut off: the size field still says 3000, and the identifier still marks
        // where the sound before it stops.
        cut.resize(1000);
        append(file, cut);
        load(file);
        scanAll();
        ASSERT_EQ(samplesOf(1).size(), 1u);
        const auto audio = samplesOf(0);
        if (audioBefore == 0) {
            EXPECT_TRUE(audio.empty());
            continue;
        }
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].offset, 3064u);
        // The whole gap of 5000 is taken, not a group of 4096, because the cut frame still bounds
        // it.
        EXPECT_EQ(audio[0].size, 5000);
    }
}

TEST_F(ProResAnalyserTest, AFrameOfSizeZeroNeverStallsTheScan) {
    Bytes file(64, 0x11);
    append(file, proresFrame(3000));
    put32(file, 64, 0);
    append(file, proresFrame(3000));
    load(file);
    scanAll();
    // The frame with size 0 is passed over and the scan goes on to the next identifier, at 64 +
    // 3000.
    ASSERT_EQ(samplesOf(1).size(), 1u);
    EXPECT_EQ(samplesOf(1)[0].offset, 3064u);
}

// The walk over the picture headers is for the log only; it stays inside the frame whatever
// the sizes it reads.
TEST_F(ProResAnalyserTest, ThePictureWalkStaysInsideTheFrame) {
    const struct {
        const char* what;
        uint32_t pictureDataSize;
        size_t lines;
    } cases[] = {
        {"one picture", 2844, 1},
        {"a size of 0 ends the walk", 0, 1},
        {"a size near 2^32 would wrap a 32-bit position", 0xFFFFFFF0u, 1},
        {"two pictures of half the frame", 1422, 2},
    };
    for (const auto& c : cases) {
        LogCapture log(LOG_DEBUG);
        clip->samples.clear();
        scan = ScanInfo();
        Bytes file(64, 0x11);
        Bytes frame = proresFrame(3000);
        // 157 is the data size field, one byte into the picture header at 156. With 0xFFFFFFF0 a
        // 32-bit sum would wrap to 140, back in front of the picture.
        put32(frame, 157, c.pictureDataSize);
        if (c.pictureDataSize == 1422) {
            // The second header goes at 156 + 1422 = 1578, and its picture ends at 1578 + 1422 =
            // 3000, the end of the frame. That gives two log lines and then a stop.
            frame[156 + 1422] = 0x40;
            put32(frame, 156 + 1423, 1422);
        }
        append(file, frame);
        load(file);
        // Bad picture sizes must not cost the sample: the frame is claimed in every case, and just
        // the number of log lines differs.
        EXPECT_TRUE(analyser->analyse(64, *buffer)) << c.what;
        const auto walked = std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& line) {
            return line.rfind("[DEBUG]   pichdrsz=", 0) == 0;
        });
        EXPECT_EQ(static_cast<size_t>(walked), c.lines) << c.what;
    }
}

// A camera-like recording whose index was cut away: every frame and every byte of sound.
TEST(ProResRecordingTest, FindsEveryFrameAndEveryAudioByte) {
    ProfileRecording r = openProfileRecording("prores_sowt.mov");
    ASSERT_FALSE(r.video.empty());
    ScanInfo scan;
    // Knowing the media start lets sound in front of the first frame be claimed too.
    scan.mediaStart = 36;  // behind the ftyp, wide and mdat headers
    ScanBuffer buffer(r.damaged, ScanBuffer::kScanWindow);
    ProResAnalyser analyser(r.clip.get(), &scan);
    scanWithAll({&analyser}, buffer, scan);
    const FoundSamples found = foundSamples(*r.clip);
    EXPECT_EQ(found.video, r.video);
    EXPECT_EQ(found.audioBytes, r.audioBytes);
}

}  // namespace
