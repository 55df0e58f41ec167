#include "engine/analysers/mdat_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/clip_builder.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "media_fixture.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/clip_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A damaged file of pattern bytes with an "mdat" header of 8 bytes at `mdatAt`, whose size
// field covers `mdatSize` bytes.
Bytes fileWithMdat(size_t size, size_t mdatAt, uint32_t mdatSize) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    bytes[mdatAt] = static_cast<uint8_t>(mdatSize >> 24);
    bytes[mdatAt + 1] = static_cast<uint8_t>(mdatSize >> 16);
    bytes[mdatAt + 2] = static_cast<uint8_t>(mdatSize >> 8);
    bytes[mdatAt + 3] = static_cast<uint8_t>(mdatSize);
    std::memcpy(bytes.data() + mdatAt + 4, "mdat", 4);
    return bytes;
}

class MdatAnalyserTest : public ::testing::Test {
protected:
    static constexpr size_t kFileSize = 100000;
    static constexpr size_t kSecondMdat = 60000;  // its type field at 60004

    void SetUp() override {
        damaged = writeScratchFile(fileWithMdat(kFileSize, kSecondMdat, 30000),
                                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                       ".bin");
        clip = cliptest::h264AacBuilder(damaged);
        clip->set_output_path(folder.path("X.mp4"));
        buffer = std::make_unique<ScanBuffer>(damaged, ScanBuffer::kScanWindow);
        scan.nxt = true;
        analyser = std::make_unique<MDATAnalyser>(clip.get(), &scan);
        ASSERT_TRUE(analyser->enabled());
    }

    // `n` video samples of 100 bytes each.
    void addSamples(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            clip->add_video_samples(*buffer, 1000 + 100 * clip->samples.size(), 100, 0);
        }
    }

    void hits(int n, uint64_t at = 500) {
        for (int i = 0; i < n; ++i) EXPECT_FALSE(analyser->analyse(at + static_cast<uint64_t>(i), *buffer));
    }

    cliptest::TempFolder folder;
    std::string damaged;
    std::unique_ptr<ClipBuilder> clip;
    std::unique_ptr<ScanBuffer> buffer;
    ScanInfo scan;
    std::unique_ptr<MDATAnalyser> analyser;
};

