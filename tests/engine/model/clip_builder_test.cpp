/*
 * Exercises ClipBuilder: which sample records it accepts and totals, what a reset clears or keeps,
 * and how an output path is split into base and extension. Samples are added through a ScanBuffer
 * opened on a small pattern file, and the tests then read the builder's public fields. The size
 * tests also capture the log, since a refused sample shows there as an error line. The path tests
 * need no input file and make a builder of their own.
 */
#include "engine/model/clip_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/model/scan_buffer.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/temp_file.h"

namespace {

constexpr int32_t kFileSize = 4096;

// Members are built in the order they are declared: the reader takes its path from the temporary
// file, so that file must stay first.
class ClipBuilderTest : public ::testing::Test {
protected:
    TempFile damaged{patternBytes(kFileSize)};
    ScanBuffer reader{damaged.path, 1024};
    std::unique_ptr<ClipBuilder> clip = std::make_unique<ClipBuilder>();
};

// A new builder has no track defaults yet: channels and timescale are 0 until reset() sets them to
// 2 and 600.
TEST_F(ClipBuilderTest, ConstructionAndResetDefaults) {
    EXPECT_EQ(clip->audio.channels, 0);
    EXPECT_EQ(clip->video.timescale, 0);
    EXPECT_TRUE(clip->video.timescaleIsDefault);
    EXPECT_EQ(clip->audioSampleDelta, 1024);
    EXPECT_EQ(clip->scanPercent, 100);
    EXPECT_FALSE(clip->noCtts);

    clip->audio.codec = "mp4a";
    clip->reset();
    EXPECT_EQ(clip->scanPercent, 100);
    EXPECT_FALSE(clip->noCtts);
    EXPECT_EQ(clip->audio.channels, 2);
    EXPECT_EQ(clip->audio.sampleRate, 48000);
    EXPECT_EQ(clip->audio.sampleBits, 16);
    EXPECT_EQ(clip->audio.trackCount, 1);
    EXPECT_EQ(clip->audio.codec, "mp4a");  // not named by reset
    EXPECT_FLOAT_EQ(clip->video.frameRate, 29.97f);
    EXPECT_EQ(clip->video.timescale, 600);
    EXPECT_TRUE(clip->video.timescaleIsDefault);
    EXPECT_EQ(clip->video.sampleDelta, 0);
}

// Both settings get values other than their defaults (false and 100), so a reset that put the
// defaults back would fail here.
TEST_F(ClipBuilderTest, ResetKeepsNoCttsAndScanPercent) {
    clip->set_no_ctts(true);
    clip->set_scan_percent(40);
    clip->add_video_samples(reader, 0, 10, 0);
    clip->clipIndex = 3;
    clip->reset();
    EXPECT_TRUE(clip->noCtts);
    EXPECT_EQ(clip->scanPercent, 40);
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(clip->samples.videoBytes, 0);
    EXPECT_EQ(clip->clipIndex, 0);
}

TEST_F(ClipBuilderTest, ResetLeavesNoRawFileAndLosesNoBufferedByte) {
    TempFile rawAudio{{}};
    TempFile rawVideo{{}};
    clip->open_raw_audio(rawAudio.path);
    clip->open_raw_video(rawVideo.path);
    // Without these checks, the test that nothing is open after the reset would also pass for
    // files that never opened.
    ASSERT_TRUE(clip->raw.isOpen(RawStreams::Kind::Audio));
    ASSERT_TRUE(clip->raw.isOpen(RawStreams::Kind::Video));
    uint8_t audio[] = {'a', 'u', 'd'};
    uint8_t video[] = {'v', 'i', 'd', 'e', 'o'};
    clip->raw.appendAudio(DataChunk(audio, sizeof audio, false));
    clip->write_raw_video(DataChunk(video, sizeof video, false), "jpeg");
    clip->reset();
    EXPECT_FALSE(clip->raw.anyOpen());
    EXPECT_TRUE(clip->raw.path(RawStreams::Kind::Audio).empty());
    // The sizes are read only after the reset, so all 3 and 5 appended bytes must have reached the
    // files by then.
    EXPECT_EQ(std::filesystem::file_size(rawAudio.path), 3u);
    EXPECT_EQ(std::filesystem::file_size(rawVideo.path), 5u);
}

struct SizeCase {
    int32_t size;
    bool kept;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AdderSizeTest : public ClipBuilderTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AdderSizeTest, VideoSizesBelowTheFileSizeAreKept) {
    const SizeCase c = GetParam();
    LogCapture log(LOG_TRACE);
    // Only the size is held against the file size, not offset plus size: 4095 bytes at offset 100
    // would end at 4195, past the 4096-byte file, and are still kept.
    clip->add_video_samples(reader, 100, c.size, 7);
    EXPECT_EQ(clip->samples.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(clip->samples.videoBytes, c.kept ? c.size : 0);
    EXPECT_EQ(log.startingWith("[DEBUG] add_video_samples").size(), 1u);  // also for a refused one
    EXPECT_EQ(log.contains("[ERROR] add_video_samples: invalid size (" + std::to_string(c.size) + ")"), !c.kept);
}

TEST_P(AdderSizeTest, AudioSizesBelowTheFileSizeAreKept) {
    const SizeCase c = GetParam();
    LogCapture log(LOG_TRACE);
    clip->addAudioSample(reader, 100, c.size, -1);
    EXPECT_EQ(clip->samples.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(clip->samples.audioBytes, c.kept ? c.size : 0);
    // Unlike the video adder, the audio one writes no debug line, even at trace level.
    EXPECT_TRUE(log.startingWith("[DEBUG]").empty());
    EXPECT_EQ(log.contains("[ERROR] addAudioSample: invalid size (" + std::to_string(c.size) + ")"), !c.kept);
}

// The values sit on both sides of each limit: -1 and 0, then 4095 and 4096. Tests are named by
// index because a minus sign is not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Sizes, AdderSizeTest,
                         ::testing::Values(SizeCase{-1, false}, SizeCase{0, true}, SizeCase{kFileSize - 1, true},
                                           SizeCase{kFileSize, false}, SizeCase{INT32_MIN, false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ClipBuilderTest, RecordsKeepTheirFieldsAndOrder) {
    clip->add_video_samples(reader, 1000, 500, 1024);
    clip->addAudioSample(reader, 1500, 300, -1);
    clip->set_no_ctts(true);
    // Repeats the first call with noCtts on: the record is kept as a duplicate, its extra is 0
    // instead of 1024, and videoBytes counts both, 500 + 500.
    clip->add_video_samples(reader, 1000, 500, 1024);
    ASSERT_EQ(clip->samples.size(), 3u);
    const SampleRef& first = clip->samples[0];
    EXPECT_EQ(first.offset, 1000u);
    EXPECT_EQ(first.size, 500);
    EXPECT_EQ(first.kind, SAMPLE_KIND_VIDEO);
    EXPECT_EQ(first.extra, 1024);
    EXPECT_EQ(clip->samples[1].kind, SAMPLE_KIND_AUDIO);
    EXPECT_EQ(clip->samples[1].extra, -1);
    EXPECT_EQ(clip->samples[2].extra, 0);
    EXPECT_EQ(clip->samples.videoBytes, 1000);
    EXPECT_EQ(clip->samples.audioBytes, 300);
}

TEST_F(ClipBuilderTest, MetaSamplesAreDiscarded) {
    clip->addMetaSample(reader, 10, 20);
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_EQ(clip->samples.audioBytes, 0);
    EXPECT_EQ(clip->samples.videoBytes, 0);
}

// Size 0 is accepted with a readable file, so the refusal here comes from the file and not from
// the size.
TEST_F(ClipBuilderTest, AnUnreadableDamagedFileKeepsNothing) {
    ScanBuffer none("/nonexistent/tarnwick/damaged.mp4", 1024);
    LogCapture log(LOG_ERROR);
    clip->add_video_samples(none, 0, 0, 0);
    EXPECT_TRUE(clip->samples.empty());
}

struct PathCase {
    const char* path;
    const char* base;
    const char* ext;
};

class OutputPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathTest, TheExtensionIsTheTextAfterTheFileNamesLastDot) {
    const PathCase c = GetParam();
    auto clip = std::make_unique<ClipBuilder>();
    clip->set_output_path(c.path);
    EXPECT_EQ(clip->outputPath, c.path);
    EXPECT_EQ(clip->outputBase, c.base);
    EXPECT_EQ(clip->outputExt, c.ext);
}

// A dot in a folder name or in a leading "./" starts no extension, and with several dots in the
// file name only the last one splits it. The dot itself goes to neither part.
INSTANTIATE_TEST_SUITE_P(Paths, OutputPathTest,
                         ::testing::Values(PathCase{"/out/clip.mp4", "/out/clip", "mp4"},
                                           PathCase{"/a/my.dir/clip", "/a/my.dir/clip", ""},
                                           PathCase{"/a/my.dir/clip.final.mov", "/a/my.dir/clip.final", "mov"},
                                           PathCase{"clip", "clip", ""}, PathCase{"clip.mp4", "clip", "mp4"},
                                           PathCase{"./clip", "./clip", ""}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
