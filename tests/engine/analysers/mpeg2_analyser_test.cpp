#include "engine/analysers/mpeg2_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "engine/analysers/mpeg2_pictures.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "analyser_harness.h"
#include "media_fixture.h"
#include "tests/engine/log/log_capture.h"
#include "tests/support/garbage.h"
#include "tests/engine/mpeg2/mpeg2_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mpeg2test::Stream;

constexpr int32_t kFrameBytes = 6;  // 24-bit stereo
constexpr int32_t kDelta = 512;

// PCM bytes without a zero byte, so without start codes, unless the test plants some.
Bytes pcmChunk(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes chunk(size);
    for (auto& b : chunk) b = static_cast<uint8_t>(1 + rng() % 255);
    return chunk;
}

// A camera's media data: an 8-byte mdat header, then packets of a stream and audio chunks.
struct CameraFile {
    Bytes bytes{0, 0, 0, 0, 'm', 'd', 'a', 't'};
    Placed video;  // as a repair should find them
    Placed audio;

    void packet(const Stream& s, size_t i) {
        const auto& p = s.packets[i];
        video.emplace_back(bytes.size(), static_cast<int32_t>(p.size));
        bytes.insert(bytes.end(), s.bytes.begin() + static_cast<std::ptrdiff_t>(p.pos),
                     s.bytes.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
    }
    void packets(const Stream& s, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) packet(s, i);
    }
    void chunk(const Bytes& pcm) {
        audio.emplace_back(bytes.size(), static_cast<int32_t>(pcm.size()));
        raw(pcm);
    }
    void raw(const Bytes& other) { bytes.insert(bytes.end(), other.begin(), other.end()); }
};

class Mpeg2AnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        stream = mpeg2test::loadStream("progressive.m2v");
        reference = std::make_unique<ReferenceProfile>(analyserDataPath("no such reference.mov"), false);
        reference->audioChunksSizeAll = 6000;
        reference->videoSampleSizeMax = 4000;
        reference->videoSampleSizeMin = 1000;
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->reference = reference.get();
        clip->video.width = 176;
        clip->video.height = 144;
        clip->video.sampleDelta = kDelta;
        clip->audio.codec = "in24";
        clip->audio.channels = 2;
        clip->audio.sampleBits = 24;
        clip->audio.sampleRate = 48000;
    }

    // The scan loop's walk with this analyser, then the end of the clip.
    void scanAll(const Bytes& file, bool withMediaData = true) {
        buffer = openScratch(file, "damaged.mov");
        analyser = std::make_unique<MPEG2Analyser>(clip.get(), &scan);
        if (withMediaData) {
            scan.mediaStart = 8;
            scan.mediaEnd = file.size();
        }
        scanWithAll({analyser.get()}, *buffer, scan);
    }

    Placed found(int32_t kind) const { return samplesOf(*clip, kind); }

    Stream stream;
    std::unique_ptr<ReferenceProfile> reference;
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<MPEG2Analyser> analyser;
};

TEST_F(Mpeg2AnalyserTest, ProbeAndClass) {
    MPEG2Analyser probeOnly(clip.get(), &scan);
    EXPECT_EQ(probeOnly.name(), "MPEG2Analyser");
    EXPECT_EQ(probeOnly.audioChunkSize, 6000);
    const uint8_t code[] = {0, 0, 1, 0xB3};
    const uint8_t other[] = {0, 0, 2, 0xB3};
    EXPECT_TRUE(probeOnly.probe(0, code, sizeof code));
    EXPECT_FALSE(probeOnly.probe(0, other, sizeof other));
    EXPECT_FALSE(probeOnly.probe(0, code, 2));
    clip->video.videoClass = "MPG2";
    EXPECT_TRUE(probeOnly.enabled());
    EXPECT_TRUE(probeOnly.probe(0, code, sizeof code));
    clip->video.videoClass = "avc1";
    EXPECT_FALSE(probeOnly.enabled());
    EXPECT_FALSE(probeOnly.probe(0, code, sizeof code));
}

TEST_F(Mpeg2AnalyserTest, FirstMatchingSequenceHeaderOnlyOpensAGroup) {
    LogCapture log(LOG_DATA);
    CameraFile f;
    f.packets(stream, 0, 2);
    buffer = openScratch(f.bytes, "damaged.mov");
    MPEG2Analyser first(clip.get(), &scan);
    EXPECT_FALSE(first.analyse(8, *buffer));
    EXPECT_EQ(scan.marks[2], 8u);
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_FALSE(log.contains("[DATA] XDCAM at"));
    EXPECT_EQ(first.lastStartCode, 0xB3u);
}