TEST_F(MdatAnalyserTest, ProbeKnowsTheSixAtomNames) {
    const struct {
        const char* bytes;
        bool hit;
    } cases[] = {{"mdat", true},  {"ftyp", true},  {"ctts", true},  {"stsc", true}, {"stco", true},
                 {"stsz", true},  {"moov", false}, {"stts", false}, {"stss", false}, {"MDAT", false},
                 {"co64", false}, {"free", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(analyser->probe(0, reinterpret_cast<const uint8_t*>(c.bytes), 4), c.hit) << c.bytes;
    }
    EXPECT_FALSE(analyser->probe(0, reinterpret_cast<const uint8_t*>("mdat"), 3));
    EXPECT_EQ(analyser->name(), "MDATAnalyser");
}

// The quiet span ends exactly where probe would first say yes, whatever the bytes: names,
// their first characters alone, a name cut by the end of the bytes, or none within the
// look-ahead; over first characters everywhere, and over bytes that hold few of them (where
// the span skips eight at a time) with names at every alignment. Asked again inside the
// stretch it found (2003 after 2002), it still ends there.
TEST_F(MdatAnalyserTest, TheQuietSpanEndsWhereProbeFirstSaysYes) {
    Bytes scattered(3 * MDATAnalyser::kQuietLookAhead);
    uint32_t state = 12345;
    for (uint8_t& b : scattered) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    for (Bytes bytes : {Bytes(3 * MDATAnalyser::kQuietLookAhead, 's'), scattered}) {
        std::memcpy(bytes.data() + 100, "stcx", 4);
        std::memcpy(bytes.data() + 900, "ctts", 4);
        std::memcpy(bytes.data() + 2001, "mdat", 4);
        std::memcpy(bytes.data() + 2107, "ftyp", 4);
        std::memcpy(bytes.data() + bytes.size() - 3, "stc", 3);
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        for (size_t from : {size_t{0}, size_t{901}, size_t{2002}, size_t{2003}, size_t{2 * MDATAnalyser::kQuietLookAhead},
                            bytes.size() - 10}) {
            // Each question to an analyser of its own (other bytes at the same offsets are
            // another file), but 2003: asked right after 2002, inside the stretch found there.
            if (from != 2003) analyser = std::make_unique<MDATAnalyser>(clip.get(), &scan);
            size_t expected = 0;
            const size_t limit = bytes.size() - from;
            while (expected < std::min(limit, MDATAnalyser::kQuietLookAhead) &&
                   !analyser->probe(from + expected, bytes.data() + from + expected,
                                    size - static_cast<uint32_t>(from + expected))) {
                ++expected;
            }
            EXPECT_EQ(analyser->quietSpan(from, bytes.data() + from, size - static_cast<uint32_t>(from), limit), expected)
                << from;
        }
        EXPECT_EQ(analyser->quietSpan(0, bytes.data(), size, 50), 50u);
    }
}

TEST_F(MdatAnalyserTest, SixthHitWithoutANewSampleWritesTheClip) {
    LogCapture log(LOG_DATA);
    addSamples(40);
    hits(5, 500);  // the first sees the new count and restarts it
    EXPECT_EQ(clip->samples.size(), 40u);
    EXPECT_FALSE(cliptest::exists(folder.path("X.mp4")));
    hits(1, 777);
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(clip->outputPath, folder.path("X_1.mp4"));
    cliptest::WrittenFile written(folder.path("X.mp4"));
    EXPECT_EQ(written.videoSamples(), 40u);
    EXPECT_EQ(log.startingWith("[DATA] nfd at ").size(), 1u);
    EXPECT_TRUE(log.contains("[DATA] nfd at         777 samples          40"));
    EXPECT_EQ(log.startingWith("[DATA] nfd reset ").size(), 1u);
    EXPECT_TRUE(log.contains("[DATA] nfd reset           0"));
    EXPECT_TRUE(log.contains("[DATA] next clip: " + folder.path("X_1.mp4")));
    EXPECT_EQ(log.startingWith("[MESAGE] finished").size(), 1u);
}

TEST_F(MdatAnalyserTest, TwentyNineSamplesNeverSplit) {
    addSamples(29);
    hits(20);
    EXPECT_EQ(clip->samples.size(), 29u);
    addSamples(1);
    hits(5);  // the first of them restarts the count
    EXPECT_EQ(clip->samples.size(), 30u);
    hits(1);
    EXPECT_TRUE(clip->samples.empty());
}

TEST_F(MdatAnalyserTest, ASampleBetweenHitsRestartsTheCount) {
    addSamples(40);
    hits(4);
    addSamples(1);
    hits(5);
    EXPECT_EQ(clip->samples.size(), 41u);
    hits(1);
    EXPECT_TRUE(clip->samples.empty());
}

TEST_F(MdatAnalyserTest, WithoutNxtTheCountIsOnlyReported) {
    LogCapture log(LOG_DATA);
    scan.nxt = false;
    EXPECT_FALSE(analyser->enabled());
    addSamples(40);
    hits(6);
    EXPECT_EQ(clip->samples.size(), 40u);
    EXPECT_EQ(log.startingWith("[DATA] nfd at ").size(), 1u);
    EXPECT_EQ(log.startingWith("[DATA] nfd reset ").size(), 0u);
}

// What the analysers still hold for the clip, its edge audio, is added before it is written.
TEST_F(MdatAnalyserTest, TheClipEndsBeforeItIsWritten) {
    size_t heldAtCall = 0;
    analyser->beforeSplit = [&](ScanBuffer& b) {
        heldAtCall = clip->samples.size();
        clip->addAudioSample(b, 9000, 500, -1);
    };
    addSamples(40);
    hits(6);
    EXPECT_EQ(heldAtCall, 40u);
    cliptest::WrittenFile written(folder.path("X.mp4"));
    EXPECT_EQ(written.videoSamples(), 40u);
    EXPECT_EQ(written.audioSamples(), 1u);
}

// After a split the next recording's media data is that of its own mdat header.
TEST_F(MdatAnalyserTest, TheNextRecordingsMediaDataComesFromItsMdatHeader) {
    LogCapture log(LOG_DEBUG);
    scan.mediaStart = 36;
    scan.mediaEnd = 50000;
    for (uint64_t& mark : scan.marks) mark = 1234;
    addSamples(40);
    hits(6);
    EXPECT_TRUE(log.contains("[DEBUG] ScanInfo::reset"));
    for (uint64_t mark : scan.marks) EXPECT_EQ(mark, 0u);
    EXPECT_EQ(scan.mediaStart, 0u);
    EXPECT_EQ(scan.mediaEnd, 0u);
    // Another atom name is no media data.
    EXPECT_FALSE(analyser->analyse(kSecondMdat - 100, *buffer));
    EXPECT_EQ(scan.mediaStart, 0u);
    EXPECT_FALSE(analyser->analyse(kSecondMdat + 4, *buffer));
    EXPECT_EQ(scan.mediaStart, kSecondMdat + 8);
    EXPECT_EQ(scan.mediaEnd, kSecondMdat + 30000);
}

TEST_F(MdatAnalyserTest, AnMdatAfterTheNewClipsFirstSampleIsNotItsMediaData) {
    addSamples(40);
    hits(6);
    addSamples(1);
    EXPECT_FALSE(analyser->analyse(kSecondMdat + 4, *buffer));
    EXPECT_EQ(scan.mediaStart, 0u);
}

// Before any split the driver's media data stands, whatever mdat the scan meets.
TEST_F(MdatAnalyserTest, TheFirstRecordingKeepsTheDriversMediaData) {
    scan.mediaStart = 36;
    scan.mediaEnd = 50000;
    EXPECT_FALSE(analyser->analyse(kSecondMdat + 4, *buffer));
    EXPECT_EQ(scan.mediaStart, 36u);
    EXPECT_EQ(scan.mediaEnd, 50000u);
}

}  // namespace
