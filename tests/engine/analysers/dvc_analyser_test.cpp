#include "engine/analysers/dvc_analyser.h"

#include <gtest/gtest.h>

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

// One frame of DIF sequences of 12,000 bytes, each opening with a header block
// (sequence number in the high nibble of its second byte).
Bytes dvFrame(size_t size, uint8_t fill = 0x66) {
    Bytes f(size, fill);
    for (size_t k = 0, seq = 0; k < size; k += 12000, ++seq) {
        f[k] = 0x1F;
        f[k + 1] = static_cast<uint8_t>((seq << 4) | 0x07);
        f[k + 2] = 0x00;
        f[k + 3] = 0x3F;
    }
    return f;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

class DvcAnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->reference = &reference;
        clip->audio.codec = "sowt";
        clip->audio.channels = 1;
        clip->audio.sampleBits = 8;
        reference.videoSampleSizeMax = 120000;
        reference.audioChunksSizeAll = 20000;
    }

    void load(const Bytes& file) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Named by suite and test: suites with a test of the same name run side by side.
        const std::string name = std::string(info->test_suite_name()) + "_" + info->name() + ".bin";
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(file, name), ScanBuffer::kScanWindow);
        analyser = std::make_unique<DVCAnalyser>(clip.get(), &scan);
    }

    void scanAll() { scanWithAll({analyser.get()}, *buffer, scan); }

    std::vector<SampleRef> samplesOf(int32_t kind) const {
        std::vector<SampleRef> out;
        for (const auto& s : clip->samples)
            if (s.kind == kind) out.push_back(s);
        return out;
    }

    ReferenceProfile reference{"", false};
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<DVCAnalyser> analyser;
};

TEST_F(DvcAnalyserTest, ProbeWantsAHeaderBlockAndTheDvClass) {
    load(dvFrame(120000));
    const struct {
        uint8_t bytes[4];
        bool frame;
    } cases[] = {{{0x1F, 0x07, 0x00, 0x3F}, true},  {{0x1F, 0x03, 0x00, 0xBF}, true},
                 {{0x1F, 0x17, 0x00, 0x3F}, false}, {{0x1F, 0x07, 0x01, 0x3F}, false},
                 {{0x3F, 0x07, 0x00, 0x3F}, false}, {{0x1F, 0x07, 0x00, 0x3E}, false}};
    for (const auto& c : cases) EXPECT_EQ(analyser->probe(0, c.bytes, 4), c.frame);
    EXPECT_FALSE(analyser->probe(0, cases[0].bytes, 3));
    for (const char* videoClass : {"dvc ", ""}) {
        clip->video.videoClass = videoClass;
        EXPECT_TRUE(analyser->enabled());
        EXPECT_TRUE(analyser->probe(0, cases[0].bytes, 4));
    }
    clip->video.videoClass = "apcn";
    EXPECT_FALSE(analyser->enabled());
    EXPECT_FALSE(analyser->probe(0, cases[0].bytes, 4));
    EXPECT_EQ(analyser->name(), "DVCAnalyser");
}

// The probe refuses the positions inside the last frame, but not before the clip's first
// frame, which a real file puts a few dozen bytes into the file.
TEST_F(DvcAnalyserTest, ProbeKeepsOutOfTheLastFrame) {
    load(dvFrame(120000));
    const uint8_t header[] = {0x1F, 0x07, 0x00, 0x3F};
    EXPECT_TRUE(analyser->probe(36, header, 4));
    scan.marks[2] = 1000;
    EXPECT_FALSE(analyser->probe(1000 + 119999, header, 4));
    EXPECT_TRUE(analyser->probe(1000 + 120000, header, 4));
    EXPECT_FALSE(analyser->probe(999, header, 4));
}

TEST_F(DvcAnalyserTest, EverySequenceMustOpenWithAHeaderOrSubcodeBlock) {
    for (const uint8_t at24000 : {uint8_t{0x00}, uint8_t{0x3F}}) {
        clip->samples.clear();
        scan = ScanInfo();
        Bytes file(36, 0x11);
        Bytes frame = dvFrame(120000);
        frame[24000] = at24000;
        append(file, frame);
        load(file);
        EXPECT_FALSE(analyser->analyse(36, *buffer));
        EXPECT_EQ(clip->samples.size(), at24000 == 0x3F ? 1u : 0u);
    }
}

