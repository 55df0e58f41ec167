#include "engine/analysers/jpeg_analyser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "media_fixture.h"
#include "recording_builder.h"
#include "scan_walk.h"
#include "tests/engine/log/log_capture.h"

namespace {

using rectest::Bytes;

// A JPEG image of `size` bytes: start of image, an APP0 segment, entropy-coded bytes in
// which every FF is stuffed with 00, end of image.
Bytes jpegFrame(size_t size, uint32_t seed) {
    Bytes frame = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00,
                   0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    std::mt19937 rng(seed);
    while (frame.size() + 2 < size) {
        const uint8_t b = static_cast<uint8_t>(rng());
        frame.push_back(b);
        if (b == 0xFF) frame.push_back(0x00);
    }
    frame.resize(size - 2);
    if (frame.back() == 0xFF) frame.back() = 0x12;
    frame.push_back(0xFF);
    frame.push_back(0xD9);
    return frame;
}

void append(Bytes& file, const Bytes& part) { file.insert(file.end(), part.begin(), part.end()); }

class JpegAnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->audio.codec = "twos";
        // A reference whose audio chunks hold 4,000 bytes each.
        reference = std::make_unique<ReferenceProfile>("", false);
        reference->audioChunksSizeAll = 4000;
        clip->reference = reference.get();
        analyser = std::make_unique<JPEGAnalyser>(clip.get(), &scan);
    }

    void scanFile(const Bytes& file) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(file, std::string("jpeg_") + info->name() + ".bin"),
                                              ScanBuffer::kScanWindow);
        scanWithAll({analyser.get()}, *buffer, scan);
    }

    std::vector<std::pair<uint64_t, int32_t>> samplesOf(int32_t kind) const {
        std::vector<std::pair<uint64_t, int32_t>> out;
        for (const auto& s : clip->samples)
            if (s.kind == kind) out.emplace_back(s.offset, s.size);
        return out;
    }

    std::unique_ptr<ReferenceProfile> reference;
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<JPEGAnalyser> analyser;
};

TEST_F(JpegAnalyserTest, ProbeSeesAStartOfImageAndTheEndOfAnOpenOne) {
    const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xE0};
    const uint8_t startAlone[] = {0xFF, 0xD8, 0x00, 0xE0};
    const uint8_t end[] = {0xFF, 0xD9, 0x00, 0x00};
    EXPECT_TRUE(analyser->probe(0, start, 4));
    EXPECT_FALSE(analyser->probe(0, start, 2));
    EXPECT_FALSE(analyser->probe(0, startAlone, 4));
    EXPECT_FALSE(analyser->probe(0, end, 4));  // no frame open
    scan.marks[2] = 10;
    EXPECT_TRUE(analyser->probe(0, end, 2));
    EXPECT_FALSE(analyser->probe(0, end, 1));
    clip->video.videoClass = "avc1";
    EXPECT_FALSE(analyser->enabled());
    EXPECT_FALSE(analyser->probe(0, start, 4));
    clip->video.videoClass = "jpeg";
    EXPECT_TRUE(analyser->enabled());
    EXPECT_EQ(analyser->name(), "JPEGAnalyser");
}

TEST_F(JpegAnalyserTest, AFrameRunsFromItsStartToItsEndMarker) {
    Bytes file(1000, 0x11);
    append(file, jpegFrame(50002, 1));  // its end marker at 51,000
    file.resize(file.size() + 100, 0x11);
    clip->audio.codec.clear();
    LogCapture log(LOG_DATA);
    scanFile(file);
    EXPECT_EQ(samplesOf(1), (std::vector<std::pair<uint64_t, int32_t>>{{1000, 50002}}));
    EXPECT_TRUE(log.contains("[DATA] jpeg  at        1000  size=     50002"));
    EXPECT_EQ(clip->samples.front().extra, 0);
    EXPECT_EQ(scan.marks[0], 51002u);
    EXPECT_EQ(scan.marks[2], 0u);
    EXPECT_EQ(scan.marks[3], 51001u);
    EXPECT_EQ(clip->video.videoClass, "jpeg");
    EXPECT_EQ(clip->audio.codec, "twos");
    EXPECT_EQ(clip->video.width, 1280);
    EXPECT_EQ(clip->video.height, 720);
}

TEST_F(JpegAnalyserTest, AStartInsideAnOpenFrameRestartsIt) {
    Bytes file(100, 0x11);
    Bytes outer = jpegFrame(200, 2);
    outer.resize(outer.size() - 2);  // no end of its own
    append(file, outer);
    append(file, jpegFrame(700, 3));
    file.resize(file.size() + 50, 0x11);
    scanFile(file);
    EXPECT_EQ(samplesOf(1), (std::vector<std::pair<uint64_t, int32_t>>{{298, 700}}));
}

