// The chunk walk: chunk patterns built by our own writer (some with their tables edited
// after parsing), and real recordings held against ffprobe's view of their packets.

#include <gtest/gtest.h>

#include <memory>

#include "engine/model/reference_profile.h"
#include "tests/engine/model/profile_test_support.h"

using namespace profiletest;

namespace {

std::unique_ptr<ReferenceProfile> learn(const std::string& path) {
    auto profile = std::make_unique<ReferenceProfile>(path, false);
    profile->learnChunkLayout();
    return profile;
}

std::unique_ptr<ReferenceProfile> parse(const std::string& path) {
    return std::make_unique<ReferenceProfile>(path, false);
}

// Video chunk of 1000 + 1200 bytes, audio 300 + 310 + 320, video 900 + 1100, audio 330 + 340:
// at 16, 2216, 3146 and 5146 (the writer's mdat header takes 16 bytes).
std::vector<ChunkPlan> vava() {
    return {{'V', {1000, 1200}, 0xE1}, {'A', {300, 310, 320}, 0xA1},
            {'V', {900, 1100}, 0xE2}, {'A', {330, 340}, 0xA2}};
}

std::vector<ChunkPlan> vavav() {
    auto chunks = vava();
    chunks.push_back({'V', {800}, 0xE3});
    return chunks;
}

std::vector<std::string> chunkLines(const LogCapture& log) {
    return log.startingWith("[DATA] chunk ofs=");
}

std::string field(const std::string& line, const std::string& label) {
    size_t at = line.find(label);
    if (at == std::string::npos) return "";
    at += label.size();
    while (at < line.size() && line[at] == ' ') ++at;
    size_t end = line.find(' ', at);
    return line.substr(at, end - at);
}

}  // namespace

TEST(ChunkLayout, AlternatingVideoAndAudioChunks) {
    LogCapture log(LOG_DATA);
    auto profile = learn(buildChunkFile("vavav.mp4", vavav()));
    ASSERT_TRUE(profile->hasFile());
    auto lines = chunkLines(log);
    ASSERT_EQ(lines.size(), 5u);
    // Each audio chunk completes a cycle with the video chunk before it; video chunks never do.
    EXPECT_EQ(field(lines[0], "alltrksz="), "0");
    EXPECT_EQ(field(lines[1], "alltrksz="), "3130");
    EXPECT_EQ(field(lines[2], "alltrksz="), "0");
    EXPECT_EQ(field(lines[3], "alltrksz="), "2670");
    EXPECT_EQ(field(lines[4], "alltrksz="), "0");
    EXPECT_EQ(lines[1],
              "[DATA] chunk ofs=      2216     next=      3146  samples=     3  bytes=     930"
              "  avail=     930  stopgap=       0  alltrksz=    3130  track=1 (soun)  "
              "a1 11 11 11 11 11 11 11  - 11 11 11 11 11 11 11 11 ");

    EXPECT_EQ(profile->videoSampleSizeMax, 1200);
    EXPECT_EQ(profile->videoSampleSizeMin, 800);
    EXPECT_EQ(profile->videoSamplesPerChunk, 2);
    EXPECT_EQ(profile->videoChunkStopGap, 0);
    // The file's last audio chunk (670 bytes) is smaller than the one before it: the
    // recording stopped within it, so the whole chunk before stands for the group.
    EXPECT_EQ(profile->audioSamplesPerChunk, 3);
    EXPECT_EQ(profile->audioChunkStopGap, 0);
    EXPECT_EQ(profile->audioChunksSizeAll, 930);
    EXPECT_EQ(profile->lastAudioChunkSize, 930);
    EXPECT_EQ(profile->audio.dataStartByte, 0xA2);
}