// A recording cut inside a frame: the frame is no sample and its bytes are no sound, but the
// audio before it is.
TEST_F(DvcAnalyserTest, AFrameCutByTheEndOfTheFileEndsTheSound) {
    for (const size_t audioBefore : {size_t{0}, size_t{6000}}) {
        clip->samples.clear();
        scan = ScanInfo();
        Bytes file(36, 0x11);
        append(file, dvFrame(120000));
        append(file, Bytes(audioBefore, 0x22));
        Bytes cut = dvFrame(120000);
        cut.resize(119999);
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
        EXPECT_EQ(audio[0].offset, 120036u);
        EXPECT_EQ(audio[0].size, 6000);
    }
}

TEST_F(DvcAnalyserTest, NoFrameSizeNoFrame) {
    for (const int32_t size : {0, -1}) {
        reference.videoSampleSizeMax = size;
        Bytes file(36, 0x11);
        append(file, dvFrame(120000));
        load(file);
        scanAll();
        EXPECT_TRUE(clip->samples.empty());
    }
}

TEST_F(DvcAnalyserTest, TheFirstFrameSetsTheDefaultsAndTheCodecBySize) {
    const struct {
        int32_t size;
        const char* codec;
    } cases[] = {{120000, "dvc "}, {144000, "dvpp"}, {240000, "dvhp"}, {132000, "keep"}};
    for (const auto& c : cases) {
        clip->samples.clear();
        scan = ScanInfo();
        clip->video.videoClass.clear();
        clip->video.codec = "keep";
        clip->video.width = 0;
        clip->video.height = 0;
        clip->audio.codec.clear();
        reference.videoSampleSizeMax = c.size;
        Bytes file(36, 0x11);
        append(file, dvFrame(static_cast<size_t>(c.size)));
        load(file);
        EXPECT_FALSE(analyser->analyse(36, *buffer));
        EXPECT_EQ(clip->video.codec, c.codec);
        EXPECT_EQ(clip->video.videoClass, "dvc ");
        EXPECT_EQ(clip->audio.codec, "sowt");
        EXPECT_EQ(clip->video.width, 960);
        EXPECT_EQ(clip->video.height, 720);
    }
    clip->video.width = 720;
    clip->video.height = 480;
    clip->audio.codec = "twos";
    EXPECT_FALSE(analyser->analyse(36, *buffer));
    EXPECT_EQ(clip->video.width, 720);
    EXPECT_EQ(clip->video.height, 480);
    EXPECT_EQ(clip->audio.codec, "twos");
}

// The gap between two frames is one audio sample of the whole gap (whole sample frames: 8-bit
// mono here) from 32 bytes on, as between the pictures of the other video analysers: a muxer
// may put a single chunk of 1024 stereo frames (4096 bytes) there, and a camera's 32 kHz
// sound of one NTSC frame takes 4271 bytes.
TEST_F(DvcAnalyserTest, AGapOf32BytesOrMoreIsOneAudioSample) {
    for (const size_t gap : {31u, 32u, 4096u, 4271u, 5001u}) {
        LogCapture log(LOG_DATA);
        clip->samples.clear();
        scan = ScanInfo();
        Bytes file(36, 0x11);
        append(file, dvFrame(120000));
        append(file, Bytes(gap, 0x22));
        append(file, dvFrame(120000));
        load(file);
        scanAll();
        const auto video = samplesOf(1);
        ASSERT_EQ(video.size(), 2u);
        EXPECT_EQ(video[0].offset, 36u);
        EXPECT_EQ(video[1].offset, 36u + 120000 + gap);
        EXPECT_EQ(video[1].size, 120000);
        const auto audio = samplesOf(0);
        if (gap == 31) {
            EXPECT_TRUE(audio.empty());
            continue;
        }
        ASSERT_EQ(audio.size(), 1u) << gap;
        EXPECT_EQ(audio[0].offset, 120036u);
        EXPECT_EQ(audio[0].size, static_cast<int32_t>(gap));
        EXPECT_EQ(audio[0].extra, -1);
        if (gap == 5001) {
            EXPECT_TRUE(log.contains("[DATA] dvc a at      120036  size=      5001"));
            EXPECT_TRUE(log.contains("[DATA] dvc   at      125037  size=    120000"));
        }
    }
}