TEST_F(JpegAnalyserTest, AnEndWithoutAnOpenFrameIsIgnored) {
    Bytes file(100, 0x11);
    file.push_back(0xFF);
    file.push_back(0xD9);
    file.resize(300, 0x11);
    scanFile(file);
    EXPECT_TRUE(clip->samples.empty());
}

// The audio between two frames comes whole, in sample frames of the track: cameras write
// chunks of varying size, which whole reference chunks would cut.
TEST_F(JpegAnalyserTest, AudioBetweenFramesInWholeSampleFrames) {
    const struct {
        int32_t channels;
        int32_t bits;
        size_t gap;
        int32_t chunk;
        int32_t taken;  // -1: no audio sample
    } cases[] = {{2, 16, 8999, 4000, 8996}, {2, 16, 9000, 4000, 9000}, {1, 16, 3001, 4000, 3000},
                 {2, 24, 9000, 4000, 9000}, {2, 16, 31, 4000, -1},     {2, 16, 9000, 0, -1}};
    for (const auto& c : cases) {
        clip->samples.clear();
        clip->audio.channels = c.channels;
        clip->audio.sampleBits = c.bits;
        reference->audioChunksSizeAll = c.chunk;
        analyser = std::make_unique<JPEGAnalyser>(clip.get(), &scan);
        scan = ScanInfo();
        Bytes file(10, 0x11);
        append(file, jpegFrame(600, 4));
        file.resize(file.size() + c.gap, 0x44);
        append(file, jpegFrame(800, 5));
        scanFile(file);
        EXPECT_EQ(samplesOf(1).size(), 2u);
        const auto audio = samplesOf(0);
        if (c.taken < 0) {
            EXPECT_TRUE(audio.empty()) << c.gap;
            continue;
        }
        EXPECT_EQ(audio, (std::vector<std::pair<uint64_t, int32_t>>{{610, c.taken}}))
            << c.channels << "x" << c.bits << " gap " << c.gap;
        EXPECT_EQ(clip->samples[1].kind, 0);  // between the frames, in file order
    }
}

// Quiet audio holds FF D8 FF now and then: such a false start of image, which no end marker
// closes before the real one, takes none of the audio twice.
TEST_F(JpegAnalyserTest, AStartMarkerInTheAudioTakesNoAudioTwice) {
    Bytes file(10, 0x11);
    append(file, jpegFrame(600, 6));
    Bytes audio(6000, 0x44);
    audio[1000] = 0xFF;
    audio[1001] = 0xD8;
    audio[1002] = 0xFF;
    append(file, audio);
    append(file, jpegFrame(800, 7));
    scanFile(file);
    EXPECT_EQ(samplesOf(0), (std::vector<std::pair<uint64_t, int32_t>>{{610, 6000}}));
    EXPECT_EQ(samplesOf(1), (std::vector<std::pair<uint64_t, int32_t>>{{10, 600}, {6610, 800}}));
}

// The audio chunk before the clip's first frame starts at the media data; after the last
// frame at most one reference chunk follows; a frame still open at the end is not written,
// and the audio before it is.
TEST_F(JpegAnalyserTest, AudioAtTheEdgesOfTheClip) {
    for (bool endsOpen : {false, true}) {
        clip->samples.clear();
        scan = ScanInfo();
        Bytes file(40, 0);
        file.resize(40 + 3000, 0x21);
        append(file, jpegFrame(900, 8));
        file.resize(file.size() + 4801, 0x21);
        if (endsOpen) {
            Bytes open = jpegFrame(500, 9);
            open.resize(400);
            if (open.back() == 0xFF) open.back() = 0x12;
            append(file, open);
        }
        scan.mediaStart = 40;
        scan.mediaEnd = file.size();
        scanFile(file);
        EXPECT_EQ(samplesOf(1), (std::vector<std::pair<uint64_t, int32_t>>{{3040, 900}}));
        const auto after = endsOpen ? std::pair<uint64_t, int32_t>{3940, 4800} : std::pair<uint64_t, int32_t>{3940, 4000};
        EXPECT_EQ(samplesOf(0), (std::vector<std::pair<uint64_t, int32_t>>{{40, 3000}, after})) << endsOpen;
    }
}

// Random bytes with start and end markers sown in: every sample lies inside the file.
TEST_F(JpegAnalyserTest, GarbageNeverBreaksTheScan) {
    std::mt19937 rng(21);
    Bytes file(200000);
    for (auto& b : file) b = static_cast<uint8_t>(rng());
    for (size_t at = 0; at + 3 < file.size(); at += 5 + rng() % 2000) {
        file[at] = 0xFF;
        file[at + 1] = rng() % 2 ? 0xD8 : 0xD9;
        file[at + 2] = 0xFF;
    }
    scan.mediaStart = 16;
    scanFile(file);
    EXPECT_FALSE(samplesOf(1).empty());
    for (const auto& s : clip->samples) EXPECT_LE(s.offset + static_cast<uint64_t>(s.size), file.size());
}

}  // namespace