TEST(ChunkLayout, ALargerFinalAudioGroupOrASingleOneIsKept) {
    auto larger = learn(buildChunkFile(
        "larger.mp4", {{'V', {1000}, 1}, {'A', {300}, 0xA1}, {'V', {1000}, 2}, {'A', {300, 310}, 0xA2}}));
    EXPECT_EQ(larger->audioChunksSizeAll, 610);
    EXPECT_EQ(larger->audioSamplesPerChunk, 2);
    auto single = learn(buildChunkFile("single.mp4", {{'V', {1000}, 1}, {'A', {120}, 0xA1}, {'V', {1000}, 2}}));
    EXPECT_EQ(single->audioChunksSizeAll, 120);
    EXPECT_EQ(single->lastAudioChunkSize, 120);
}

TEST(ChunkLayout, ConsecutiveChunksOfOneTrackNeverCompleteACycle) {
    LogCapture log(LOG_DATA);
    auto profile = learn(buildChunkFile(
        "vva.mp4", {{'V', {1000}, 1}, {'V', {1100}, 2}, {'A', {500}, 3}, {'V', {700}, 4}}));
    auto lines = chunkLines(log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(field(lines[0], "next="), "1016");  // the following chunk is the same track's
    EXPECT_EQ(field(lines[0], "alltrksz="), "0");
    EXPECT_EQ(field(lines[1], "alltrksz="), "0");
    EXPECT_EQ(field(lines[2], "alltrksz="), "2600");
    EXPECT_EQ(profile->videoSamplesPerChunk, 1);
}

TEST(ChunkLayout, AudioGroupSpansOneChunkOfEveryAudioTrack) {
    BuildOptions two;
    two.audioTracks = 2;
    auto profile = learn(buildChunkFile("va1a2.mp4",
                                        {{'V', {1000}, 1}, {'A', {300}, 0xA1}, {'B', {200}, 0xB1},
                                         {'V', {1000}, 2}, {'A', {310, 310}, 0xA2}, {'B', {210, 210}, 0xB2},
                                         {'V', {1000}, 3}},
                                        two));
    EXPECT_EQ(profile->audio.trackCount, 2);
    EXPECT_EQ(profile->audioChunksSizeAll, 1040);
    EXPECT_EQ(profile->lastAudioChunkSize, 420);
    EXPECT_EQ(profile->audioSamplesPerChunk, 2);
    EXPECT_EQ(profile->audio.dataStartByte, 0xB2);
}

TEST(ChunkLayout, OneAudioTrackGroupIsTheLastAudioChunk) {
    auto profile = learn(buildChunkFile("va.mp4", vavav()));
    EXPECT_EQ(profile->audioChunksSizeAll, profile->lastAudioChunkSize);
}

TEST(ChunkLayout, FewerThan41ChunksEndWithNoFollowingChunk) {
    LogCapture log(LOG_DATA);
    auto profile = learn(buildChunkFile("short.mp4", vava()));
    auto lines = chunkLines(log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(field(lines[3], "next="), "18446744073709551615");
    EXPECT_EQ(field(lines[3], "alltrksz="), "0");  // track -1 is never in the cycle
    EXPECT_TRUE(lines[3].find("track=1 (soun)  a2 11 11 11 11 11 11 11  - ") != std::string::npos);
}

TEST(ChunkLayout, WalkStopsAfter41Chunks) {
    std::vector<ChunkPlan> chunks;
    for (uint32_t k = 0; k < 30; ++k) {
        chunks.push_back({'V', {1000 + k}, uint8_t(k)});
        chunks.push_back({'A', {200 + k}, uint8_t(0x80 + k)});
    }
    LogCapture log(LOG_DATA);
    auto profile = learn(buildChunkFile("long.mp4", chunks));
    EXPECT_EQ(chunkLines(log).size(), 41u);
    // Chunk 41 is the 21st video chunk; the last audio chunk walked is the 20th.
    EXPECT_EQ(profile->videoSampleSizeMax, 1020);
    EXPECT_EQ(profile->videoSampleSizeMin, 1000);
    EXPECT_EQ(profile->lastAudioChunkSize, 219);
    EXPECT_EQ(profile->audio.dataStartByte, 0x80 + 19);
    EXPECT_EQ(profile->audioChunkStopGap, 0);
}

TEST(ChunkLayout, ASmallerLastGroupOfTheWalkIsKeptWhenTheFileGoesOn) {
    std::vector<ChunkPlan> chunks;
    for (uint32_t k = 0; k < 30; ++k) {
        chunks.push_back({'V', {1000}, uint8_t(k)});
        chunks.push_back({'A', {300 - k}, uint8_t(0x80 + k)});
    }
    auto profile = learn(buildChunkFile("shrinking.mp4", chunks));
    // The 20th audio chunk is the last walked but not the file's last: a whole group.
    EXPECT_EQ(profile->audioChunksSizeAll, 281);
}

// The last chunk has nothing after it: a gap against the end of the offset range would be
// a huge negative number and misplace every audio chunk the analysers cut.
TEST(ChunkLayout, LastChunkGivesNoStopGap) {
    LogCapture log(LOG_DATA);
    auto endsWithAudio = learn(buildChunkFile("a_last.mp4", vava()));
    EXPECT_EQ(endsWithAudio->audioChunkStopGap, 0);
    EXPECT_EQ(field(chunkLines(log).back(), "stopgap="), "0");
    auto endsWithVideo = learn(buildChunkFile("v_last.mp4", vavav()));
    EXPECT_EQ(endsWithVideo->videoChunkStopGap, 0);
}

TEST(ChunkLayout, StopGapsAreTheBytesBeforeTheFollowingChunk) {
    auto profile = parse(buildChunkFile("gaps.mp4", {{'V', {1000, 1200}, 0xE1}, {'A', {300, 310, 320}, 0xA1},
                                                     {'V', {900, 1100}, 0xE2}, {'A', {330, 340, 350, 360}, 0xA2},
                                                     {'V', {800}, 0xE3}}));
    Mp4Track& video = profile->file->tracks[0];
    Mp4Track& audio = profile->file->tracks[1];
    ASSERT_EQ(video.stsz.count, 5u);
    ASSERT_EQ(audio.stsz.count, 7u);
    video.stsz[1] -= 10;  // first video chunk ends 10 bytes before the audio chunk
    audio.stsz[2] -= 8;   // first audio chunk 8 bytes before the next video chunk
    audio.stsz[6] -= 5;   // second audio chunk 5 bytes before the last video chunk
    profile->learnChunkLayout();
    EXPECT_EQ(profile->videoChunkStopGap, 10);
    // A new audio group forgets the gap of the one before.
    EXPECT_EQ(profile->audioChunkStopGap, 5);
    EXPECT_EQ(profile->audioChunksSizeAll, 1375);
}

TEST(ChunkLayout, SampleRunningIntoTheFollowingChunkIsNotCounted) {
    LogCapture log(LOG_DATA);
    auto profile = parse(buildChunkFile("overrun.mp4", vava()));
    Mp4Track& video = profile->file->tracks[0];
    video.stsz[1] = 1250;  // would end at 2266, past the audio chunk at 2216
    profile->learnChunkLayout();
    auto lines = chunkLines(log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(field(lines[0], "samples="), "1");
    EXPECT_EQ(field(lines[0], "stopgap="), "1200");
    // The sample left over is counted first in the track's next chunk.
    EXPECT_EQ(field(lines[2], "samples="), "1");
    EXPECT_EQ(field(lines[2], "bytes="), "1250");
    EXPECT_EQ(profile->videoSamplesPerChunk, 1);
    EXPECT_EQ(profile->videoChunkStopGap, 1200);
    EXPECT_EQ(profile->videoSampleSizeMax, 1250);
    EXPECT_EQ(profile->videoSampleSizeMin, 1000);
}

TEST(ChunkLayout, ChunkOfZeroSamplesStillCountsOne) {
    LogCapture log(LOG_DATA);
    auto profile = parse(buildChunkFile("zero_spc.mp4", vava()));
    Mp4Track& video = profile->file->tracks[0];
    ASSERT_GE(video.stsc.count, 1u);
    for (uint32_t i = 0; i < video.stsc.count; ++i) video.stsc[i].samplesPerChunk = 0;
    profile->learnChunkLayout();
    auto lines = chunkLines(log);
    EXPECT_EQ(field(lines[0], "samples="), "1");
    EXPECT_EQ(field(lines[0], "stopgap="), "1200");
    EXPECT_EQ(profile->videoSamplesPerChunk, 1);
}

TEST(ChunkLayout, AudioOnlyReferenceLeavesVideoNumbersZero) {
    BuildOptions audioOnly;
    audioOnly.video = false;
    auto profile = learn(buildChunkFile("audio_only.mp4", {{'A', {300}, 1}, {'A', {310, 320}, 2}}, audioOnly));
    EXPECT_EQ(profile->videoSampleSizeMax, 0);
    EXPECT_EQ(profile->videoSampleSizeMin, 0);
    EXPECT_EQ(profile->videoSamplesPerChunk, 0);
    EXPECT_EQ(profile->videoChunkStopGap, 0);
    EXPECT_EQ(profile->audioChunksSizeAll, 630);
    EXPECT_EQ(profile->video.videoClass, "");
}

TEST(ChunkLayout, NoAudioChunkGivesTheDefaultGroupSize) {
    BuildOptions videoOnly;
    videoOnly.audioTracks = 0;
    auto profile = learn(buildChunkFile("video_only.mp4", {{'V', {1000, 900}, 1}}, videoOnly));
    EXPECT_EQ(profile->audioChunksSizeAll, 96200);
    EXPECT_EQ(profile->lastAudioChunkSize, 0);
    EXPECT_EQ(profile->audioSamplesPerChunk, 0);
    EXPECT_EQ(profile->audio.dataStartByte, 0);
    EXPECT_EQ(profile->videoSampleSizeMax, 1000);
}

TEST(ChunkLayout, TablesWithoutChunksEndTheWalkAtOnce) {
    LogCapture log(LOG_DATA);
    auto profile = learn(buildChunkFile("empty.mp4", {}));
    ASSERT_TRUE(profile->hasFile());
    EXPECT_EQ(chunkLines(log).size(), 0u);
    EXPECT_EQ(profile->audioChunksSizeAll, 96200);
    EXPECT_EQ(profile->videoSampleSizeMax, 0);
    EXPECT_FALSE(profile->fingerprint.empty());
}

TEST(ChunkLayout, WithoutAFileNothingIsLearnt) {
    LogCapture log(LOG_TRACE);
    auto profile = learn(tempPath("missing.mp4"));
    EXPECT_FALSE(profile->hasFile());
    EXPECT_EQ(profile->audioChunksSizeAll, 0);
    EXPECT_EQ(profile->videoSampleSizeMax, 0);
    EXPECT_TRUE(profile->fingerprint.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST(ChunkLayout, ReferenceThatCannotBeReopenedStillGivesTheTableNumbers) {
    LogCapture log(LOG_DATA);
    auto profile = parse(buildChunkFile("reopen.mp4", vavav()));
    profile->fileInfo.path = tempPath("gone.mp4");
    profile->learnChunkLayout();
    EXPECT_TRUE(log.contains("[ERROR] error opening reffile"));
    EXPECT_EQ(profile->audioChunksSizeAll, 930);  // the last, smaller chunk gives way
    EXPECT_EQ(profile->videoSampleSizeMax, 1200);
    EXPECT_EQ(profile->audio.dataStartByte, 0);
    for (const auto& line : chunkLines(log)) {
        EXPECT_EQ(line.substr(line.size() - 6), ")   - ") << line;
    }
}

TEST(ChunkLayout, SampleLinesAndNalLearningOnlyFromDebugLevel) {
    std::string path = profileData("h264_aac.mp4");
    {
        LogCapture log(LOG_DATA);
        auto profile = learn(path);
        EXPECT_EQ(log.startingWith("[DEBUG] SAMPLE  ofs ").size(), 0u);
        EXPECT_TRUE(profile->nalSequences.sequences.empty());
    }
    LogCapture log(LOG_DEBUG);
    auto profile = learn(path);
    auto samples = log.startingWith("[DEBUG] SAMPLE  ofs ");
    ASSERT_FALSE(samples.empty());
    // The first video sample of this file lies at 3619 (ffprobe) and starts with a 4-byte length.
    EXPECT_EQ(samples[0].rfind("[DEBUG] SAMPLE  ofs 3619, sample 1, size=", 0), 0u) << samples[0];
    EXPECT_TRUE(log.contains(std::string(83, '-')));
    EXPECT_FALSE(profile->nalSequences.sequences.empty());
}

// An "hvc1" reference's samples go to its HEVC companion from the DEBUG level on: one
// "NAL : " line per unit, after the sample's own line.
TEST(ChunkLayout, HevcSamplesAreLoggedUnitByUnitFromDebugLevel) {
    std::string path = profileData("hevc_aac.mp4");
    {
        LogCapture log(LOG_DATA);
        learn(path);
        EXPECT_EQ(log.startingWith("[DEBUG] NAL : ").size(), 0u);
    }
    LogCapture log(LOG_DEBUG);
    auto profile = learn(path);
    const auto samples = log.startingWith("[DEBUG] SAMPLE  ofs ");
    const auto units = log.startingWith("[DEBUG] NAL : ");
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(units.size(), samples.size());  // x265 writes one slice per picture, its headers in the hvcC
    EXPECT_EQ(units[0].rfind("[DEBUG] NAL : NAL_IDR_N_LP ofs=$", 0), 0u) << units[0];
    EXPECT_EQ(log.startingWith("[DEBUG] NAL : parse failed").size(), 0u);
    EXPECT_EQ(log.startingWith("[DEBUG] HevcUtils : initializing ").size(), 1u);
}

TEST(ChunkLayout, WalkBracketsItsLinesAndBuildsTheFingerprint) {
    LogCapture log(LOG_DATA);
    auto profile = learn(buildChunkFile("brackets.mp4", vava()));
    ASSERT_GE(log.lines.size(), 3u);
    EXPECT_EQ(log.lines.front().rfind("[MESAGE] ", 0), 0u);
    EXPECT_EQ(log.lines[1], "[DATA] trkcount=2");
    EXPECT_EQ(log.lines.back().rfind("[MESAGE] ", 0), 0u);
    EXPECT_EQ(profile->fingerprint.rfind("class=avc1 vcodec=avc1 acodec=mp4a width=320 height=240 ", 0), 0u)
        << profile->fingerprint;
}

// Real recordings: the numbers match what ffprobe's packet list says about the first 41
// chunks (a chunk is a run of packets of one stream that follow each other in the file).
namespace {

struct ProbedLayout {
    int32_t max = 0, min = 0, videoPerChunk = 0;
    int32_t audioPerChunk = 0, audioGroup = 0, lastAudio = 0;
    uint8_t audioStart = 0;
};

std::string baseName(const std::string& fileName) {
    return fileName.substr(0, fileName.rfind('.'));
}

ProbedLayout layoutFromPackets(const std::string& fileName) {
    auto streams = probedStreams(baseName(fileName));
    auto packets = probedPackets(baseName(fileName));
    auto bytes = readBytes(profileData(fileName));
    ProbedLayout layout;
    ProbedLayout previousAudio;  // the audio numbers of the chunk before the last
    size_t i = 0;
    for (int chunk = 0; chunk < 41 && i < packets.size(); ++chunk) {
        const ProbedStream& stream = streams.at(size_t(packets[i].stream));
        uint64_t start = packets[i].pos;
        uint64_t end = start;
        std::vector<uint32_t> sizes;
        while (i < packets.size() && packets[i].stream == stream.index && packets[i].pos == end) {
            sizes.push_back(packets[i].size);
            end += packets[i].size;
            ++i;
        }
        if (stream.video) {
            for (uint32_t s : sizes) {
                layout.max = std::max(layout.max, int32_t(s));
                layout.min = layout.min == 0 ? int32_t(s) : std::min(layout.min, int32_t(s));
            }
            if (layout.videoPerChunk == 0) layout.videoPerChunk = int32_t(sizes.size());
        } else {
            if (layout.lastAudio != 0) previousAudio = layout;
            layout.lastAudio = int32_t(end - start);
            layout.audioGroup = layout.lastAudio;
            layout.audioStart = bytes.at(start);
            // PCM tracks count one sample per frame of all channels.
            layout.audioPerChunk = stream.bits ? int32_t((end - start) / uint64_t(stream.channels * stream.bits / 8))
                                               : int32_t(sizes.size());
        }
    }
    // A file whose last audio chunk was walked and is the smaller: the chunk before it counts.
    bool audioLeft = false;
    for (size_t k = i; k < packets.size(); ++k) audioLeft = audioLeft || !streams.at(size_t(packets[k].stream)).video;
    if (!audioLeft && previousAudio.lastAudio > layout.lastAudio) {
        layout.lastAudio = layout.audioGroup = previousAudio.lastAudio;
        layout.audioPerChunk = previousAudio.audioPerChunk;
    }
    return layout;
}

}  // namespace

// Whether the camera sends pictures out of display order: its composition offsets differ.
TEST(ChunkLayout, ReorderedPicturesAreLearntFromTheCompositionOffsets) {
    const struct {
        const char* file;
        bool reordered;
    } cases[] = {{"h264_aac.mp4", true}, {"hevc_aac.mp4", true}, {"aivx_sowt.mov", false}, {"mp4v_aac.mp4", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(learn(profileData(c.file))->videoPicturesReordered, c.reordered) << c.file;
        EXPECT_FALSE(parse(profileData(c.file))->videoPicturesReordered) << c.file << ": before the walk";
    }
}

class RealChunkLayout : public ::testing::TestWithParam<const char*> {};

TEST_P(RealChunkLayout, MatchesFfprobesPackets) {
    std::string fileName = GetParam();
    ProbedLayout expected = layoutFromPackets(fileName);
    auto profile = learn(profileData(fileName));
    ASSERT_TRUE(profile->hasFile());
    EXPECT_EQ(profile->videoSampleSizeMax, expected.max);
    EXPECT_EQ(profile->videoSampleSizeMin, expected.min);
    EXPECT_EQ(profile->videoSamplesPerChunk, expected.videoPerChunk);
    EXPECT_EQ(profile->videoChunkStopGap, 0);
    EXPECT_EQ(profile->audioSamplesPerChunk, expected.audioPerChunk);
    EXPECT_EQ(profile->audioChunkStopGap, 0);
    EXPECT_EQ(profile->audioChunksSizeAll, expected.audioGroup);
    EXPECT_EQ(profile->lastAudioChunkSize, expected.lastAudio);
    EXPECT_EQ(profile->audio.dataStartByte, expected.audioStart);
}

INSTANTIATE_TEST_SUITE_P(Recordings, RealChunkLayout,
                         ::testing::Values("h264_aac.mp4", "aivx_sowt.mov", "hevc_aac.mp4",
                                           "xdcam_in24.mov", "mpeg2_aac.mp4", "mp4v_aac.mp4",
                                           "prores_sowt.mov", "dv_sowt.mov", "mjpeg_sowt.mov"),
                         [](const auto& info) { return baseName(info.param); });
