// The audio the HEVC analyser adds around its pictures: AAC frames found by the frame
// walker between runs, before the first and after the last picture, on a real recording too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hevc_scan_fixture.h"

using namespace hevctest;

namespace {

class HevcAacTest : public HevcScanTest {
protected:
    void SetUp() override {
        HevcScanTest::SetUp();
        const MediaFixture tone = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
        for (const ProbedPacket& p : tone.of(false)) {
            frames.emplace_back(tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos),
                                tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
        }
        clip->audio.codec = "mp4a";
        clip->audio.channels = 2;
        clip->audio.sampleRate = 48000;
        clip->audio.esds.dsiLength = static_cast<uint8_t>(tone.dsi.size());
        std::memcpy(clip->audio.esds.dsi, tone.dsi.data(), tone.dsi.size());
    }

    // `count` frames of the tone, over and over.
    std::vector<std::vector<uint8_t>> tone(size_t count) const {
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = 0; i < count; ++i) out.push_back(frames[1 + i % (frames.size() - 1)]);
        return out;
    }

    std::vector<std::vector<uint8_t>> frames;
};

TEST_F(HevcAacTest, EveryFrameBeforeBetweenAndAfterThePictures) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    addAudioFrames(tone(12));
    addPicture(groups[0]);
    addPicture(groups[1]);
    addAudioFrames(tone(15));
    addPicture(groups[2]);
    addPicture(groups[3]);
    addPicture(groups[4]);
    addAudioFrames(tone(9));
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
}

// A gap longer than one walk of the frame walker (5000 frames) is walked on in further
// blocks: every frame stays a frame.
TEST_F(HevcAacTest, AGapOfMoreFramesThanOneWalkTakesThemAll) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    addAudioFrames(tone(4));
    addPicture(groups[0]);
    addAudioFrames(tone(6200));
    addPicture(groups[1]);
    addAudioFrames(tone(3));
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    const auto got = found(SAMPLE_KIND_AUDIO);
    EXPECT_EQ(got.size(), audio.size());
    EXPECT_EQ(got, audio);
}

TEST_F(HevcAacTest, ASmallGapIsTakenWhole) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    addAudioFrames(tone(4));
    addPicture(groups[0]);
    audio.clear();
    const Range gap = addAudio(200);
    addPicture(groups[1]);
    scanFile();
    const auto got = found(SAMPLE_KIND_AUDIO);
    ASSERT_EQ(got.size(), 5u);  // four frames before the first picture, the gap whole
    EXPECT_EQ(got.back(), gap);
}

// A camera's metadata chunk right behind the frames of an audio chunk, before a picture:
// the reference's side track tells it, and it is stepped over, no sound of its own.
TEST_F(HevcAacTest, AMetadataChunkBehindTheFramesIsNoSound) {
    const std::vector<uint8_t> prefix = {'D', 'E', 'V', 'C'};
    std::vector<uint8_t> chunk(400, 0x11);
    std::copy(prefix.begin(), prefix.end(), chunk.begin());
    SideTrackChunks track;
    track.prefix = prefix;
    track.sizes = {static_cast<uint32_t>(chunk.size())};
    track.chunks = 4;
    track.usualSize = static_cast<uint32_t>(chunk.size());
    reference->sideChunks.tracks.push_back(track);
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    addAudioFrames(tone(6));
    addPicture(groups[0]);
    addAudioFrames(tone(8));
    file.insert(file.end(), chunk.begin(), chunk.end());
    addPicture(groups[1]);
    addAudioFrames(tone(5));
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
}

// Frames of a lower bit rate, two of which fit in a small gap.
class HevcSmallAacTest : public HevcAacTest {
protected:
    void SetUp() override {
        HevcAacTest::SetUp();
        const MediaFixture small = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
        frames.clear();
        for (const ProbedPacket& p : small.of(false)) {
            frames.emplace_back(small.file.begin() + static_cast<std::ptrdiff_t>(p.pos),
                                small.file.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
        }
        clip->audio.esds.dsiLength = static_cast<uint8_t>(small.dsi.size());
        std::memcpy(clip->audio.esds.dsi, small.dsi.data(), small.dsi.size());
    }
};

TEST_F(HevcSmallAacTest, TwoFramesInASmallGapAreTwoSamples) {
    size_t pair = 1;
    while (pair + 1 < frames.size() && frames[pair].size() + frames[pair + 1].size() > 256) ++pair;
    ASSERT_LT(pair + 1, frames.size()) << "no two frames fit in a small gap";
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    addAudioFrames(tone(4));
    addPicture(groups[0]);
    addAudioFrames({frames[pair], frames[pair + 1]});
    addPicture(groups[1]);
    addAudioFrames(tone(3));
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
}

// The committed camera-like recording (H.265 with AAC in half-second chunks) with its index
// cut off: every packet comes back in file order, and the composition offsets give the
// original display order.
TEST(HevcRealRecordingTest, EveryPacketComesBackWithItsDisplayOrder) {
    const std::string path = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/profile/hevc_aac.mp4";
    ReferenceProfile intact(path, false);
    ASSERT_TRUE(intact.hasFile());
    intact.collectSamples();
    auto clip = std::make_unique<ClipBuilder>();
    clip->reset();
    clip->audio = intact.audio;
    clip->video = intact.video;
    clip->reference = &intact;
    ScanBuffer buffer(writeDamagedCopy(loadMediaFile(path), "hevc_aac_damaged.mp4"), ScanBuffer::kScanWindow);
    ScanInfo scan;
    const MediaData media = findMediaData(buffer);
    scan.mediaStart = media.start;
    scan.mediaEnd = media.end;
    HEVCAnalyser analyser(clip.get(), &scan);
    analyser.prepare();
    scanWithAll({&analyser}, buffer, scan);
    analyser.finish(buffer);

    std::vector<SampleRef> video, audio;
    for (const auto& s : clip->samples) (s.kind == SAMPLE_KIND_VIDEO ? video : audio).push_back(s);
    ASSERT_EQ(video.size(), intact.videoSamples.size());
    ASSERT_EQ(audio.size(), intact.audioSamples.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i].offset, intact.audioSamples[i].offset) << i;
        EXPECT_EQ(audio[i].size, intact.audioSamples[i].size) << i;
    }
    // The original's offsets are shifted so that none is negative; ours differ by that shift.
    const int64_t shift = int64_t{intact.videoSamples[0].extra} - video[0].extra;
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].offset, intact.videoSamples[i].offset) << i;
        EXPECT_EQ(video[i].size, intact.videoSamples[i].size) << i;
        EXPECT_EQ(int64_t{intact.videoSamples[i].extra} - video[i].extra, shift) << i;
    }
    EXPECT_EQ(clip->writerFormat, 1u);
}

}  // namespace