TEST_F(DvcAnalyserTest, PcmGapsKeepWholeSampleFrames) {
    clip->audio.channels = 2;
    clip->audio.sampleBits = 16;
    Bytes file(36, 0x11);
    append(file, dvFrame(120000));
    append(file, Bytes(9003, 0x22));
    append(file, dvFrame(120000));
    load(file);
    scanAll();
    const auto audio = samplesOf(0);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].size, 9000);
}

// With "pcm" or "aac" their analysers take the sound: DV taking the gaps as well would write
// the same audio twice.
TEST_F(DvcAnalyserTest, NoAudioWhileAnotherAnalyserTakesIt) {
    Bytes file(36, 0x11);
    append(file, dvFrame(120000));
    append(file, Bytes(9000, 0x22));
    append(file, dvFrame(120000));
    append(file, Bytes(9000, 0x22));
    for (int flag = 0; flag < 2; ++flag) {
        clip->samples.clear();
        scan = ScanInfo();
        scan.mediaStart = 8;
        scan.pcm = flag == 0;
        scan.aac = flag == 1;
        load(file);
        scanAll();
        EXPECT_TRUE(samplesOf(0).empty());
        EXPECT_EQ(samplesOf(1).size(), 2u);
    }
}

// The camera's padding behind a video chunk is no audio.
TEST_F(DvcAnalyserTest, TheGapStartsBehindTheVideoChunkPadding) {
    reference.videoChunkStopGap = 1000;
    Bytes file(36, 0x11);
    append(file, dvFrame(120000));
    append(file, Bytes(1000, 0x00));
    append(file, Bytes(8000, 0x22));
    append(file, dvFrame(120000));
    load(file);
    scanAll();
    const auto audio = samplesOf(0);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].offset, 36u + 120000 + 1000);
    EXPECT_EQ(audio[0].size, 8000);
}

// The audio before the clip's first frame starts at the media data; the audio after the last
// frame is one reference group of audio chunks, cut to the media data.
TEST_F(DvcAnalyserTest, TheEdgesOfTheClipKeepTheirAudio) {
    Bytes file(16, 0x11);
    append(file, Bytes(7000, 0x22));
    append(file, dvFrame(120000));
    append(file, Bytes(30000, 0x22));
    for (const uint64_t mediaEnd : {uint64_t{0}, uint64_t{16 + 7000 + 120000 + 6000}}) {
        clip->samples.clear();
        scan = ScanInfo();
        scan.mediaStart = 16;
        scan.mediaEnd = mediaEnd;
        load(file);
        scanAll();
        const auto audio = samplesOf(0);
        ASSERT_EQ(audio.size(), 2u);
        EXPECT_EQ(audio[0].offset, 16u);
        EXPECT_EQ(audio[0].size, 7000);
        EXPECT_EQ(audio[1].offset, 127016u);
        EXPECT_EQ(audio[1].size, mediaEnd == 0 ? 20000 : 6000);
    }
}

// A camera-like recording whose index was cut away: every frame and every byte of sound.
TEST(DvcRecordingTest, FindsEveryFrameAndEveryAudioByte) {
    ProfileRecording r = openProfileRecording("dv_sowt.mov");
    ASSERT_FALSE(r.video.empty());
    ScanInfo scan;
    scan.mediaStart = 36;  // behind the ftyp, wide and mdat headers
    ScanBuffer buffer(r.damaged, ScanBuffer::kScanWindow);
    DVCAnalyser analyser(r.clip.get(), &scan);
    scanWithAll({&analyser}, buffer, scan);
    const FoundSamples found = foundSamples(*r.clip);
    EXPECT_EQ(found.video, r.video);
    EXPECT_EQ(found.audioBytes, r.audioBytes);
    EXPECT_EQ(r.clip->video.codec, "dvc ");
}

}  // namespace