TEST_F(Mpeg2AnalyserTest, SequenceHeadersOfAnotherSizeArePassedOver) {
    CameraFile f;
    f.packets(stream, 0, stream.packets.size());
    for (const auto& [width, height] : {std::pair{177, 144}, std::pair{176, 143}, std::pair{0, 0}}) {
        clip->samples.clear();
        scan = ScanInfo();
        clip->video.width = width;
        clip->video.height = height;
        scanAll(f.bytes);
        EXPECT_TRUE(clip->samples.empty()) << width << "x" << height;
        EXPECT_EQ(scan.marks[2], 0u);
    }
}

// Audio chunks between packets, as a camera interleaves them: before a group's first
// picture, inside a group before a B-picture, and after the last picture.
TEST_F(Mpeg2AnalyserTest, CameraFileComesBackPictureByPictureWithItsAudio) {
    LogCapture log(LOG_DATA);
    CameraFile f;
    f.chunk(pcmChunk(6000, 1));  // the recording begins with audio
    f.packets(stream, 0, 2);
    f.chunk(pcmChunk(5994, 2));
    f.packets(stream, 2, 6);
    f.chunk(pcmChunk(6006, 3));
    f.packets(stream, 6, stream.packets.size());
    f.chunk(pcmChunk(6000, 4));  // and ends with audio
    scanAll(f.bytes);
    EXPECT_EQ(found(1), f.video) << "video";
    EXPECT_EQ(found(0), f.audio) << "audio";
    EXPECT_EQ(clip->video.videoClass, "MPG2");
    EXPECT_TRUE(log.contains("[DATA] XDCAM at "));
    EXPECT_TRUE(log.contains("[DATA] MPEG2 at "));
}

TEST_F(Mpeg2AnalyserTest, PicturesShowInTheirTemporalOrder) {
    CameraFile f;
    f.packets(stream, 0, stream.packets.size());
    scanAll(f.bytes);
    // Display times (decoding time + composition offset) are distinct and follow the
    // temporal references group by group; the first picture shows at once.
    std::vector<int64_t> shown;
    int32_t index = 0;
    for (const auto& s : clip->samples) shown.push_back(int64_t{index++} * kDelta + s.extra);
    ASSERT_EQ(shown.size(), stream.packets.size());
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(std::set<int64_t>(shown.begin(), shown.end()).size(), shown.size());
    for (int64_t t : shown) EXPECT_EQ(t % kDelta, 0);
    EXPECT_EQ(*std::max_element(shown.begin(), shown.end()), int64_t{kDelta} * (static_cast<int64_t>(shown.size()) - 1));
}

TEST_F(Mpeg2AnalyserTest, ZerosAfterAPicture) {
    struct Case {
        const char* what;
        size_t after;       // packets before the gap: 4 ends the first group
        size_t zeros;       // after the picture
        size_t sound;       // non-zero audio after them
        size_t audioZeros;  // how many of the zeros are sound
    };
    const Case cases[] = {
        {"a silent first sample frame", 4, 6, 5994, 6},
        {"a first sample frame that begins with zeros", 4, 4, 5996, 4},
        {"a picture's stuffing", 4, 2000, 6000, 0},
        {"stuffing not of whole frames", 4, 2003, 6000, 0},
        {"a muted chunk", 4, 6000, 0, 6000},
        // Zeros up to the next start code are stuffing whatever their length.
        {"stuffing before the next picture", 2, 6000, 0, 0},
    };
    for (const Case& c : cases) {
        clip->samples.clear();
        scan = ScanInfo();
        CameraFile f;
        f.packets(stream, 0, c.after);
        Bytes gap(c.zeros, 0);
        const Bytes sound = pcmChunk(c.sound, 9);
        gap.insert(gap.end(), sound.begin(), sound.end());
        const uint64_t gapAt = f.bytes.size();
        f.video.back().second += static_cast<int32_t>(c.zeros - c.audioZeros);
        f.raw(gap);
        if (c.sound + c.audioZeros > 0) {
            f.audio.emplace_back(gapAt + c.zeros - c.audioZeros, static_cast<int32_t>(c.sound + c.audioZeros));
        }
        f.packets(stream, c.after, stream.packets.size());
        scanAll(f.bytes);
        EXPECT_EQ(found(1), f.video) << c.what;
        EXPECT_EQ(found(0), f.audio) << c.what;
    }
}

