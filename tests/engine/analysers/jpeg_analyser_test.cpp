#include "engine/analysers/jpeg_analyser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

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

void append(Bytes& file, const Bytes& part) { file.insert(file.end(), part.begin(), part.end()); }

// One marker segment: FF, the marker, the length, the payload.
Bytes segment(uint8_t marker, size_t payload) {
    const size_t length = payload + 2;
    Bytes out = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    out.resize(out.size() + payload, 0x01);
    return out;
}

// The start of an image and its marker segments up to its first scan.
Bytes jpegHeader() {
    Bytes header = {0xFF, 0xD8};
    append(header, segment(0xE0, 14));  // JFIF
    append(header, segment(0xDB, 65));  // quantisation table
    append(header, segment(0xC0, 15));  // frame header
    append(header, segment(0xC4, 29));  // Huffman table
    append(header, segment(0xDA, 10));  // scan
    return header;
}

// A JPEG image of `size` bytes: its header, entropy-coded bytes in which every FF is
// stuffed with 00, the end of image.
Bytes jpegFrame(size_t size, uint32_t seed, const Bytes& header = jpegHeader()) {
    Bytes frame = header;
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

class JpegAnalyserTest : public IntraFrameFixture<JPEGAnalyser> {
protected:
    JpegAnalyserTest() : IntraFrameFixture("twos") {}

    void scanFile(const Bytes& file) {
        open(file);
        scanWithAll({analyser.get()}, *buffer, scan);
    }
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
    EXPECT_EQ(samplesOf(*clip, 1), (Placed{{1000, 50002}}));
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

// A start of image opens a frame only when its marker segments lead to a scan past a
// frame header; fill bytes may stand before a marker.
TEST_F(JpegAnalyserTest, OnlyAStartWhoseSegmentsLeadToAScanOpensAFrame) {
    Bytes noFrameHeader = {0xFF, 0xD8};
    append(noFrameHeader, segment(0xDB, 65));
    append(noFrameHeader, segment(0xDA, 10));
    Bytes withFill = {0xFF, 0xD8, 0xFF};
    append(withFill, segment(0xC0, 15));
    withFill.insert(withFill.end(), {0xFF, 0xFF});
    append(withFill, segment(0xDA, 10));
    Bytes restartFirst = {0xFF, 0xD8, 0xFF, 0xD0};
    append(restartFirst, segment(0xC0, 15));
    append(restartFirst, segment(0xDA, 10));
    Bytes shortLength = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01};
    append(shortLength, segment(0xDA, 10));
    Bytes audioLike = {0xFF, 0xD8, 0xFF, 0xF3, 0x12, 0x40};
    audioLike.resize(400, 0x11);
    const struct {
        const char* what;
        Bytes header;
        bool opens;
    } cases[] = {{"segments to a scan", jpegHeader(), true},
                 {"fill bytes", withFill, true},
                 {"no frame header", noFrameHeader, false},
                 {"restart marker", restartFirst, false},
                 {"length below 2", shortLength, false},
                 {"audio bytes", audioLike, false}};
    for (const auto& c : cases) {
        clip->samples.clear();
        scan = ScanInfo();
        Bytes file(50, 0x11);
        append(file, jpegFrame(c.header.size() + 300, 10, c.header));
        scanFile(file);
        EXPECT_EQ(samplesOf(*clip, 1).size(), c.opens ? 1u : 0u) << c.what;
    }
}

TEST_F(JpegAnalyserTest, AStartInsideAnOpenFrameRestartsIt) {
    Bytes file(100, 0x11);
    Bytes outer = jpegFrame(200, 2);
    outer.resize(outer.size() - 2);  // no end of its own
    append(file, outer);
    append(file, jpegFrame(700, 3));
    file.resize(file.size() + 50, 0x11);
    scanFile(file);
    EXPECT_EQ(samplesOf(*clip, 1), (Placed{{298, 700}}));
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
        EXPECT_EQ(samplesOf(*clip, 1).size(), 2u);
        const auto audio = samplesOf(*clip, 0);
        if (c.taken < 0) {
            EXPECT_TRUE(audio.empty()) << c.gap;
            continue;
        }
        EXPECT_EQ(audio, (Placed{{610, c.taken}}))
            << c.channels << "x" << c.bits << " gap " << c.gap;
        EXPECT_EQ(clip->samples[1].kind, 0);  // between the frames, in file order
    }
}

// Quiet audio holds FF D8 FF and FF D9 now and then: such a false image is no frame, and
// the audio around it comes whole.
TEST_F(JpegAnalyserTest, AStartMarkerInTheAudioTakesNoAudioTwice) {
    Bytes file(10, 0x11);
    append(file, jpegFrame(600, 6));
    Bytes audio(6000, 0x44);
    const Bytes falseStart = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x00, 0x00, 0xFF, 0xD9};
    std::copy(falseStart.begin(), falseStart.end(), audio.begin() + 1000);
    append(file, audio);
    append(file, jpegFrame(800, 7));
    scanFile(file);
    EXPECT_EQ(samplesOf(*clip, 0), (Placed{{610, 6000}}));
    EXPECT_EQ(samplesOf(*clip, 1), (Placed{{10, 600}, {6610, 800}}));
}

// The audio chunk before the clip's first frame starts at the media data; after the last
// frame the sound runs to the media data's end (within two reference chunks); a frame still
// open at the end is not written, and the audio before it is.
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
        EXPECT_EQ(samplesOf(*clip, 1), (Placed{{3040, 900}}));
        EXPECT_EQ(samplesOf(*clip, 0), (Placed{{40, 3000}, {3940, 4800}})) << endsOpen;
    }
}

// Random bytes with image headers, start and end markers sown in: every sample lies inside
// the file.
TEST_F(JpegAnalyserTest, GarbageNeverBreaksTheScan) {
    garbage::Source random(21);
    Bytes file = random.bytes(200000);
    const Bytes header = jpegHeader();
    for (size_t at = 0; at + header.size() < file.size(); at += 5 + random.below(2000)) {
        if (random.below(4) == 0) {
            std::copy(header.begin(), header.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        file[at] = 0xFF;
        file[at + 1] = random.below(2) ? 0xD8 : 0xD9;
        file[at + 2] = 0xFF;
    }
    scan.mediaStart = 16;
    scanFile(file);
    EXPECT_FALSE(samplesOf(*clip, 1).empty());
    for (const auto& s : clip->samples) EXPECT_LE(s.offset + static_cast<uint64_t>(s.size), file.size());
}

}  // namespace
