/*
 * Drives a clip builder through adding samples, dump() and reset_clip() or next_clip(), then
 * checks the log, the builder's state and the bytes of the file that came out. Adding a sample
 * records where it lies in the damaged file; dump() reads those bytes back and passes them to the
 * MP4 writer, and reset_clip() or next_clip() ends the clip and moves the numbering on. Checks on
 * an open writer therefore stand between dump() and reset_clip(), while checks that reopen the
 * output come after it. The later fixtures add a reference profile and several audio tracks, to
 * pin down how one stretch of sound is divided among them. Two tests call the write plan directly,
 * with no file at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "container/mp4.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/clip_test_support.h"
#include "tests/engine/model/pcm_gap_sound.h"
#include "tests/engine/model/temp_file.h"

using namespace cliptest;

namespace {

// Large enough for the offsets used below: the furthest sample taken from this pattern ends at
// byte 11000 (10000 bytes found at 1000).
constexpr size_t kDamagedSize = 64 * 1024;

// Gives a test a fresh patterned input, a folder for the output and an H.264/AAC builder. The
// order of the members matters: reader takes damaged.path, so the file has to be built first, and
// clip is declared after stillClock so that it goes away before the clock it points to.
class ClipWritingTest : public ::testing::Test {
protected:
    // The output path is prepared but not handed to the clip, since some tests need a clip without
    // one. The fixed clock keeps progress lines out of the log, so checks of a whole log or of its
    // last line do not depend on the speed of the machine; a test that wants progress swaps in
    // another clock.
    void SetUp() override {
        clip = h264AacBuilder(damaged.path);
        clip->clock = &stillClock;
        output = folder.path("out.mp4");
    }

    // Three video samples of 300, 300 and 400 bytes and two audio samples of 200 bytes.
    void addMixedSamples() {
        // The samples touch without gaps from byte 0 to byte 1400, the kinds alternating: 1000
        // video bytes and 400 audio bytes. The limits and percentages expected below are worked
        // out from these totals.
        clip->add_video_samples(reader, 0, 300, 0);
        clip->addAudioSample(reader, 300, 200, -1);
        clip->add_video_samples(reader, 500, 300, 0);
        clip->addAudioSample(reader, 800, 200, -1);
        clip->add_video_samples(reader, 1000, 400, 0);
    }

    // Byte i of the file is patternByte(i), which lets a test tell from a byte in the output where
    // in the input it came from.
    TempFile damaged{patternBytes(kDamagedSize)};
    ScanBuffer reader{damaged.path, ScanBuffer::kWriteWindow};
    TempFolder folder;
    ManualClock stillClock{50};
    std::unique_ptr<ClipBuilder> clip;
    std::string output;
};

TEST_F(ClipWritingTest, AnEmptyListOnlySaysSo) {
    clip->set_output_path(output);
    LogCapture log(LOG_TRACE);
    clip->dump();
    // Comparing the whole log, rather than searching it, also shows that no finished, total or
    // completed line comes out for an empty list.
    EXPECT_EQ(log.lines, std::vector<std::string>{"[MESAGE] nothing to dump"});
    clip->reset_clip(false);
    EXPECT_FALSE(exists(output));
    // The number moves on when a clip that had a writer ends, and an empty list opens none.
    EXPECT_EQ(clip->clipIndex, 0);
}

TEST_F(ClipWritingTest, FinishedLineCarriesThePercentAndThePath) {
    clip->set_output_path(output);
    addMixedSamples();
    LogCapture log(LOG_MESAGE);
    clip->dump();
    ASSERT_FALSE(log.lines.empty());
    // The finished line comes ahead of the totals and announces the percent and path the run is
    // set to; it does not mean that the samples are written.
    EXPECT_EQ(log.lines.front(), "[MESAGE] finished100% of " + output + "...");
    EXPECT_EQ(log.startingWith("[MESAGE] finished").size(), 1u);
    EXPECT_TRUE(log.contains("[MESAGE] total video size:        1000"));
    EXPECT_TRUE(log.contains("[MESAGE] total audio size:          400"));
    // This line marks the end of dump(), not success: a clip whose output cannot be created ends
    // with it too.
    EXPECT_EQ(log.lines.back(), "[MESAGE] anly completed");
    clip->reset_clip(false);
}

// One mix of samples and the warnings it must give. The last two flags say whether the line about
// missing pictures and the one about missing sound are expected.
struct MissingTrackCase {
    const char* name;
    bool withReference;  // one with sound
    bool video;
    bool audio;
    bool noPictureLine;
    bool noSoundLine;
};

class MissingTrackTest : public ClipWritingTest, public ::testing::WithParamInterface<MissingTrackCase> {};

// No clip loses a whole track silently.
TEST_P(MissingTrackTest, AClipWithoutPicturesOrWithoutTheReferencesSoundSaysSo) {
    const MissingTrackCase c = GetParam();
    const std::string fixture = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/model/avc_sowt.mov";
    auto reference = std::make_unique<ReferenceProfile>(fixture, false);
    // The rows rest on this recording having sound: without an audio track in it, no row could
    // expect the warning about missing sound.
    ASSERT_NE(reference->audioTrack(0), nullptr);
    // The clip holds a plain pointer and the test keeps the ownership, so the profile has to live
    // through dump().
    if (c.withReference) clip->reference = reference.get();
    clip->set_output_path(output);
    if (c.video) clip->add_video_samples(reader, 0, 300, 0);
    if (c.audio) clip->addAudioSample(reader, 300, 200, -1);
    LogCapture log(LOG_WARNING);
    clip->dump();
    const std::vector<std::string> picture{"[WARNING] no picture found: the clip " + output + " holds no video"};
    const std::vector<std::string> sound{"[WARNING] no sound found although the reference has sound: the clip " +
                                         output + " holds no audio"};
    // Comparing full lists checks both ways: the line appears once with the exact path, or not at
    // all.
    EXPECT_EQ(log.startingWith("[WARNING] no picture"), c.noPictureLine ? picture : std::vector<std::string>{});
    EXPECT_EQ(log.startingWith("[WARNING] no sound"), c.noSoundLine ? sound : std::vector<std::string>{});
    clip->reset_clip(false);
}

// The picture warning does not depend on a reference: both audio_only rows expect it. The sound
// warning needs one, as nothing else says that sound was due: video_only expects it,
// video_only_no_reference does not.
INSTANTIATE_TEST_SUITE_P(Cases, MissingTrackTest,
                         ::testing::Values(MissingTrackCase{"both", true, true, true, false, false},
                                           MissingTrackCase{"video_only", true, true, false, false, true},
                                           MissingTrackCase{"audio_only", true, false, true, true, false},
                                           MissingTrackCase{"video_only_no_reference", false, true, false, false, false},
                                           MissingTrackCase{"audio_only_no_reference", false, false, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits are the percent of the bytes found of a kind, 1000 for video and 400 for audio. The
// counts are the samples that reach the file; their bytes may pass the limit, because a sample is
// not cut to fit it.
struct PercentCase {
    int32_t percent;
    uint32_t videoSamples;
    uint32_t audioSamples;
    int64_t videoLimit;
    int64_t audioLimit;
};

class ScanPercentTest : public ClipWritingTest, public ::testing::WithParamInterface<PercentCase> {};

// A sample goes out whole while the bytes of its kind before it are below the limit. At 50 percent
// the video limit is 500: the first sample starts at 0 and the second at 300, so both are written,
// 600 bytes together, and the third, starting at 600, is skipped. The audio limit is 200, and the
// second audio sample starts at exactly 200, so it is skipped as well.
TEST_P(ScanPercentTest, EachKindIsWrittenUpToItsShareOfTheFoundBytes) {
    const PercentCase c = GetParam();
    clip->set_output_path(output);
    clip->set_scan_percent(c.percent);
    addMixedSamples();
    LogCapture log(LOG_MESAGE);
    clip->dump();
    EXPECT_TRUE(log.contains("total video size:        " + std::to_string(c.videoLimit)));
    EXPECT_TRUE(log.contains("total audio size:          " + std::to_string(c.audioLimit)));
    if (c.percent == 0) {
        // With both limits at 0 the writing stops ahead of the first sample, so these two lines
        // must be neighbours. The ASSERT guards the step to reached + 1, which would leave the
        // list if the first line were missing.
        const auto reached = std::find(log.lines.begin(), log.lines.end(), "[MESAGE] scan portion reached");
        ASSERT_NE(reached, log.lines.end());
        EXPECT_EQ(*(reached + 1), "[MESAGE] anly completed");
    }
    clip->reset_clip(false);
    // Opened after reset_clip(), because the output gets its name when the clip is complete.
    WrittenFile written(output);
    ASSERT_NE(written.file, nullptr);
    EXPECT_EQ(written.videoSamples(), c.videoSamples);
    EXPECT_EQ(written.audioSamples(), c.audioSamples);
}

// At 0 percent a file is still made: it has to open and hold no samples.
INSTANTIATE_TEST_SUITE_P(Percents, ScanPercentTest,
                         ::testing::Values(PercentCase{100, 3, 2, 1000, 400}, PercentCase{50, 2, 1, 500, 200},
                                           PercentCase{0, 0, 0, 0, 0}),
                         [](const auto& info) { return "percent" + std::to_string(info.param.percent); });

TEST_F(ClipWritingTest, SamplesAreTheDamagedFilesBytesInTheOrderFound) {
    clip->set_output_path(output);
    // The higher offset is added first, so a writer that sorted the samples by their place in the
    // damaged file would fail here.
    clip->add_video_samples(reader, 4000, 100, 0);
    clip->add_video_samples(reader, 2000, 50, 0);
    clip->dump();
    clip->reset_clip(false);
    WrittenFile written(output);
    ASSERT_EQ(written.videoSamples(), 2u);
    const std::vector<uint8_t> bytes = readFileBytes(output);
    const uint64_t first = GetSampleOffset(written.file->videoTrack, 1);
    const uint64_t second = GetSampleOffset(written.file->videoTrack, 2);
    // The second sample starts right behind the 100 bytes of the first: nothing lies between them
    // in the media data.
    EXPECT_EQ(second, first + 100);
    for (uint64_t i = 0; i < 100; ++i) ASSERT_EQ(bytes.at(first + i), patternByte(4000 + i));
    for (uint64_t i = 0; i < 50; ++i) ASSERT_EQ(bytes.at(second + i), patternByte(2000 + i));
}

TEST_F(ClipWritingTest, ProgressLinesGoOutOnlyWhenASecondHasPassed) {
    clip->set_output_path(output);
    addMixedSamples();
    {
        // The fixture's clock stands still, so no second passes during this dump(), however long
        // it takes.
        LogCapture log(LOG_DATA);
        clip->dump();
        EXPECT_TRUE(log.startingWith("[DATA] progress ofs=").empty());
    }
    // Empties the list as well; otherwise the second pass would hold ten samples and the expected
    // percentages would be off.
    clip->reset_clip(true);
    addMixedSamples();
    TickingClock ticking;
    clip->clock = &ticking;
    LogCapture log(LOG_DATA);
    clip->dump();
    const auto lines = log.startingWith("[DATA] progress ofs=");
    // One line for each of the five samples. The first stands at 300 of the 1400 bytes, 300 / 1400
    // = 21.4286%, and the last at 1400, which is 100%.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "[DATA] progress ofs=         300 - 21.4286%");
    EXPECT_EQ(lines.back(), "[DATA] progress ofs=        1400 - 100%");
    clip->reset_clip(false);
}

TEST_F(ClipWritingTest, SkippedSamplesStillGetTheirProgressTest) {
    // The limits become 500 of the 1000 video bytes and 200 of the 400 audio bytes added below.
    clip->set_scan_percent(50);
    clip->add_video_samples(reader, 0, 300, 0);
    clip->add_video_samples(reader, 300, 300, 0);
    clip->add_video_samples(reader, 600, 400, 0);  // beyond the video limit of 500: skipped
    clip->addAudioSample(reader, 1000, 200, -1);
    clip->addAudioSample(reader, 1200, 200, -1);  // both limits reached before it
    TickingClock ticking;
    clip->clock = &ticking;
    LogCapture log(LOG_DATA);
    clip->dump();
    // Without "-o" there is no file, but the samples are still read back and reported.
    const auto lines = log.startingWith("[DATA] progress ofs=");
    // Four lines for five samples. The count goes to 300 and 600, stays at 600 for the skipped
    // sample, whose test of the clock still runs, and reaches 800 with the first audio sample.
    // Ahead of the fifth sample both limits are reached (600 of 500, 200 of 200) and the loop
    // ends, so that sample has no line. The percent is taken of the 1400 bytes found, not of the
    // limits: 600 / 1400 = 42.8571%.
    const std::vector<std::string> expected = {
        "[DATA] progress ofs=         300 - 21.4286%", "[DATA] progress ofs=         600 - 42.8571%",
        "[DATA] progress ofs=         600 - 42.8571%", "[DATA] progress ofs=         800 - 57.1429%"};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(log.contains("[MESAGE] scan portion reached"));
    EXPECT_EQ(clip->file.writer, nullptr);
}

TEST_F(ClipWritingTest, WithoutAnOutputPathNothingIsCreatedAndNothingRenamed) {
    addMixedSamples();
    LogCapture log(LOG_MESAGE);
    clip->dump();
    // The finished line is logged without an output too, with nothing between "of" and the dots.
    EXPECT_EQ(log.lines.front(), "[MESAGE] finished100% of ...");
    EXPECT_EQ(clip->file.writer, nullptr);
    clip->reset_clip(false);
    // No writer was opened, so there is no file to complete and no name to move on from.
    EXPECT_EQ(clip->clipIndex, 0);
    EXPECT_EQ(clip->outputPath, "");
}

// next_clip() ends the clip, clears the list and sets the next name. The number is put on the path
// given to set_output_path(), not on the last name used, so the names run out.mp4, out_1.mp4,
// out_2.mp4 and not out_1_2.mp4. The first clip carries no number.
TEST_F(ClipWritingTest, ClipsAreNumberedFromTheOutputPath) {
    clip->set_output_path(output);
    for (int i = 0; i < 2; ++i) {
        clip->add_video_samples(reader, 0, 100, 0);
        clip->dump();
        clip->next_clip();
    }
    EXPECT_EQ(clip->clipIndex, 2);
    EXPECT_EQ(clip->outputPath, folder.path("out_2.mp4"));
    EXPECT_TRUE(exists(output));
    EXPECT_TRUE(exists(folder.path("out_1.mp4")));
    EXPECT_TRUE(clip->samples.empty());

    // No writer: neither the index nor the path moves.
    LogCapture log(LOG_DATA);
    clip->reset_clip(true);
    EXPECT_EQ(clip->clipIndex, 2);
    EXPECT_EQ(clip->outputPath, folder.path("out_2.mp4"));
    // The line gives the path as it stands, still out_2.mp4, because no clip was written since the
    // last call.
    clip->next_clip();
    EXPECT_TRUE(log.contains("[DATA] next clip: " + folder.path("out_2.mp4")));
}

TEST_F(ClipWritingTest, ResetClipReportsTheFoundBytesAndKeepsTheListWhenAsked) {
    clip->set_output_path(output);
    clip->set_scan_percent(50);
    addMixedSamples();
    clip->dump();
    LogCapture log(LOG_DATA);
    clip->reset_clip(false);
    // The totals are the bytes found, 1000 and 400, not the share that 50 percent let through to
    // the file.
    EXPECT_TRUE(log.contains("[DATA] total video size: 1000"));
    EXPECT_TRUE(log.contains("[DATA] total audio size: 400"));
    // With false the five entries stay while both byte counters go back to 0, so from here on the
    // counters no longer match the list.
    EXPECT_EQ(clip->samples.size(), 5u);
    EXPECT_EQ(clip->samples.videoBytes, 0);
    EXPECT_EQ(clip->samples.audioBytes, 0);
    EXPECT_EQ(clip->outputPath, folder.path("out_1.mp4"));
}

TEST_F(ClipWritingTest, AFileNameWithoutExtensionNumbersWithoutATrailingDot) {
    // The dot in the folder's name must not be taken for the start of an extension, which would
    // put the number there (my_1.dir/clip). The file name has no dot, so the number goes at its
    // end.
    const std::string dotted = folder.path("my.dir");
    std::filesystem::create_directories(dotted);
    clip->set_output_path(dotted + "/clip");
    clip->add_video_samples(reader, 0, 100, 0);
    clip->dump();
    clip->reset_clip(true);
    EXPECT_TRUE(exists(dotted + "/clip"));
    EXPECT_EQ(clip->outputPath, dotted + "/clip_1");
}

TEST_F(ClipWritingTest, AnOutputThatCannotBeCreatedIsNoSuccess) {
    // The folders above the file do not exist and are not made, so the opening of the output
    // fails.
    const std::string missing = folder.path("no/such/folder/out.mp4");
    clip->set_output_path(missing);
    addMixedSamples();
    TickingClock ticking;
    clip->clock = &ticking;
    LogCapture log(LOG_DATA);
    clip->dump();
    EXPECT_TRUE(log.startingWith("[MESAGE] finished").empty());
    EXPECT_TRUE(log.contains("[ERROR] the output file cannot be created: " + missing));
    // The rest of the clip goes on: the samples are still read back and reported.
    EXPECT_EQ(log.startingWith("[DATA] progress ofs=").size(), 5u);
    EXPECT_EQ(log.lines.back(), "[MESAGE] anly completed");
    clip->reset_clip(false);
    // No writer was opened, so the number and the path stay as they were set.
    EXPECT_EQ(clip->clipIndex, 0);
    EXPECT_EQ(clip->outputPath, missing);
}

TEST_F(ClipWritingTest, ADamagedFileThatCannotBeReadAgainWritesNoClip) {
    clip->set_output_path(output);
    addMixedSamples();
    // dump() reads the samples back through inputPath and not through the reader they were added
    // with. Pointing it at a missing file after the adding makes just the reading back fail.
    clip->inputPath = folder.path("gone.mp4");
    LogCapture log(LOG_MESAGE);
    clip->dump();
    EXPECT_TRUE(log.startingWith("[MESAGE] finished").empty());
    EXPECT_TRUE(log.contains("[ERROR] cannot read the samples back from " + clip->inputPath));
    EXPECT_FALSE(exists(output));
}

// The output path names an input under another spelling; the input must stay as it was.
struct OverwriteCase {
    const char* name;
    // With both flags false the target is the damaged file itself. One flag makes the reference
    // known by its path alone, the other by its parsed profile alone, so either way of knowing an
    // input is checked by itself.
    bool viaReferencePath;
    bool viaParsedReference;
};

class OverwriteRefusalTest : public ClipWritingTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteRefusalTest, AnInputIsNeverWrittenOver) {
    const OverwriteCase c = GetParam();
    const std::string fixture = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/model/avc_aac.mp4";
    // The target is a copy, so a refusal that does not work overwrites the copy and not the
    // recording under tests/data.
    const std::string referenceCopy = folder.path("reference.mp4");
    std::filesystem::copy_file(fixture, referenceCopy);
    auto reference = std::make_unique<ReferenceProfile>(referenceCopy, false);
    ASSERT_TRUE(reference->hasFile());
    std::string target = damaged.path;
    if (c.viaReferencePath) {
        clip->referencePath = referenceCopy;
        target = referenceCopy;
    }
    if (c.viaParsedReference) {
        clip->reference = reference.get();
        target = referenceCopy;
    }
    // Taken before dump(), so that the comparison at the end shows a change of even one byte.
    const std::vector<uint8_t> before = readFileBytes(target);
    // Joining with "." keeps the dot, as in folder/./reference.mp4: another string for the same
    // file, which a plain comparison of the two paths would let through.
    const std::filesystem::path spelled = std::filesystem::path(target).parent_path() / "." /
                                          std::filesystem::path(target).filename();
    clip->set_output_path(spelled.string());
    addMixedSamples();
    LogCapture log(LOG_MESAGE);
    clip->dump();
    clip->reset_clip(false);
    EXPECT_TRUE(log.contains("[ERROR] refused to write over an input file: " + spelled.string()));
    EXPECT_TRUE(log.startingWith("[MESAGE] finished").empty());
    EXPECT_EQ(readFileBytes(target), before);
    // A refused output opens no writer, so its number is not used up.
    EXPECT_EQ(clip->clipIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, OverwriteRefusalTest,
                         ::testing::Values(OverwriteCase{"damaged", false, false},
                                           OverwriteCase{"referencePath", true, false},
                                           OverwriteCase{"parsedReference", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hard link is a second name for the same data, and bringing both paths to one spelling does not
// reveal it; the files themselves have to be compared. Writing to the link would change the
// damaged file, hence the check of its full contents.
TEST_F(ClipWritingTest, AHardLinkToTheDamagedFileIsRefusedToo) {
    const std::string link = folder.path("link.mp4");
    std::filesystem::create_hard_link(damaged.path, link);
    clip->set_output_path(link);
    addMixedSamples();
    LogCapture log(LOG_MESAGE);
    clip->dump();
    EXPECT_TRUE(log.startingWith("[MESAGE] finished").empty());
    EXPECT_EQ(readFileBytes(damaged.path), patternBytes(kDamagedSize));
}

// Sound for two tracks. The reference's last audio chunk size is the share: the bytes one track
// takes before it is the next one's turn. The profile names a file that was not put there, as
// these tests need just the chunk size, which they set by hand.
class AudioSplitTest : public ClipWritingTest {
protected:
    void SetUp() override {
        // Has to run first: it creates the clip that the lines below fill in.
        ClipWritingTest::SetUp();
        reference = std::make_unique<ReferenceProfile>(folder.path("none.mp4"), false);
        reference->lastAudioChunkSize = 4096;
        clip->reference = reference.get();
        clip->audio.trackCount = 2;
        clip->set_output_path(output);
    }
    // Owned here because the clip keeps a plain pointer to it, which dump() still needs.
    std::unique_ptr<ReferenceProfile> reference;
};

// One part of an audio sample as a track of the clip holds it.
struct AudioPart {
    int track;
    uint32_t sample;  // 1-based, in the track
    uint64_t from;    // in the damaged file
    uint32_t size;
};

// One sample of sound, the share it is cut by, and the parts expected in the order they lie in the
// file.
struct AudioSplitCase {
    const char* name;
    int32_t share;  // the reference's last audio chunk
    int32_t size;   // of the sample, found at 1000
    std::vector<AudioPart> parts;
};

class AudioRoundsTest : public AudioSplitTest, public ::testing::WithParamInterface<AudioSplitCase> {};

// The tracks' chunks follow each other in track order, round after round: a gap of more than
// one round (ffmpeg's interleave of mono tracks) goes on with the first track, a last round
// of shorter chunks is shared out evenly, and no byte of the sample is lost.
TEST_P(AudioRoundsTest, EveryByteGoesToItsTrackInTheOrderOfTheSample) {
    const AudioSplitCase& c = GetParam();
    reference->lastAudioChunkSize = c.share;
    clip->addAudioSample(reader, 1000, c.size, -1);
    clip->dump();
    clip->reset_clip(false);
    WrittenFile written(output);
    ASSERT_NE(written.file, nullptr);
    // The parts are looked up by track number, so the count has to hold before the loop indexes
    // audioTracks.
    ASSERT_EQ(written.file->audioTrackCount, 2);
    const std::vector<uint8_t> bytes = readFileBytes(output);
    // The first part in these rows belongs to track 0, so its first sample marks where the sound
    // begins in the media data.
    uint64_t expectedAt = GetSampleOffset(written.file->audioTracks[0], 1);
    uint32_t counts[2] = {};
    for (const AudioPart& part : c.parts) {
        const Mp4Track* track = written.file->audioTracks[part.track];
        ASSERT_EQ(GetSampleSize(track, part.sample), part.size) << part.track << "/" << part.sample;
        const uint64_t at = GetSampleOffset(track, part.sample);
        // The media data holds the parts one after the other, as the sample held them.
        EXPECT_EQ(at, expectedAt);
        expectedAt = at + part.size;
        for (uint64_t i = 0; i < part.size; ++i) ASSERT_EQ(bytes.at(at + i), patternByte(part.from + i));
        counts[part.track] += 1;
    }
    // Equal counts show that a track holds no samples beyond the parts listed.
    EXPECT_EQ(written.audioSamples(0), counts[0]);
    EXPECT_EQ(written.audioSamples(1), counts[1]);
}

// With two tracks, 6656 bytes at a share of 2048 are one round of 4096 and a rest of 2560, halved
// to 1280 each. 10000 bytes at a share of 4096 are one round of 8192 and a rest of 1808, so 904
// each; the source offsets go on at 1000 + 8192 = 9192 and then 10096.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioRoundsTest,
    ::testing::Values(AudioSplitCase{"OneRound", 4096, 8192, {{0, 1, 1000, 4096}, {1, 1, 5096, 4096}}},
                      AudioSplitCase{"TwoRounds",
                                     2048,
                                     8192,
                                     {{0, 1, 1000, 2048}, {1, 1, 3048, 2048}, {0, 2, 5096, 2048}, {1, 2, 7144, 2048}}},
                      AudioSplitCase{"ALastRoundOfShorterChunks",
                                     2048,
                                     6656,
                                     {{0, 1, 1000, 2048}, {1, 1, 3048, 2048}, {0, 2, 5096, 1280}, {1, 2, 6376, 1280}}},
                      AudioSplitCase{"MoreThanARound",
                                     4096,
                                     10000,
                                     {{0, 1, 1000, 4096}, {1, 1, 5096, 4096}, {0, 2, 9192, 904}, {1, 2, 10096, 904}}}),
    [](const auto& info) { return std::string(info.param.name); });

// PCM of several tracks whose chunks alternate in length (23 and 24 blocks of 1024 samples at
// 29.97 pictures a second): a round of other chunks is shared evenly, not by the reference's
// last chunk, which would give the first track the start of the second's. A gap of fewer
// chunks than a round holds them for the tracks from the one the gap before stopped at (a
// muxer puts the later tracks' first chunks behind the first picture). Any other is cut by
// the share from the first track, a shorter round last unless the sound put it first.
TEST(ClipWritePlanTest, RoundsOfOtherChunksAreSharedEvenly) {
    // The split is given as firstTrack, chunks and roundsBeforeShorter: {0, 2, -1} is two chunks
    // from track 0 on, and {-1, 0, 1} has no chunk count but a shorter round after one full round.
    struct Case {
        const char* what;
        int32_t tracks;
        int32_t frame;  // bytes of a sample frame of a track; 0 for AAC
        int64_t size;
        AudioSplit split;
        std::vector<std::pair<int32_t, int64_t>> parts;  // track, bytes
    };
    // Without a chunk count, 102400 bytes lie near a round of 2 * 49152 = 98304 and are halved,
    // while 80000 are cut by the share into 49152 and 30848. 120000 leaves 21696 after a round,
    // 10848 each. Even parts must be whole sample frames: 94210 / 2 = 47105 is no multiple of 4,
    // so the share cuts there. In the last row the rest of 21692 gives 10846, again no multiple of
    // 4, and the shorter round goes last although the split puts it first.
    const Case cases[] = {
        {"a round of shorter chunks", 2, 2, 94208, {0, 2, -1}, {{0, 47104}, {1, 47104}}},
        {"three tracks", 3, 2, 141312, {0, 3, -1}, {{0, 47104}, {1, 47104}, {2, 47104}}},
        {"a round of longer chunks", 2, 2, 102400, {-1, 0, -1}, {{0, 51200}, {1, 51200}}},
        {"a round of the share's chunks", 2, 2, 98304, {-1, 0, -1}, {{0, 49152}, {1, 49152}}},
        {"the second track's first chunk", 2, 2, 24576, {1, 1, -1}, {{1, 24576}}},
        {"the third track's first chunk", 3, 2, 47104, {2, 1, -1}, {{2, 47104}}},
        {"the last two tracks' chunks", 3, 2, 94208, {1, 2, -1}, {{1, 47104}, {2, 47104}}},
        {"three first chunks of half the share", 4, 2, 73728, {0, 3, -1}, {{0, 24576}, {1, 24576}, {2, 24576}}},
        {"chunks far shorter than the share", 2, 2, 80000, {-1, 0, -1}, {{0, 49152}, {1, 30848}}},
        {"whole chunks and a piece cut by the end of the file",
         3,
         2,
         98500,
         {-1, 0, -1},
         {{0, 49152}, {1, 49152}, {2, 196}}},
        {"far above a round", 2, 2, 120000, {-1, 0, -1}, {{0, 49152}, {1, 49152}, {0, 10848}, {1, 10848}}},
        {"no whole sample frames each", 2, 4, 94210, {-1, 0, -1}, {{0, 49152}, {1, 45058}}},
        {"AAC", 2, 0, 94208, {-1, 0, -1}, {{0, 49152}, {1, 45056}}},
        {"a shorter round first", 2, 2, 120000, {-1, 0, 0}, {{0, 10848}, {1, 10848}, {0, 49152}, {1, 49152}}},
        {"a shorter round between two",
         2,
         2,
         218304,
         {-1, 0, 1},
         {{0, 49152}, {1, 49152}, {0, 10848}, {1, 10848}, {0, 49152}, {1, 49152}}},
        {"a shorter round first of no whole sample frames",
         2,
         4,
         119996,
         {-1, 0, 0},
         {{0, 49152}, {1, 49152}, {0, 10846}, {1, 10846}}},
    };
    for (const Case& c : cases) {
        ClipWritePlan plan;
        plan.audioTrackCount = c.tracks;
        // 24 blocks of 1024 mono 16-bit samples: 24 * 1024 * 2 = 49152 bytes. A chunk of 23 blocks
        // is 47104, the size many rows use.
        plan.audioShare = 49152;
        plan.audioFixedSampleSize = c.frame;
        std::vector<std::pair<int32_t, int64_t>> parts;
        int64_t expectedAt = 0;
        // Positions count from the start of the sample, and a part must begin where the one before
        // it ended. Together with the sizes compared below, this rules out both gaps and overlaps.
        plan.forEachAudioPart(c.size, c.split, [&](int32_t track, int64_t position, int64_t bytes) {
            EXPECT_EQ(position, expectedAt) << c.what;
            expectedAt += bytes;
            parts.emplace_back(track, bytes);
        });
        EXPECT_EQ(parts, c.parts) << c.what;
    }
}

// How many chunks a gap shorter than a round holds. The clip's first sound and a round under
// way (`room`: the chunks left of it) may hold the muxer's first chunks, half the share long;
// elsewhere the end of a cut file leaves whole chunks and a piece of one, cut by the share.
TEST(ClipWritePlanTest, ChunksInAShortRound) {
    // An expected 0 means that the size does not split into such chunks, and the gap is left to be
    // cut by the share.
    struct Case {
        const char* what;
        int32_t tracks;
        int32_t frame;
        int64_t size;
        int32_t room;
        int32_t chunks;
    };
    // 94208 is two chunks of 47104, counted for three tracks with a room of 3 but not with a room
    // of 0. 73728 / 3 and 172032 / 7 both give 24576, half the share. 49152 could be two such
    // halves, but with a room of 1 it counts as one chunk. 98304 for two tracks is a full round
    // and so no short one, and 94210 / 2 = 47105 is no multiple of the 4-byte frame.
    const Case cases[] = {
        {"a whole round of shorter chunks", 2, 2, 94208, 0, 2},
        {"two chunks of three tracks at the clip's start", 3, 2, 94208, 3, 2},
        {"two chunks of three tracks, no round under way", 3, 2, 94208, 0, 0},
        {"three chunks of half the share", 4, 3, 73728, 4, 3},
        {"seven chunks of half the share", 8, 3, 172032, 8, 7},
        {"the last track's chunk", 3, 2, 47104, 1, 1},
        {"one chunk", 3, 2, 47104, 0, 1},
        {"half chunks beyond the room", 3, 2, 49152, 1, 1},
        {"whole chunks and a short piece", 3, 2, 118304, 3, 0},
        {"two chunks a little short of the share, one of them the next round's", 3, 2, 94208, 1, 2},
        {"a whole round", 2, 2, 98304, 2, 0},
        {"no whole sample frames each", 2, 4, 94210, 2, 0},
        {"AAC", 2, 0, 94208, 2, 0},
    };
    for (const Case& c : cases) {
        ClipWritePlan plan;
        plan.audioTrackCount = c.tracks;
        plan.audioShare = 49152;
        plan.audioFixedSampleSize = c.frame;
        EXPECT_EQ(plan.chunksInShortRound(c.size, c.room), c.chunks) << c.what;
    }
}

// The tracks' chunks follow each other in track order from gap to gap: gaps shorter than a
// round of PCM go on with the track after the last one given, any other begins a round, and a
// new clip begins with the first track.
TEST_F(AudioSplitTest, PcmGapsShorterThanARoundGoOnWithTheNextTrack) {
    // Set before the samples are added, because addAudioSample() works out the split and stores it
    // with the sample: the checks below read it without a dump().
    clip->audio.codec = "sowt";
    clip->audio.channels = 1;
    clip->audio.sampleBits = 16;
    // Two tracks at a share of 4096 make a round of 8192. The gaps of 2048 go to track 0 and then
    // track 1. 8192 is a full round, with no first track (-1) and no count. 4096 is one chunk for
    // track 0, which leaves track 1 next. 8000 is two chunks of 4000, for track 1 and then track 0
    // of the next round, so the last 2048 falls to track 1 again.
    for (const int32_t size : {2048, 2048, 8192, 4096, 8000, 2048}) clip->addAudioSample(reader, 1000, size, -1);
    std::vector<int32_t> firstTracks;
    for (const SampleRef& s : clip->samples) firstTracks.push_back(s.split.firstTrack);
    std::vector<int32_t> chunks;
    for (const SampleRef& s : clip->samples) chunks.push_back(s.split.chunks);
    EXPECT_EQ(firstTracks, (std::vector<int32_t>{0, 1, -1, 0, 1, 1}));
    EXPECT_EQ(chunks, (std::vector<int32_t>{1, 1, 0, 1, 2, 1}));
    clip->reset_clip(true);
    clip->addAudioSample(reader, 1000, 4096, -1);
    clip->addAudioSample(reader, 1000, 4096, -1);
    ASSERT_EQ(clip->samples.size(), 2u);
    EXPECT_EQ(clip->samples[0].split.firstTrack, 0);
    EXPECT_EQ(clip->samples[1].split.firstTrack, 1);
}

// A gap of PCM that opens with a round of shorter chunks, as a muxer that cuts chunks by
// whole packets writes it in the middle of a recording: each track gets its own sound, in
// order, as the sound's levels and steps tell.
TEST_F(AudioSplitTest, AGapThatOpensWithItsShorterRoundGivesEachTrackItsOwnSound) {
    constexpr int32_t tracks = 3;
    constexpr int64_t shareFrames = 1024;
    const PcmFrameShape shape{16, 1, true};
    // A round of 512 frames a track, then one of 1024. With three tracks and 2 bytes a frame that
    // is 3072 + 6144 = 9216 bytes, where a round of the share has 6144.
    std::vector<uint8_t> file = pcmGapOfRounds(GapSound::EqualTones, tracks, {shareFrames / 2, shareFrames}, shape);
    const int32_t size = static_cast<int32_t>(file.size());
    file.resize(file.size() + 64);  // a sample is never the whole file
    // Replaces the contents of the file that dump() reads back by path. A new reader is opened
    // because the fixture's was made over the old contents.
    damaged.write(file);
    ScanBuffer gapReader(damaged.path, ScanBuffer::kWriteWindow);
    clip->audio.codec = "sowt";
    clip->audio.channels = 1;
    clip->audio.sampleBits = 16;
    clip->audio.trackCount = tracks;
    // The share is in bytes: 1024 frames of 2 bytes make 2048.
    reference->lastAudioChunkSize = static_cast<int32_t>(shareFrames * 2);
    clip->addAudioSample(gapReader, 0, size, -1);
    ASSERT_EQ(clip->samples.size(), 1u);
    // 0 puts the shorter round ahead of the first full one. Cut by the share from the start, the
    // first 2048 bytes would run past the 1024 bytes of track 0 and give it the sound of track 1.
    ASSERT_EQ(clip->samples[0].split.roundsBeforeShorter, 0);
    clip->dump();
    clip->reset_clip(false);
    WrittenFile written(output);
    ASSERT_NE(written.file, nullptr);
    ASSERT_EQ(written.file->audioTrackCount, tracks);
    const std::vector<uint8_t> bytes = readFileBytes(output);
    for (int32_t t = 0; t < tracks; ++t) {
        std::vector<uint8_t> expected;
        // A track gets 512 + 1024 = 1536 frames, and n runs on from its first chunk into its
        // second, so a swapped or shifted chunk shows.
        for (int64_t n = 0; n < shareFrames * 3 / 2; ++n)
            putGapSample(expected, gapSoundAt(GapSound::EqualTones, t, n, 32767), 16, true);
        std::vector<uint8_t> got;
        const Mp4Track* track = written.file->audioTracks[t];
        // Samples count from 1. They are gathered one by one because the chunks of the other
        // tracks lie between the two chunks of this one.
        for (uint32_t i = 1; i <= written.audioSamples(t); ++i) {
            const uint64_t at = GetSampleOffset(track, i);
            got.insert(got.end(), bytes.begin() + static_cast<int64_t>(at),
                       bytes.begin() + static_cast<int64_t>(at + GetSampleSize(track, i)));
        }
        EXPECT_EQ(got, expected) << "track " << t;
    }
}

TEST_F(AudioSplitTest, AShortSampleLeavesTheLastTracksWithoutAPart) {
    // 3000 bytes are less than one share of 4096, so the first track takes them whole and nothing
    // is left for the second.
    clip->addAudioSample(reader, 1000, 3000, -1);
    clip->dump();
    clip->reset_clip(false);
    WrittenFile written(output);
    EXPECT_EQ(written.audioSamples(0), 1u);
    EXPECT_EQ(written.audioSamples(1), 0u);
    EXPECT_EQ(GetSampleSize(written.file->audioTracks[0], 1), 3000u);
}

// A negative chunk size from a damaged reference is no share at all, never a length.
TEST_F(AudioSplitTest, ANegativeChunkSizeGivesEveryTrackAnEmptyPart) {
    reference->lastAudioChunkSize = -5;
    clip->addAudioSample(reader, 1000, 10000, -1);
    clip->dump();
    clip->reset_clip(false);
    WrittenFile written(output);
    // The file is still completed and opens; just the sound is left out, as a share of no bytes
    // moves nothing into a track.
    ASSERT_NE(written.file, nullptr);
    EXPECT_EQ(written.audioSamples(0), 0u);
    EXPECT_EQ(written.audioSamples(1), 0u);
}

TEST_F(AudioSplitTest, MoreTracksThanTheWriterHoldsAreAskedForOnlyOnce) {
    // Far more tracks than a writer takes. The adding has to stop at the writer's limit, and the
    // clip goes on with the tracks it got.
    clip->audio.trackCount = 1000000;
    clip->addAudioSample(reader, 1000, 100, -1);
    clip->dump();
    ASSERT_NE(clip->file.writer, nullptr);
    EXPECT_EQ(clip->file.writer->trackCount, MAX_TRACKS);
    clip->reset_clip(false);
}

TEST_F(ClipWritingTest, PcmWithoutAReferenceTrackStoresWholeFrames) {
    clip->audio.codec = "sowt";
    clip->audio.channels = 2;
    clip->audio.sampleBits = 16;
    clip->set_output_path(output);
    clip->addAudioSample(reader, 0, 400, -1);
    clip->dump();
    EXPECT_EQ(clip->audioSampleDelta, 1);
    // A frame is 2 channels * 16 bits / 8 = 4 bytes, so the 400 bytes become 100 samples, each
    // lasting one unit of time.
    EXPECT_EQ(clip->audioFixedSampleSize, 4);
    ASSERT_NE(clip->file.writer, nullptr);
    EXPECT_EQ(clip->file.writer->audioTracks[0]->fixedSampleSize, 4u);
    EXPECT_EQ(clip->file.writer->audioTracks[0]->sampleCount, 100u);
    clip->reset_clip(false);
}

TEST_F(ClipWritingTest, In24IsNotTakenForFixedSizePcm) {
    clip->audio.codec = "in24";
    clip->set_output_path(output);
    clip->addAudioSample(reader, 0, 400, -1);
    clip->dump();
    // The clip falls back to the layout for packets: 1024 units of time a sample, and a fixed size
    // of 0, as for AAC, instead of the 1 and the frame size that "sowt" gets.
    EXPECT_EQ(clip->audioSampleDelta, 1024);
    EXPECT_EQ(clip->audioFixedSampleSize, 0);
    clip->reset_clip(false);
}

TEST_F(ClipWritingTest, TracksTakeTheReferencesFileTypeMatrixEndianFlagAndExtraAtom) {
    const std::string fixture = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/model/avc_sowt.mov";
    auto reference = std::make_unique<ReferenceProfile>(fixture, false);
    ASSERT_TRUE(reference->hasFile());
    Mp4Track* referenceAudio = reference->file->audioTracks[0];
    // These values are planted in the parsed profile, in memory, so that a match in the writer has
    // to come from copying them and not from a default.
    referenceAudio->endianFlag = 1;
    referenceAudio->extraAtom.size = 12;
    std::memcpy(referenceAudio->extraAtom.type, "damr", 4);
    referenceAudio->extraAtom.data[3] = 0x42;
    reference->file->videoTrack->matrix[5] = 0x33;
    clip->reference = reference.get();
    clip->audio.codec = "sowt";
    clip->set_output_path(output);
    clip->addAudioSample(reader, 0, 400, -1);
    clip->dump();
    ASSERT_NE(clip->file.writer, nullptr);
    EXPECT_EQ(clip->file.writer->ftyp.majorBrand, reference->fileInfo.ftyp.majorBrand);
    EXPECT_EQ(clip->file.writer->movieTimescale, reference->fileInfo.timescale);
    EXPECT_EQ(clip->file.writer->videoMatrix[5], 0x33);
    const Mp4Track* track = clip->file.writer->audioTracks[0];
    EXPECT_EQ(track->endianFlag, 1);
    EXPECT_EQ(track->extraAtom.size, 12u);
    EXPECT_EQ(std::memcmp(track->extraAtom.type, "damr", 4), 0);
    EXPECT_EQ(track->extraAtom.data[3], 0x42);
    // The reference's own PCM layout: its fixed size and delta.
    EXPECT_EQ(clip->audioFixedSampleSize, static_cast<int32_t>(referenceAudio->fixedSampleSize));
    EXPECT_EQ(clip->audioSampleDelta, static_cast<int32_t>(referenceAudio->sampleDelta));
    clip->reset_clip(false);
}

// The PCM tables count whole frames of the channels and size the written description
// states, whatever the reference's own table said of its sample size.
TEST_F(ClipWritingTest, PcmTablesCountFramesOfTheWrittenChannelsAndSize) {
    const std::string fixture = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/model/avc_sowt.mov";
    auto reference = std::make_unique<ReferenceProfile>(fixture, false);
    ASSERT_TRUE(reference->hasFile());
    // 1 and 7 contradict the two channels of 16 bits set below. Taken over, they would make the
    // table count 400 samples of one byte. The written table goes by 2 * 16 / 8 = 4 bytes instead,
    // which gives 400 / 4 = 100 samples.
    reference->file->audioTracks[0]->fixedSampleSize = 1;
    reference->file->audioTracks[0]->sampleDelta = 7;
    clip->reference = reference.get();
    clip->audio.codec = "sowt";
    clip->audio.channels = 2;
    clip->audio.sampleBits = 16;
    clip->set_output_path(output);
    clip->addAudioSample(reader, 0, 400, -1);
    clip->dump();
    EXPECT_EQ(clip->audioFixedSampleSize, 4);
    EXPECT_EQ(clip->audioSampleDelta, 1);
    clip->reset_clip(false);
    WrittenFile written(output);
    ASSERT_NE(written.file, nullptr);
    EXPECT_EQ(written.audioSamples(), 100u);
    EXPECT_EQ(written.file->audioTracks[0]->fixedSampleSize, 4u);
}

// A clip whose video format nobody knows would be written with a sample description of
// type 0, which nothing plays: it is not written, and the run fails.
TEST_F(ClipWritingTest, NoVideoCodecWritesNoClip) {
    clip->video.codec.clear();
    clip->set_output_path(output);
    addMixedSamples();
    LogCapture log(LOG_DATA);
    clip->dump();
    // This one line is the whole log: dump() gives up at once, so neither a finished nor a
    // completed line follows. An output that cannot be created is different, as dump() then goes
    // on to its end.
    EXPECT_EQ(log.lines, std::vector<std::string>{
                             "[ERROR] no video format known: give a reference recording from the same camera"});
    EXPECT_TRUE(clip->outputFailed);
    clip->reset_clip(false);
    EXPECT_FALSE(exists(output));
}

// Each written audio track takes the endian flag and the extra atom of the reference's
// audio track with the same index; a track beyond the reference's keeps the writer's own.
TEST_F(ClipWritingTest, EachAudioTrackTakesTheSameIndexReferenceTracksFlagAndAtom) {
    const std::string referencePath = folder.path("two_audio.mov");
    // The reference is written as a real file with two sound tracks, and closed before the profile
    // parses it.
    Mp4File* built = Create(referencePath, FtypRecord(), 600, 0);
    ASSERT_NE(built, nullptr);
    Mp4Track* builtVideo = AddVideoTrack(built, "avc1", 12800, 25.0, 64, 48);
    Mp4Track* builtAudio[2] = {AddSoundTrack(built, "sowt", 1, 48000, 16, 2, 4),
                               AddSoundTrack(built, "sowt", 1, 48000, 16, 2, 4)};
    const uint8_t bytes[400] = {};
    AddSamples(built, builtVideo, bytes, 100, 0);
    AddSamples(built, builtAudio[0], bytes, 400, 0);
    AddSamples(built, builtAudio[1], bytes, 400, 0);
    Close(built);
    auto reference = std::make_unique<ReferenceProfile>(referencePath, false);
    ASSERT_EQ(reference->file->audioTrackCount, 2);
    // The two tracks get different values, so that swapped indexes, or the first track's values
    // used for both, would show.
    const char* atomTypes[2] = {"aaa0", "bbb1"};
    for (int i = 0; i < 2; ++i) {
        Mp4Track* track = reference->file->audioTracks[i];
        track->endianFlag = static_cast<uint16_t>(i + 1);
        track->extraAtom.size = 12;
        std::memcpy(track->extraAtom.type, atomTypes[i], 4);
        track->extraAtom.data[0] = static_cast<uint8_t>(0x50 + i);
    }
    clip->reference = reference.get();
    // One track more than the reference has. The third finds no partner there and must keep flag 0
    // and an atom of size 0.
    clip->audio.trackCount = 3;
    clip->set_output_path(output);
    clip->addAudioSample(reader, 0, 400, -1);
    clip->dump();
    ASSERT_NE(clip->file.writer, nullptr);
    ASSERT_EQ(clip->file.writer->audioTrackCount, 3);
    for (int i = 0; i < 2; ++i) {
        const Mp4Track* track = clip->file.writer->audioTracks[i];
        EXPECT_EQ(track->endianFlag, i + 1);
        EXPECT_EQ(track->extraAtom.size, 12u);
        EXPECT_EQ(std::memcmp(track->extraAtom.type, atomTypes[i], 4), 0);
        EXPECT_EQ(track->extraAtom.data[0], 0x50 + i);
    }
    EXPECT_EQ(clip->file.writer->audioTracks[2]->endianFlag, 0);
    EXPECT_EQ(clip->file.writer->audioTracks[2]->extraAtom.size, 0u);
    clip->reset_clip(false);
}

TEST_F(ClipWritingTest, WriterFormatBecomesTheOutputStyle) {
    // Has to be set before dump(), which creates the writer and hands the number on to it.
    clip->writerFormat = 1;
    clip->set_output_path(output);
    clip->add_video_samples(reader, 0, 100, 0);
    clip->dump();
    ASSERT_NE(clip->file.writer, nullptr);
    EXPECT_EQ(clip->file.writer->outputStyle, 1u);
    clip->reset_clip(false);
}

}  // namespace
