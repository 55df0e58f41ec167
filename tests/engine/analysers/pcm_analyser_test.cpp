#include "engine/analysers/pcm_analyser.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "recording_builder.h"
#include "analyser_harness.h"
#include "tests/engine/log/log_capture.h"

namespace {

using rectest::Bytes;
using rectest::PcmLayout;
using rectest::sineFrames;

void append(Bytes& file, const Bytes& part) { file.insert(file.end(), part.begin(), part.end()); }

// One 16-bit stereo little-endian frame.
Bytes frame16(int16_t left, int16_t right) {
    return {uint8_t(left), uint8_t(uint16_t(left) >> 8), uint8_t(right), uint8_t(uint16_t(right) >> 8)};
}

class PcmAnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();  // 2 channels of 16 bits
        clip->audio.codec = "sowt";
        analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
    }

    // A reference of one video frame and one audio chunk of `chunkFrames` frames, whose
    // track layout the clip takes.
    void useReference(const PcmLayout& layout, uint32_t chunkFrames) {
        rectest::RecordingFormat format;
        format.videoCodec = "avc1";
        format.audio = layout;
        const std::string path = scratchFile({}, "reference.mov");
        rectest::writeRecording(path, format,
                                {{true, {Bytes(100, 1)}, {}}, {false, {}, sineFrames(layout, chunkFrames)},
                                 {true, {Bytes(100, 2)}, {}}});
        reference = std::make_unique<ReferenceProfile>(path, false);
        ASSERT_TRUE(reference->hasFile());
        clip->reference = reference.get();
        clip->audio.codec = layout.codec;
        clip->audio.sampleBits = layout.bits;
        clip->audio.channels = layout.channels;
    }

    void open(const Bytes& file, uint32_t window = ScanBuffer::kScanWindow) {
        buffer = openScratch(file, "damaged.bin", window);
    }

    Placed audio() const { return samplesOf(*clip, 0); }

    std::unique_ptr<ReferenceProfile> reference;
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<PCMAnalyser> analyser;
};

TEST_F(PcmAnalyserTest, ProbeRefusesOnlyWhatWasAlreadyExamined) {
    analyser->nextAllowed = 500;
    EXPECT_FALSE(analyser->probe(499, nullptr, 0));
    EXPECT_TRUE(analyser->probe(500, nullptr, 0));
    EXPECT_EQ(analyser->name(), "PCMAnalyser");
}

// A fresh analyser on digital silence: the 1000th equal frame ends the run, so a chunk of
// 999 frames is taken and one of 1000 never is.
TEST_F(PcmAnalyserTest, SilenceStandsStillForAtMost999Frames) {
    for (uint32_t chunk : {999u, 1000u}) {
        analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
        clip->samples.clear();
        useReference(PcmLayout{}, chunk);
        open(Bytes(8000, 0));
        EXPECT_FALSE(analyser->analyse(0, *buffer));
        EXPECT_EQ(analyser->frameCount, 999);
        if (chunk == 999) {
            EXPECT_EQ(audio(), (Placed{{0, 3996}}));
            EXPECT_EQ(analyser->nextAllowed, 3996);
        } else {
            EXPECT_TRUE(audio().empty());
            EXPECT_EQ(analyser->nextAllowed, 3996);
        }
    }
}

// 40 % of full scale is 13107.2: a jump of 13108 in either channel ends the run there.
TEST_F(PcmAnalyserTest, AJumpOfFortyPercentOfFullScaleEndsTheRun) {
    const struct {
        int16_t left;
        int16_t right;
        int32_t accepted;
    } cases[] = {{13107, 0, 20}, {13108, 0, 10}, {0, 13108, 10}, {-13108, 0, 10}, {0, -13107, 20}};
    useReference(PcmLayout{}, 5000);
    for (const auto& c : cases) {
        analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
        Bytes file;
        for (int i = 0; i < 10; ++i) append(file, frame16(0, 0));
        append(file, frame16(c.left, c.right));
        for (int i = 0; i < 9; ++i) append(file, frame16(c.left, c.right));
        append(file, frame16(-20000, -20000));  // ends every run
        file.resize(file.size() + 200, 0);
        open(file);
        analyser->analyse(0, *buffer);
        EXPECT_EQ(analyser->frameCount, c.accepted) << c.left << " " << c.right;
    }
}

