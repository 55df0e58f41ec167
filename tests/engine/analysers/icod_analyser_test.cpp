#include "engine/analysers/icod_analyser.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "recording_builder.h"
#include "intra_frame_fixture.h"
#include "tests/engine/log/log_capture.h"
#include "tests/support/garbage.h"

namespace {

using rectest::Bytes;
using rectest::icodFrame;

class IcodAnalyserTest : public IntraFrameFixture<ICODAnalyser> {
protected:
    IcodAnalyserTest() : IntraFrameFixture("sowt") {}
};

TEST_F(IcodAnalyserTest, ProbeWantsTheHeaderAndAKnownWidth) {
    const struct {
        int32_t clipWidth;
        uint16_t frameWidth;
        bool found;
    } cases[] = {{0, 1920, true}, {0, 1440, true}, {0, 1280, true}, {0, 960, true}, {0, 1600, false},
                 {1600, 1600, true}, {1440, 1920, false}};
    for (const auto& c : cases) {
        clip->video.width = c.clipWidth;
        const Bytes header = icodFrame(64, c.frameWidth, 1080, 1);
        EXPECT_EQ(analyser->probe(0, header.data(), 64), c.found) << c.clipWidth << " " << c.frameWidth;
    }
    clip->video.width = 0;
    Bytes header = icodFrame(64, 1440, 1080, 1);
    EXPECT_FALSE(analyser->probe(0, header.data(), 11));  // no whole header
    clip->video.videoClass = "avc1";
    EXPECT_FALSE(analyser->enabled());
    EXPECT_FALSE(analyser->probe(0, header.data(), 64));
    clip->video.videoClass = "icod";
    EXPECT_TRUE(analyser->enabled());
    header[1] = 0x17;
    EXPECT_FALSE(analyser->probe(0, header.data(), 64));
    EXPECT_EQ(analyser->name(), "ICODAnalyser");
}

TEST_F(IcodAnalyserTest, TakesTheFrameAndMovesTheScanPastIt) {
    Bytes file(100, 0x55);
    const Bytes frame = icodFrame(5000, 1440, 1080, 2);
    file.insert(file.end(), frame.begin(), frame.end());
    file.resize(file.size() + 100, 0x55);
    open(file);
    clip->audio.codec.clear();
    LogCapture log(LOG_DATA);
    ASSERT_TRUE(analyser->analyse(100, *buffer));
    EXPECT_EQ(scan.cur, 5100);
    EXPECT_EQ(scan.marks[0], 5100u);
    EXPECT_EQ(samplesOf(*clip, 1), (Placed{{100, 5000}}));
    EXPECT_EQ(clip->samples[0].extra, 0);
    EXPECT_EQ(clip->video.videoClass, "icod");
    EXPECT_EQ(clip->video.width, 1440);
    EXPECT_EQ(clip->video.height, 1080);
    EXPECT_EQ(clip->audio.codec, "sowt");
    EXPECT_TRUE(log.contains("[DATA] AIC   at         100  size=      5000  dim=1440 x 1080"));
}

// Sizes of 0, of 8 MiB and more, or past the file's end are no frame: nothing is added and
// the scan goes on at the next position.
TEST_F(IcodAnalyserTest, ImpossibleSizesAreRefusedWithoutAClaim) {
    const struct {
        uint32_t size;
        const char* error;
    } cases[] = {{0, "[ERROR] framesize too high (0)"},
                 {8u * 1024u * 1024u, "[ERROR] framesize too high (8388608)"},
                 {0xFFFFFFFFu, "[ERROR] framesize too high (4294967295)"},
                 {2001, "[WARNING] frame reaches past the end of the file (2001)"}};
    for (const auto& c : cases) {
        Bytes file = icodFrame(2000, 1440, 1080, 3);
        const Bytes header = rectest::icodHeader(c.size, 1440, 1080);
        std::copy(header.begin(), header.end(), file.begin());
        open(file);
        scan.cur = 7;
        LogCapture log(LOG_DATA);
        EXPECT_FALSE(analyser->analyse(0, *buffer)) << c.size;
        EXPECT_EQ(scan.cur, 7);
        EXPECT_TRUE(clip->samples.empty());
        EXPECT_TRUE(log.contains(c.error)) << c.size;
        EXPECT_TRUE(log.contains("[DATA] AIC   at           0  size="));  // printed before the test
    }
    // The whole file is one frame: it fits.
    open(icodFrame(2000, 1440, 1080, 3));
    EXPECT_TRUE(analyser->analyse(0, *buffer));
}

// The audio between two frames comes whole, in sample frames of the track: cameras write
// chunks of varying size, which whole reference chunks would cut.
TEST_F(IcodAnalyserTest, AudioBeforeAFrameInWholeSampleFrames) {
    const struct {
        int32_t channels;
        int32_t bits;
        uint32_t gap;
        int32_t chunk;
        int32_t taken;  // -1: no audio sample
    } cases[] = {{2, 16, 10500, 4000, 10500}, {2, 16, 10502, 4000, 10500}, {2, 24, 10500, 4000, 10500},
                 {2, 24, 10501, 4000, 10500}, {1, 16, 3999, 4000, 3998}, {2, 16, 32, 4000, 32},
                 {2, 16, 31, 4000, -1},       {2, 16, 10500, 0, -1}};
    for (const auto& c : cases) {
        clip->samples.clear();
        clip->audio.channels = c.channels;
        clip->audio.sampleBits = c.bits;
        analyser->audioChunkSize = c.chunk;
        Bytes file = icodFrame(300, 1440, 1080, 4);
        file.resize(file.size() + c.gap, 0x33);
        const uint64_t at = file.size();
        const Bytes frame = icodFrame(300, 1440, 1080, 5);
        file.insert(file.end(), frame.begin(), frame.end());
        open(file);
        scan = ScanInfo();
        ASSERT_TRUE(analyser->analyse(0, *buffer));
        ASSERT_TRUE(analyser->analyse(at, *buffer));
        if (c.taken < 0) {
            EXPECT_TRUE(samplesOf(*clip, 0).empty()) << c.gap << " " << c.chunk;
            continue;
        }
        EXPECT_EQ(samplesOf(*clip, 0), (Placed{{300, c.taken}})) << c.channels << "x" << c.bits << " gap " << c.gap;
        EXPECT_EQ(clip->samples[1].extra, -1);
        EXPECT_EQ(scan.marks[1], at - 1);
    }
}

TEST_F(IcodAnalyserTest, NoAudioWhenThePcmAnalyserTakesIt) {
    Bytes file = icodFrame(300, 1440, 1080, 4);
    file.resize(file.size() + 8000, 0x33);
    const uint64_t at = file.size();
    const Bytes frame = icodFrame(300, 1440, 1080, 5);
    file.insert(file.end(), frame.begin(), frame.end());
    open(file);
    scan.pcm = true;
    ASSERT_TRUE(analyser->analyse(0, *buffer));
    ASSERT_TRUE(analyser->analyse(at, *buffer));
    EXPECT_TRUE(samplesOf(*clip, 0).empty());
    EXPECT_EQ(samplesOf(*clip, 1).size(), 2u);
}

// The audio chunk before the clip's first frame starts at the media data; the one after its
// last frame runs to the media data's end (within two reference chunks), in whole sample frames.
TEST_F(IcodAnalyserTest, AudioAtTheEdgesOfTheClip) {
    Bytes file(40, 0);
    file.resize(40 + 6000, 0x21);
    const Bytes frame = icodFrame(700, 1440, 1080, 6);
    file.insert(file.end(), frame.begin(), frame.end());
    file.resize(file.size() + 5001, 0x21);
    open(file);
    scan.mediaStart = 40;
    scan.mediaEnd = file.size();
    scanWithAll({analyser.get()}, *buffer, scan);
    // After the frame, the whole sample frames of the 5,001 bytes left.
    EXPECT_EQ(samplesOf(*clip, 0), (Placed{{40, 6000}, {6740, 5000}}));
    EXPECT_EQ(samplesOf(*clip, 1), (Placed{{6040, 700}}));
    EXPECT_EQ(clip->samples[1].kind, 1);  // in file order
}

// Random bytes with frame headers sown in at random, some with sizes running far beyond the
// file: every sample lies inside the file and the scan ends.
TEST_F(IcodAnalyserTest, GarbageNeverBreaksTheScan) {
    garbage::Source random(13);
    Bytes file = random.bytes(200000);
    for (size_t at = 0; at + 12 < file.size(); at += 10 + random.below(3000)) {
        const uint32_t size = random.below(3) == 0 ? static_cast<uint32_t>(random.engine()()) : random.below(20000);
        const Bytes header = rectest::icodHeader(size, 1440, 1080);
        std::copy(header.begin(), header.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    }
    open(file);
    scanWithAll({analyser.get()}, *buffer, scan);
    EXPECT_FALSE(samplesOf(*clip, 1).empty());
    for (const auto& s : clip->samples) EXPECT_LE(s.offset + static_cast<uint64_t>(s.size), file.size());
}

}  // namespace
