// The checks against the reference's own index: verify's lines and repair rate, the sample
// check's differences and the key it waits for after each, and the import of "sim".

#include <gtest/gtest.h>

#include <memory>

#include "container/mp4.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/hand_reference.h"
#include "tests/engine/model/temp_file.h"

namespace {

// The last field carries the composition offset of a video sample, which verify prints as compofs.
// For audio the helper below puts -1 there.
SampleRef video(uint64_t offset, int32_t size = 10, int32_t extra = 0) {
    return SampleRef{offset, size, SAMPLE_KIND_VIDEO, extra};
}
SampleRef audio(uint64_t offset, int32_t size = 10) { return SampleRef{offset, size, SAMPLE_KIND_AUDIO, -1}; }

class VerifyTest : public ::testing::Test {
protected:
    // The clip gets a bare pointer and the fixture keeps ownership, so a test may also set it to
    // null.
    void SetUp() override { clip->reference = reference.get(); }
    // The scan's list, as if it had found these.
    void find(const std::vector<SampleRef>& found) {
        // Appended in the order given, which is the order verify walks them in.
        for (const SampleRef& sample : found) clip->samples.append(sample);
    }

    std::unique_ptr<ClipBuilder> clip = std::make_unique<ClipBuilder>();
    std::unique_ptr<ReferenceProfile> reference = handref::emptyReference();
};

// Found 300 lies past reference 200, so 200 is reported missing before 300 is compared. At 300 the
// sizes differ (11 against 10, sz 0), yet the offset is equal and the sample counts. That makes 3
// of 4, a rate of 75.
TEST_F(VerifyTest, PassedReferenceSamplesAreMissingAndOnlyOffsetsMatch) {
    reference->videoSamples = {video(100), video(200), video(300), video(400)};
    find({video(100), video(300, 11, 512), video(400)});
    LogCapture log(LOG_DATA);
    clip->verify_samples();
    const std::vector<std::string> want = {
        "[MESAGE] verifying samples by reference...",
        "[DATA] verified video sample        100/        10 compofs        0 --        100/        10 =>  ofs 1 sz 1",
        "[MESAGE] **missing video sample** (200/10sz)",
        "[DATA] verified video sample        300/        11 compofs      512 --        300/        10 =>  ofs 1 sz 0",
        "[DATA] verified video sample        400/        10 compofs        0 --        400/        10 =>  ofs 1 sz 1",
        "[MESAGE] video sample matches: 3 of 4",
        "[MESAGE] audio sample matches: 0 of 0",
        "[MESAGE] repair rate:       75",
        "[MESAGE] verify complete",
    };
    // Comparing the whole list fixes the order of the lines as well, and rules out any further
    // line.
    EXPECT_EQ(log.lines, want);
}

// Found 50 is compared with reference 100 and fails on the offset, but the reference position
// stays. Found 100 therefore still meets its own entry and both samples match. Moving on after
// every comparison would pair 100 with 200 and lose the match.
TEST_F(VerifyTest, ASampleBelowTheReferenceSampleDoesNotMoveOn) {
    reference->videoSamples = {video(100), video(200)};
    find({video(50), video(100), video(200)});
    LogCapture log(LOG_DATA);
    clip->verify_samples();
    EXPECT_TRUE(log.contains("verified video sample         50/        10 compofs        0 --        100/"));
    EXPECT_TRUE(log.contains("=>  ofs 0 sz 1"));
    EXPECT_TRUE(log.contains("[MESAGE] video sample matches: 2 of 2"));
    EXPECT_TRUE(log.startingWith("[MESAGE] **missing").empty());
}

// The last reference sample is never reported missing; found samples beyond it all meet it.
TEST_F(VerifyTest, TheLastReferenceSampleIsNeverMissing) {
    // Found 30 passes 10, which is reported missing, and then meets 20. As 20 is the last entry,
    // 40 is held against it too. Neither matches, but there is one missing line and not two.
    reference->audioSamples = {audio(10), audio(20)};
    find({audio(30), audio(40)});
    LogCapture log(LOG_DATA);
    clip->verify_samples();
    EXPECT_EQ(log.startingWith("[MESAGE] **missing audio sample** (10/10sz)").size(), 1u);
    EXPECT_EQ(log.startingWith("[DATA] verified audio sample").size(), 2u);
    EXPECT_TRUE(log.contains("[MESAGE] audio sample matches: 0 of 2"));
}

struct RateCase {
    const char* name;
    std::vector<SampleRef> listedVideo, listedAudio, found;
    // Eight characters wide with leading spaces, as the number is right-aligned in the line.
    const char* rate;
};

// Takes the clip, the reference and find() from VerifyTest, so a case has only its lists to give.
class RepairRateTest : public VerifyTest, public ::testing::WithParamInterface<RateCase> {};

// Each listed kind counts the same, however many samples it has. With all video and no audio
// found, the rate is (100 + 0) / 2 = 50. A kind the reference does not list is left out of the
// mean, so found audio without listed audio leaves 100. With nothing listed the rate is 0, with no
// division by a count of zero.
TEST_P(RepairRateTest, IsTheMeanOfTheListedKindsMatchPercentages) {
    reference->videoSamples = GetParam().listedVideo;
    reference->audioSamples = GetParam().listedAudio;
    find(GetParam().found);
    LogCapture log(LOG_MESAGE);
    clip->verify_samples();
    EXPECT_TRUE(log.contains(std::string("[MESAGE] repair rate: ") + GetParam().rate)) << testing::PrintToString(log.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RepairRateTest,
    ::testing::Values(RateCase{"all", {video(1), video(2)}, {audio(5)}, {video(1), audio(5), video(2)}, "     100"},
                      RateCase{"video_only_found", {video(1), video(2)}, {audio(5)}, {video(1), video(2)}, "      50"},
                      RateCase{"no_audio_listed", {video(1), video(2)}, {}, {video(1), video(2), audio(9)}, "     100"},
                      RateCase{"nothing_listed", {}, {}, {video(1)}, "       0"},
                      RateCase{"a_third", {video(1), video(2), video(3)}, {}, {video(2)}, " 33.3333"}),
    [](const auto& info) { return std::string(info.param.name); });

// The found samples are still in the list, but with no reference the totals are 0 of 0 and no line
// compares anything.
TEST_F(VerifyTest, WithoutAReferenceNothingIsCompared) {
    clip->reference = nullptr;
    find({video(1), audio(2)});
    LogCapture log(LOG_DATA);
    clip->verify_samples();
    EXPECT_TRUE(log.startingWith("[DATA] verified").empty());
    EXPECT_TRUE(log.contains("[MESAGE] video sample matches: 0 of 0"));
}

// Counts the waits instead of reading the console.
class CountingKeys : public KeySource {
public:
    // Returns at once, so a test that meets a difference does not block on the console.
    int waitForKey() const override {
        ++waits;
        return 'x';
    }
    // Mutable because waitForKey is const and still has to count.
    mutable int waits = 0;
};

// One written and one reference track, each with one chunk of the given sample sizes.
class CheckSampleTest : public ::testing::Test {
protected:
    void SetUp() override { clip->keys = &keys; }

    // Puts all samples into chunk 1, so a sample's offset is the chunk offset plus the sizes
    // before it: with 1000 and {100, 200}, sample 2 is at 1100. Each composition offset covers one
    // sample. An empty list leaves the table empty, and both tracks then give the same value.
    static void fill(Mp4Track& track, uint64_t chunkOffset, std::vector<uint32_t> sizes, std::vector<int32_t> composition) {
        track.co64.append(chunkOffset);
        track.stsc.append(StscEntry{1, static_cast<uint32_t>(sizes.size()), 1});
        for (uint32_t size : sizes) track.stsz.append(size);
        for (int32_t offset : composition) track.ctts.append(CttsEntry{1, offset});
        // check_sample compares the written track's last sample, so this count picks the one
        // looked up in both tracks. With two sizes the lines speak of sample 2.
        track.sampleCount = static_cast<uint32_t>(sizes.size());
    }

    std::unique_ptr<ClipBuilder> clip = std::make_unique<ClipBuilder>();
    std::unique_ptr<Mp4Track> written = std::make_unique<Mp4Track>();
    std::unique_ptr<Mp4Track> referenceTrack = std::make_unique<Mp4Track>();
    CountingKeys keys;
};

TEST_F(CheckSampleTest, EqualSamplesNeedNoKey) {
    fill(*written, 40, {100, 200}, {});
    fill(*referenceTrack, 1000, {100, 200}, {});
    LogCapture log(LOG_TRACE);
    // 1100 is the reference's offset of sample 2. The offset passed in is the place in the damaged
    // file, so the written track's own 140 (40 + 100) plays no part.
    clip->check_sample(written.get(), referenceTrack.get(), 1100);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(keys.waits, 0);
}

// The offset (5 against 1100) and the composition offset (7 against 9) are wrong as well, but a
// wrong size ends the check after one line and one wait.
TEST_F(CheckSampleTest, ADifferentSizeWaitsOnceAndComparesNothingMore) {
    fill(*written, 40, {100, 250}, {0, 7});
    fill(*referenceTrack, 1000, {100, 200}, {0, 9});
    LogCapture log(LOG_TRACE);
    clip->check_sample(written.get(), referenceTrack.get(), 5);
    EXPECT_EQ(log.lines, std::vector<std::string>{"[ERROR] *** CHECK: INVALID SIZE sample=2, sz=250(200)"});
    EXPECT_EQ(keys.waits, 1);
}

// A wrong offset does not end the check as a wrong size does, so the two differences give two
// lines and two waits. The offset is above 4294967295, which shows that it is printed with all 64
// bits.
TEST_F(CheckSampleTest, ADifferentOffsetWaitsAndGoesOnToTheCompositionOffset) {
    fill(*written, 40, {100, 200}, {0, 7});
    fill(*referenceTrack, 1000, {100, 200}, {0, 9});
    LogCapture log(LOG_TRACE);
    clip->check_sample(written.get(), referenceTrack.get(), 5000000000ull);
    const std::vector<std::string> want = {"[ERROR] *** CHECK: INVALID OFS sample= 2, ofs=5000000000(1100)",
                                           "[ERROR] *** CHECK: INVALID COMPOFS sample=2, compofs=7(9)"};
    EXPECT_EQ(log.lines, want);
    EXPECT_EQ(keys.waits, 2);
}

TEST_F(CheckSampleTest, OnlyTheCompositionOffsetDiffers) {
    fill(*written, 40, {100}, {3});
    fill(*referenceTrack, 1000, {100}, {4});
    LogCapture log(LOG_TRACE);
    clip->check_sample(written.get(), referenceTrack.get(), 1000);
    EXPECT_EQ(log.lines, std::vector<std::string>{"[ERROR] *** CHECK: INVALID COMPOFS sample=1, compofs=3(4)"});
    EXPECT_EQ(keys.waits, 1);
}

// The run pauses whether or not the line reaches a sink.
TEST_F(CheckSampleTest, TheWaitHappensAlsoWhenTheLineIsNotPrinted) {
    fill(*written, 40, {100}, {});
    fill(*referenceTrack, 1000, {120}, {});
    LogCapture log(LOG_NONE);
    clip->check_sample(written.get(), referenceTrack.get(), 40);
    EXPECT_EQ(keys.waits, 1);
}

// Sample 3 has no entry in the reference, so its size is looked up as 0 and 300(0) is reported. No
// table is read past its end.
TEST_F(CheckSampleTest, BeyondTheReferenceTablesTheLookupsGiveZero) {
    fill(*written, 40, {100, 200, 300}, {});
    fill(*referenceTrack, 1000, {100}, {});
    LogCapture log(LOG_TRACE);
    clip->check_sample(written.get(), referenceTrack.get(), 340);
    EXPECT_EQ(log.lines, std::vector<std::string>{"[ERROR] *** CHECK: INVALID SIZE sample=3, sz=300(0)"});
}

// The reference is tested before the written track: the second call has neither and still reports
// the missing reference.
TEST_F(CheckSampleTest, NoReferenceTrackFailsWithoutAWait) {
    fill(*written, 40, {100}, {});
    LogCapture log(LOG_TRACE);
    clip->check_sample(written.get(), nullptr, 40);
    clip->check_sample(nullptr, nullptr, 40);
    EXPECT_EQ(log.startingWith("[ERROR] *** CHECK: FAILED - no reffile!").size(), 2u);
    EXPECT_EQ(keys.waits, 0);
}

// A track the writer could not add holds no sample: nothing to compare, no crash.
TEST_F(CheckSampleTest, NoWrittenTrackIsNoDifference) {
    fill(*referenceTrack, 1000, {100}, {});
    LogCapture log(LOG_TRACE);
    clip->check_sample(nullptr, referenceTrack.get(), 1000);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(keys.waits, 0);
}

// The check runs for every audio part the writing adds, with the sample's offset in the
// damaged file.
TEST_F(CheckSampleTest, TheWritingChecksEveryAudioSample) {
    // Large enough for both samples, the last of which ends at 1500.
    TempFile damaged(patternBytes(8192));
    ScanBuffer reader(damaged.path, ScanBuffer::kWriteWindow);
    auto reference = handref::emptyReference();
    Mp4Track* referenceAudio = handref::addReferenceTrack(*reference, "soun");
    fill(*referenceAudio, 1000, {100, 200}, {});
    clip->reference = reference.get();
    clip->inputPath = damaged.path;
    // Switches the check on for the writing, which then calls it by itself.
    clip->checkSamples = true;
    clip->video.codec = "avc1";  // a clip of no known video format is not written at all
    clip->audio.codec = "mp4a";
    clip->audio.trackCount = 1;
    const std::string output = ::testing::TempDir() + "tw_check_sample_out.mp4";
    clip->set_output_path(output);
    clip->addAudioSample(reader, 1000, 100, -1);
    clip->addAudioSample(reader, 1300, 200, -1);
    // Set up after the samples are added, so what it holds comes from the dump and the reset.
    LogCapture log(LOG_ERROR);
    clip->dump();
    clip->reset_clip(false);
    // The reference has samples at 1000 and 1100. The first matches; the second was read from 1300
    // and is reported, although its size of 200 is right.
    EXPECT_EQ(log.lines, std::vector<std::string>{"[ERROR] *** CHECK: INVALID OFS sample= 2, ofs=1300(1100)"});
    EXPECT_EQ(keys.waits, 1);
    std::remove(output.c_str());
}

class ImportTest : public ::testing::Test {
protected:
    std::unique_ptr<ClipBuilder> clip = std::make_unique<ClipBuilder>();
    std::unique_ptr<ReferenceProfile> reference = handref::emptyReference();
};

TEST_F(ImportTest, EveryVideoSampleComesBeforeEveryAudioSample) {
    for (int i = 0; i < 12; ++i) reference->videoSamples.push_back(SampleRef{uint64_t(1000 + i), 5, 1, 0});
    // The audio offsets 0 to 39 lie below the video offsets from 1000 on. A list sorted by offset
    // would begin with audio, so the order seen below comes from the kind alone.
    for (int i = 0; i < 40; ++i) reference->audioSamples.push_back(SampleRef{uint64_t(i), 3, 0, 0});
    clip->reference = reference.get();
    LogCapture log(LOG_MESAGE);
    clip->import_reference_samples();
    EXPECT_TRUE(log.contains("[MESAGE] importing video samples: 12"));
    EXPECT_TRUE(log.contains("[MESAGE] importing audio samples: 40"));
    ASSERT_EQ(clip->samples.size(), 52u);
    EXPECT_EQ(clip->samples[11].kind, SAMPLE_KIND_VIDEO);
    EXPECT_EQ(clip->samples[12].kind, SAMPLE_KIND_AUDIO);
    // 12 samples of 5 bytes; the audio total is 40 of 3. The list keeps the totals while samples
    // are appended.
    EXPECT_EQ(clip->samples.videoBytes, 60);
    EXPECT_EQ(clip->samples.audioBytes, 120);
}

// A size beyond 31 bits in the reference's tables is negative here: it never reaches a read.
TEST_F(ImportTest, ANegativeSizeIsLeftOutWithAnError) {
    // The bad entry sits between two good ones, which shows that the import reports it and goes
    // on. A table value of 0xFFFFFFFE would arrive here as -2.
    reference->videoSamples = {SampleRef{100, 50, 1, 0}, SampleRef{150, -2, 1, 0}, SampleRef{200, 60, 1, 0}};
    reference->audioSamples = {SampleRef{300, INT32_MIN, 0, 0}, SampleRef{400, 8, 0, 0}};
    clip->reference = reference.get();
    LogCapture log(LOG_MESAGE);
    clip->import_reference_samples();
    EXPECT_TRUE(log.contains("[ERROR] import_reference_samples: invalid video size (-2) at 150"));
    EXPECT_TRUE(log.contains("[ERROR] import_reference_samples: invalid audio size (-2147483648) at 300"));
    ASSERT_EQ(clip->samples.size(), 3u);
    for (const SampleRef& s : clip->samples) EXPECT_GE(s.size, 0);
    // 50 + 60: a rejected size must not reach the totals, where it would make them too small.
    EXPECT_EQ(clip->samples.videoBytes, 110);
    EXPECT_EQ(clip->samples.audioBytes, 8);
}

}  // namespace