// Behind the last picture's stuffing the sound runs in whole sample frames to the end of the
// media data: zero bytes it opens with are its own, not the picture's.
TEST_F(Mpeg2AnalyserTest, TheSoundAfterTheLastPicturesStuffingIsWholeSampleFrames) {
    struct Case {
        const char* what;
        size_t audioZeros;  // zero bytes the sound opens with, after 2000 of stuffing
    };
    // (A whole silent frame there cannot be told from stuffing.)
    const Case cases[] = {{"sound that opens with a non-zero byte", 0},
                          {"sound that opens with half a sample frame of zeros", 3}};
    for (const Case& c : cases) {
        clip->samples.clear();
        scan = ScanInfo();
        CameraFile f;
        f.packets(stream, 0, stream.packets.size());
        f.video.back().second += 2000;
        f.raw(Bytes(2000, 0));
        Bytes sound(c.audioZeros, 0);
        const Bytes rest = pcmChunk(6000 - c.audioZeros, 5);
        sound.insert(sound.end(), rest.begin(), rest.end());
        f.chunk(sound);
        scanAll(f.bytes);
        EXPECT_EQ(found(1), f.video) << c.what;
        EXPECT_EQ(found(0), f.audio) << c.what;
    }
}

TEST_F(Mpeg2AnalyserTest, AudioLeftAloneWithThePcmAnalyserOrWithoutAReference) {
    for (int round = 0; round < 2; ++round) {
        clip->samples.clear();
        scan = ScanInfo();
        scan.pcm = round == 0;
        reference->audioChunksSizeAll = round == 0 ? 6000 : 0;
        CameraFile f;
        f.raw(pcmChunk(6000, 1));
        f.packets(stream, 0, 3);
        f.raw(pcmChunk(6000, 2));
        f.packets(stream, 3, stream.packets.size());
        scanAll(f.bytes);
        EXPECT_EQ(found(1), f.video) << "video";
        EXPECT_TRUE(found(0).empty()) << round;
    }
}

TEST_F(Mpeg2AnalyserTest, StopGapBytesBelongToNeither) {
    reference->audioChunkStopGap = 16;
    CameraFile f;
    f.packets(stream, 0, 3);
    f.chunk(pcmChunk(6000, 1));
    f.raw(Bytes(16, 0x5A));
    f.packets(stream, 3, stream.packets.size());
    scanAll(f.bytes);
    EXPECT_EQ(found(1), f.video) << "video";
    EXPECT_EQ(found(0), f.audio) << "audio";
}

TEST_F(Mpeg2AnalyserTest, AacBetweenPicturesIsCutIntoFrames) {
    const MediaFixture tone = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    clip->audio.codec = "mp4a";
    useToneAudio(clip->audio, tone);
    CameraFile f;
    f.packets(stream, 0, 3);
    const auto frames = tone.of(false);
    for (size_t i = 1; i < 7; ++i) {
        f.chunk(Bytes(tone.file.begin() + static_cast<std::ptrdiff_t>(frames[i].pos),
                      tone.file.begin() + static_cast<std::ptrdiff_t>(frames[i].pos + frames[i].size)));
    }
    f.packets(stream, 3, stream.packets.size());
    scanAll(f.bytes, false);
    EXPECT_EQ(found(1), f.video) << "video";
    EXPECT_EQ(found(0), f.audio) << "audio";
}

// MPEG-1 video is not followed picture by picture: a group then ends with one audio chunk of
// the reference's size, stop gap before the next sequence header, when the group is larger
// than the reference's largest picture.
TEST_F(Mpeg2AnalyserTest, WithoutWholePicturesTheChunkSizeCutsTheGroup) {
    const Stream mpeg1 = mpeg2test::loadStream("mpeg1.m1v");
    reference->videoSampleSizeMax = 1000;
    reference->audioChunkStopGap = 10;
    CameraFile f;
    f.packets(mpeg1, 0, 2);  // a sequence header, an I- and a P-picture
    f.chunk(pcmChunk(6000, 3));
    f.raw(Bytes(10, 0x5A));
    // Two more sequence headers: a group no larger than a picture (no audio, no pictures),
    // and one that the clip's end leaves open (nothing whole in it).
    const Bytes header(mpeg1.bytes.begin(), mpeg1.bytes.begin() + 12);
    f.raw(header);
    f.raw(header);
    f.raw(pcmChunk(7000, 4));
    scanAll(f.bytes);
    EXPECT_EQ(found(1), f.video) << "video";
    EXPECT_EQ(found(0), f.audio) << "audio";
}

TEST_F(Mpeg2AnalyserTest, OpenGroupIsWrittenWhenTheClipEnds) {
    CameraFile f;
    f.packets(stream, 0, stream.packets.size());
    const uint64_t end = f.bytes.size();
    f.raw(pcmChunk(100, 3));  // the start of an audio chunk cut off by the end of the file
    scanAll(f.bytes);
    EXPECT_EQ(found(1), f.video) << "video";
    const auto audio = found(0);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0], std::make_pair(end, int32_t{96}));  // whole sample frames
}

TEST_F(Mpeg2AnalyserTest, ACutLastPictureIsLeftOutWithNothingAfterIt) {
    CameraFile f;
    f.packets(stream, 0, stream.packets.size());
    const auto [lastAt, lastSize] = f.video.back();
    f.video.pop_back();
    f.bytes.resize(lastAt + static_cast<uint64_t>(lastSize) / 2);
    scanAll(f.bytes);
    EXPECT_EQ(found(1), f.video) << "video";
    EXPECT_TRUE(found(0).empty());
}