// With "pcmcut" 10 the sample starts 10 frames after the run's start and holds one chunk.
TEST_F(PcmAnalyserTest, PcmcutMovesTheSampleIntoTheRun) {
    const PcmLayout layout;
    useReference(layout, 1024);
    scan.pcmcut = 10;
    const uint64_t x = 400;
    for (uint32_t run : {2000u, 500u}) {
        analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
        clip->samples.clear();
        Bytes file(x, 0x7F);
        append(file, sineFrames(layout, run));
        append(file, frame16(30000, 30000));
        file.resize(file.size() + 500, 0x7F);
        open(file);
        EXPECT_FALSE(analyser->analyse(x, *buffer));
        if (run == 2000) {
            EXPECT_EQ(audio(), (Placed{{x + 40, 4096}}));
            EXPECT_EQ(analyser->nextAllowed, static_cast<int64_t>(x + 4136));
        } else {
            EXPECT_TRUE(audio().empty());
            EXPECT_EQ(analyser->nextAllowed, static_cast<int64_t>(x + 2000 - 40));
        }
    }
}

// The walk goes on to the run's end, past the one chunk the sample takes: the frames counted
// and the DATA line's values are the whole run's, and a run that the end of the file ends is
// not cut. The next call goes on from the sample's last frame, where a next chunk may begin.
TEST_F(PcmAnalyserTest, TheWalkTakesTheWholeRun) {
    const PcmLayout layout;
    useReference(layout, 1024);
    scan.pcmcut = 10;
    const uint64_t x = 400;
    const Bytes run = sineFrames(layout, 2000);
    const auto leftAt = [&run](size_t frame) { return int16_t(run[4 * frame] | run[4 * frame + 1] << 8); };
    const int16_t lastLeft = leftAt(1999);
    Bytes file(x, 0x7F);
    append(file, run);
    append(file, frame16(30000, 30000));
    file.resize(file.size() + 500, 0x7F);
    open(file);
    LogCapture log(LOG_DATA);
    EXPECT_FALSE(analyser->analyse(x, *buffer));
    EXPECT_EQ(analyser->frameCount, 2000);
    EXPECT_EQ(analyser->prevValue, leftAt(10 + 1024 - 1));
    const auto lines = log.startingWith("[DATA] PCM   at ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("  diff=" + std::to_string(30000 - lastLeft) + "  "), std::string::npos) << lines[0];

    // 8000 bytes of sound up to the end of the file: 66 whole blocks of 120 bytes are walked.
    analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
    clip->samples.clear();
    Bytes ending(x, 0x7F);
    append(ending, run);
    open(ending);
    EXPECT_FALSE(analyser->analyse(x, *buffer));
    EXPECT_EQ(analyser->frameCount, 1980);
    EXPECT_EQ(audio(), (Placed{{x, 4096}}));
    EXPECT_EQ(analyser->nextAllowed, static_cast<int64_t>(x + 4096));
}

// A cut that moves the chunk out of the file (before its start, or past its end) adds nothing.
TEST_F(PcmAnalyserTest, ACutChunkOutsideTheFileAddsNothing) {
    const PcmLayout layout;
    useReference(layout, 1024);
    for (int32_t cut : {-200, 30}) {
        scan.pcmcut = cut;
        analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
        clip->samples.clear();
        Bytes file(64, 0x7F);
        append(file, sineFrames(layout, 1024 + 20));
        append(file, frame16(30000, 30000));
        // The run ends at 4,240; the chunk cut by 30 frames would end at 4,280.
        file.resize(4270, 0x7F);
        open(file);
        EXPECT_FALSE(analyser->analyse(64, *buffer));
        EXPECT_EQ(analyser->frameCount, 1044);
        EXPECT_TRUE(audio().empty()) << cut;
    }
}

// Without a reference audio track: little-endian, chunks of 5000 frames, "sowt".
TEST_F(PcmAnalyserTest, WithoutAReferenceTrack) {
    clip->audio.codec.clear();
    for (bool littleEndian : {true, false}) {
        clip->samples.clear();
        analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
        PcmLayout layout;
        layout.littleEndian = littleEndian;
        open(sineFrames(layout, 6000));
        LogCapture log(LOG_DATA);
        analyser->analyse(0, *buffer);
        EXPECT_EQ(clip->audio.codec, "sowt");
        if (littleEndian) {
            EXPECT_EQ(audio(), (Placed{{0, 20000}}));
            EXPECT_TRUE(log.contains("[DATA] PCM   at           0  size=     20000  startvalue=0  stopvalue="));
        } else {
            EXPECT_TRUE(audio().empty());
        }
    }
}

// "sowt" is little-endian and "twos" big-endian whatever the reference says; for the other
// codes the reference's "enda" atom tells.
TEST_F(PcmAnalyserTest, ByteOrderFromTheCodecOrTheReference) {
    const struct {
        const char* codec;
        uint16_t bits;
        uint16_t endianFlag;
        bool littleEndian;
    } cases[] = {{"sowt", 16, 0, true}, {"twos", 16, 1, false}, {"twos", 16, 0, false},
                 {"in24", 24, 1, true}, {"in24", 24, 0, false}, {"lpcm", 16, 1, true}};
    for (const auto& c : cases) {
        PcmLayout layout;
        layout.codec = c.codec;
        layout.bits = c.bits;
        layout.endianFlag = c.endianFlag;
        layout.littleEndian = c.littleEndian;
        useReference(layout, 1000);
        for (bool written : {true, false}) {
            clip->samples.clear();
            analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
            PcmLayout stored = layout;
            stored.littleEndian = written;
            open(sineFrames(stored, 1200));
            analyser->analyse(0, *buffer);
            EXPECT_EQ(audio().size(), written == c.littleEndian ? 1u : 0u)
                << c.codec << " enda " << c.endianFlag << " written " << (written ? "LE" : "BE");
        }
    }
}

// Every frame is read from inside the block that holds it, also when a block of 120 bytes
// ends inside a frame (six channels of 24 bits: 18 bytes), and the window serves the same
// bytes as a read: the result is the same with a window too small to hold a block.
TEST_F(PcmAnalyserTest, FramesCutByABlockAreReadWhole) {
    PcmLayout layout;
    layout.codec = "in24";
    layout.bits = 24;
    layout.channels = 6;
    layout.endianFlag = 1;
    useReference(layout, 700);
    Bytes file(180, 0x01);
    append(file, sineFrames(layout, 1000));
    for (uint32_t window : {ScanBuffer::kScanWindow, 64u}) {
        clip->samples.clear();
        analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
        open(file, window);
        EXPECT_FALSE(analyser->analyse(180, *buffer));
        EXPECT_EQ(audio(), (Placed{{180, 700 * 18}})) << window;
    }
}

// A depth outside 8 to 32 bits or no frame at all (no channel, or more than a block holds)
// leaves nothing to decode: nothing is added and the scan goes on.
TEST_F(PcmAnalyserTest, LayoutsThatCannotBeDecodedAddNothing) {
    const struct {
        int32_t bits;
        int32_t channels;
    } cases[] = {{0, 2}, {4, 2}, {7, 2}, {33, 2}, {64, 2}, {16, 0}, {16, -2}, {32, 31}};
    for (const auto& c : cases) {
        clip->audio.sampleBits = c.bits;
        clip->audio.channels = c.channels;
        analyser = std::make_unique<PCMAnalyser>(clip.get(), &scan);
        open(Bytes(20000, 0));
        LogCapture log(LOG_WARNING);
        analyser->prepare();
        EXPECT_TRUE(log.contains("[WARNING] PCM analysis needs 8 to 32 bits per sample")) << c.bits;
        EXPECT_FALSE(analyser->analyse(0, *buffer));
        EXPECT_TRUE(clip->samples.empty()) << c.bits << " bits, " << c.channels << " channels";
    }
    for (int32_t bits : {8, 32}) {
        clip->audio.sampleBits = bits;
        clip->audio.channels = 2;
        LogCapture log(LOG_WARNING);
        analyser->prepare();
        EXPECT_TRUE(log.lines.empty()) << bits;
    }
}

// A smooth stretch of several chunks gives one sample per whole chunk, back to back; the
// part too short for a chunk gives none.
TEST_F(PcmAnalyserTest, ALongRunGivesItsChunksBackToBack) {
    const PcmLayout layout;
    useReference(layout, 1000);
    Bytes file(64, 0x7F);
    append(file, sineFrames(layout, 3500));
    append(file, frame16(30000, -30000));
    file.resize(file.size() + 300, 0x7F);
    open(file);
    scanWithAll({analyser.get()}, *buffer, scan);
    const auto found = audio();
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ(found[0], (Placed::value_type{64, 4000}));
    EXPECT_EQ(found[1], (Placed::value_type{4064, 4000}));
    EXPECT_EQ(found[2], (Placed::value_type{8064, 4000}));
    for (size_t i = 3; i < found.size(); ++i) EXPECT_GE(found[i].first, 12064u) << i;
}

}  // namespace