TEST_F(Mpeg2AnalyserTest, GarbageNeverBreaksTheScan) {
    garbage::Source random(11);
    Bytes file = random.bytes(200000);
    const Bytes header(stream.bytes.begin(), stream.bytes.begin() + 12);
    for (size_t at = 100; at + 200 < file.size(); at += 500 + random.below(9000)) {
        std::copy(header.begin(), header.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
        if (random.below(2)) file[at + 20] = 0, file[at + 21] = 0, file[at + 22] = 1, file[at + 23] = 0;
    }
    scanAll(file);
    for (const auto& s : clip->samples) EXPECT_LE(s.offset + static_cast<uint64_t>(s.size), file.size());
}

// Start codes in the order a stream holds them: a group header, then pictures of the given
// temporal references and types, each with one slice.
Bytes pictureRun(const std::vector<std::pair<uint16_t, uint8_t>>& pictures) {
    Bytes run{0, 0, 1, 0xB8, 0, 0, 0, 0};
    for (const auto& [temporalReference, type] : pictures) {
        run.insert(run.end(), {0, 0, 1, 0x00, static_cast<uint8_t>(temporalReference >> 2),
                               static_cast<uint8_t>((temporalReference & 3) << 6 | type << 3), 0xFF, 0xF8});
        run.insert(run.end(), {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78});
    }
    return run;
}

TEST(Mpeg2PicturesTest, CompositionOffsetsFromTemporalReferences) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, uint8_t>> pictures;
        std::vector<int32_t> frames;
    };
    const Case cases[] = {
        {"closed group", {{0, 1}, {3, 2}, {1, 3}, {2, 3}, {6, 2}, {4, 3}, {5, 3}}, {0, 2, -1, -1, 2, -1, -1}},
        // Its B-pictures show before the I-picture decoded ahead of them.
        {"open group", {{2, 1}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3}}, {2, -1, -1, 2, -1, -1}},
        {"no B-pictures", {{0, 1}, {1, 2}, {2, 2}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        ClipBuilder clip;
        clip.reset();
        clip.video.sampleDelta = 3;
        const Bytes run = pictureRun(c.pictures);
        ScanBuffer buffer(writeScratchFile(run, "mpeg2_pictures.bin"), ScanBuffer::kScanWindow);
        int32_t decodeIndex = 7;  // the group header starts the count again
        Mpeg2Pictures pictures(clip, buffer, run.data(), 0, decodeIndex);
        pictures.addRun(0, run.size());
        ASSERT_EQ(clip.samples.size(), c.frames.size()) << c.what;
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(clip.samples[i].extra, c.frames[i] * 3) << c.what << i;
        EXPECT_EQ(clip.samples[0].offset, 0u);  // the group header opens the first sample
        EXPECT_EQ(decodeIndex, static_cast<int32_t>(c.frames.size()));
    }
}

TEST(Mpeg2PicturesTest, ReadsNothingPastItsRun) {
    // A run that ends inside a picture start code: its header bytes lie beyond the run.
    ClipBuilder clip;
    clip.reset();
    for (size_t cut = 1; cut <= 6; ++cut) {
        Bytes run = pictureRun({{0, 1}});
        const Bytes tail{0, 0, 1, 0x00, 0x40, 0x10};
        run.insert(run.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(cut));
        const Bytes exact(run);
        Bytes file(exact);
        file.resize(file.size() + 100);  // a sample must be smaller than its file
        ScanBuffer buffer(writeScratchFile(file, "mpeg2_cut_run.bin"), ScanBuffer::kScanWindow);
        int32_t decodeIndex = 0;
        clip.samples.clear();
        Mpeg2Pictures pictures(clip, buffer, exact.data(), 0, decodeIndex);
        pictures.addRun(0, exact.size());
        // The bytes of a prefix stay with the picture; a picture header without slices is none.
        ASSERT_EQ(clip.samples.size(), 1u) << cut;
        const uint64_t end = clip.samples[0].offset + static_cast<uint64_t>(clip.samples[0].size);
        EXPECT_EQ(end, cut < 4 ? exact.size() : exact.size() - cut) << cut;
    }
    // A run of fewer bytes than a start code holds nothing.
    const Bytes tiny{0, 0, 1};
    ScanBuffer buffer(writeScratchFile(tiny, "mpeg2_tiny_run.bin"), ScanBuffer::kScanWindow);
    int32_t decodeIndex = 0;
    clip.samples.clear();
    Mpeg2Pictures(clip, buffer, tiny.data(), 0, decodeIndex).addRun(0, tiny.size());
    EXPECT_TRUE(clip.samples.empty());
}

}  // namespace
