/*
 * Checks how the records describing an audio or video track are filled and combined before a clip
 * is built. A builder is reset, takes the options, and then merges one source after another, where
 * a field already set wins over later sources. fromTrack turns a parsed MP4 track into such a
 * record and leaves out values the record cannot use, which keeps them open for the next source or
 * the defaults. Zero is the mark for a number not set, except for the video timescale, which holds
 * 600 and a flag saying that this is only the default.
 */
#include "engine/model/track_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "container/mp4.h"
#include "engine/model/clip_builder.h"
#include "tests/engine/log/log_capture.h"

namespace {

// The option table as the track records read it: only the given options are present.
class FakeOptions {
public:
    // Returning the object allows several options to be chained on a temporary, which lives until
    // the call it is passed to has finished.
    FakeOptions& set(const std::string& key, const std::string& value) {
        values[key] = value;
        return *this;
    }
    bool isSet(const std::string& key) const { return values.count(key) != 0; }
    int32_t getInt(const std::string& key, int32_t fallback) const {
        // An option that is present but holds no number makes std::stoi throw, which fails the
        // test instead of yielding the fallback.
        return isSet(key) ? std::stoi(values.at(key)) : fallback;
    }
    float getFloat(const std::string& key, float fallback) const {
        return isSet(key) ? std::stof(values.at(key)) : fallback;
    }
    std::string getString(const std::string& key, const std::string& fallback) const {
        return isSet(key) ? values.at(key) : fallback;
    }

private:
    std::map<std::string, std::string> values;
};

// The records are large: always on the heap.
std::unique_ptr<AudioTrackInfo> audioWith(int32_t channels, int32_t sampleRate) {
    auto info = std::make_unique<AudioTrackInfo>();
    info->channels = channels;
    info->sampleRate = sampleRate;
    return info;
}

std::unique_ptr<VideoTrackInfo> videoWith(int32_t timescale, float frameRate) {
    auto info = std::make_unique<VideoTrackInfo>();
    info->timescale = timescale;
    // Marks the timescale as one a source really stated, even when the value is 0, so the merge
    // has to refuse the zero by itself.
    info->timescaleIsDefault = false;
    info->frameRate = frameRate;
    return info;
}

// The builder's records after reset and the options, as the driver makes them.
std::unique_ptr<ClipBuilder> builderWithOptions(const FakeOptions& options) {
    auto clip = std::make_unique<ClipBuilder>();
    // The order matters: after the reset, the options leave each number they do not give at 0, and
    // mergeMissing takes 0 as open for the first source that has a value.
    clip->reset();
    clip->audio.applyOptions(options);
    clip->video.applyOptions(options);
    return clip;
}

TEST(TrackInfoTest, FirstSourceWinsOverTheSecondWithoutOptions) {
    auto clip = builderWithOptions(FakeOptions());
    clip->audio.mergeMissing(*audioWith(2, 44100));
    // Both fields are nonzero by now, so this source changes neither of them.
    clip->audio.mergeMissing(*audioWith(1, 48000));
    EXPECT_EQ(clip->audio.channels, 2);
    EXPECT_EQ(clip->audio.sampleRate, 44100);
}

TEST(TrackInfoTest, OptionValuesWinAndZeroCountsAsNotGiven) {
    auto given = builderWithOptions(FakeOptions().set("ac", "6").set("ar", "32000"));
    given->audio.mergeMissing(*audioWith(2, 44100));
    EXPECT_EQ(given->audio.channels, 6);
    EXPECT_EQ(given->audio.sampleRate, 32000);

    // An explicit 0 cannot be told from an absent option once it is stored, so the channel count
    // of the source fills it.
    auto zero = builderWithOptions(FakeOptions().set("ac", "0"));
    zero->audio.mergeMissing(*audioWith(1, 48000));
    EXPECT_EQ(zero->audio.channels, 1);
}

TEST(TrackInfoTest, OptionsReplaceEveryResetNumberButTheTimescale) {
    auto clip = builderWithOptions(FakeOptions());
    EXPECT_EQ(clip->audio.channels, 0);
    EXPECT_EQ(clip->audio.sampleRate, 0);
    EXPECT_EQ(clip->audio.sampleBits, 0);
    EXPECT_EQ(clip->audio.trackCount, 0);
    EXPECT_EQ(clip->video.frameRate, 0.0f);
    // The timescale keeps 600 rather than 0, and the flag is what lets a later source replace it.
    EXPECT_EQ(clip->video.timescale, 600);
    EXPECT_TRUE(clip->video.timescaleIsDefault);
}

TEST(TrackInfoTest, CodecOptionsAreCutOrPaddedToFourCharacters) {
    auto clip = std::make_unique<ClipBuilder>();
    clip->video.codec = "avc1";
    // A fifth character is dropped and a short code is filled up with a space, so "avc" becomes
    // "avc " and still has the length of a four-character code. The "vf" option reaches the class
    // of the video and leaves its codec alone.
    clip->audio.applyOptions(FakeOptions().set("af", "sowtx"));
    clip->video.applyOptions(FakeOptions().set("vf", "avc"));
    EXPECT_EQ(clip->audio.codec, "sowt");
    EXPECT_EQ(clip->video.videoClass, "avc ");
    EXPECT_EQ(clip->video.codec, "avc1");

    clip->video.applyOptions(FakeOptions().set("vf", "mp4v"));
    EXPECT_EQ(clip->video.videoClass, "mp4v");
    LogCapture log(LOG_MESAGE);
    clip->video.print(LOG_MESAGE);
    EXPECT_TRUE(log.contains("[MESAGE] video codec       : avc1"));
    EXPECT_TRUE(log.contains("[MESAGE] video class       : mp4v"));
}

// Texts differ from numbers here: an absent text option leaves the earlier value in place, while
// an absent number option ends as 0.
TEST(TrackInfoTest, TextsNotGivenKeepTheirValues) {
    auto clip = std::make_unique<ClipBuilder>();
    clip->audio.codec = "mp4a";
    clip->video.videoClass = "avc1";
    clip->audio.applyOptions(FakeOptions());
    clip->video.applyOptions(FakeOptions());
    EXPECT_EQ(clip->audio.codec, "mp4a");
    EXPECT_EQ(clip->video.videoClass, "avc1");
}

struct TimescaleCase {
    int32_t first;
    int32_t second;
    int32_t expected;
};

class TimescaleMergeTest : public ::testing::TestWithParam<TimescaleCase> {};

// With 0 and then 90000 the first source leaves the default open and the second replaces it. With
// 30000 and then 90000 the first one clears the default, so the second comes too late.
TEST_P(TimescaleMergeTest, FirstNonZeroTimescaleReplacesTheDefault) {
    const TimescaleCase c = GetParam();
    auto clip = builderWithOptions(FakeOptions());
    clip->video.mergeMissing(*videoWith(c.first, 25.0f));
    clip->video.mergeMissing(*videoWith(c.second, 25.0f));
    EXPECT_EQ(clip->video.timescale, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, TimescaleMergeTest,
                         ::testing::Values(TimescaleCase{0, 90000, 90000}, TimescaleCase{30000, 90000, 30000},
                                           // A source without a timescale never takes the default away.
                                           TimescaleCase{0, 0, 600}),
                         [](const auto& info) {
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits and underscores, hence a form such as first0_second90000.
                             return "first" + std::to_string(info.param.first) + "_second" + std::to_string(info.param.second);
                         });

struct DeltaCase {
    int32_t timescale;
    double frameRate;
    int32_t expected;
};

class SampleDeltaTest : public ::testing::TestWithParam<DeltaCase> {};

// The merged record is empty and has nothing to give; the merge is called because it also works
// out sampleDelta from the timescale and the frame rate.
TEST_P(SampleDeltaTest, OneFrameInTrackUnits) {
    const DeltaCase c = GetParam();
    auto video = videoWith(c.timescale, static_cast<float>(c.frameRate));
    auto empty = std::make_unique<VideoTrackInfo>();
    video->mergeMissing(*empty);
    EXPECT_EQ(video->sampleDelta, c.expected);
}

// One frame is the timescale divided by the rate: 90000 / 25 = 3600, and 30000 / 29.97 is about
// 1001.001, stored as 1001. A rate that is zero, negative or not a number gives 0. So does
// 2000000000 / 1e-9, whose result of 2e18 does not fit into 32 bits.
INSTANTIATE_TEST_SUITE_P(Rates, SampleDeltaTest,
                         ::testing::Values(DeltaCase{90000, 25.0, 3600}, DeltaCase{30000, 29.97, 1001},
                                           // 24000/1001 as a float lies just above 1001 frames.
                                           DeltaCase{24000, 24000.0 / 1001.0, 1001},
                                           DeltaCase{30000, 30000.0 / 1001.0, 1001}, DeltaCase{600, 0.0, 0},
                                           DeltaCase{90000, std::nan(""), 0}, DeltaCase{90000, -25.0, 0},
                                           DeltaCase{2000000000, 1e-9, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A configuration counts as present only once it has a PPS. The target has an SPS but no PPS, so
// its block is exchanged as one piece, because parameter sets from two sources would not belong
// together.
TEST(TrackInfoTest, AvcConfigWithoutPpsIsReplacedWhole) {
    auto video = std::make_unique<VideoTrackInfo>();
    video->avcC.edit().numSps = 1;
    video->avcC.edit().spsLen[0] = 3;
    auto source = std::make_unique<VideoTrackInfo>();
    source->avcC.edit().numSps = 0xe1;
    source->avcC.edit().spsLen[0] = 9;
    source->avcC.edit().numPps = 1;
    source->avcC.edit().ppsLen[0] = 4;
    video->mergeMissing(*source);
    EXPECT_EQ(video->avcC->numSps, 0xe1);
    EXPECT_EQ(video->avcC->spsLen[0], 9);
    EXPECT_EQ(video->avcC->numPps, 1);

    // The target took the PPS along in the first merge, so its block is complete now and the
    // length of 20 must not reach it.
    source->avcC.edit().spsLen[0] = 20;
    video->mergeMissing(*source);
    EXPECT_EQ(video->avcC->spsLen[0], 9);  // a block with PPS stays
}

// The length, the raw bytes and the parsed values describe the same descriptor, so they move
// together or not at all. The first merge finds a length of 0 and takes all three; the second
// finds 3 and takes none, although the source now offers 5 and 4.
TEST(TrackInfoTest, EsdsIsMergedAsOneUnit) {
    auto audio = std::make_unique<AudioTrackInfo>();
    auto source = std::make_unique<AudioTrackInfo>();
    source->esdsLength = 3;
    source->esdsBytes[0] = 7;
    source->esdsBytes[2] = 9;
    source->esds.dsiLength = 2;
    audio->mergeMissing(*source);
    EXPECT_EQ(audio->esdsLength, 3);
    EXPECT_EQ(audio->esdsBytes[2], 9);
    EXPECT_EQ(audio->esds.dsiLength, 2);

    source->esdsLength = 5;
    source->esds.dsiLength = 4;
    audio->mergeMissing(*source);
    EXPECT_EQ(audio->esdsLength, 3);
    EXPECT_EQ(audio->esds.dsiLength, 2);
}

// Apart from the descriptor, each audio field is decided separately: the 24 bits already set stay,
// while the codec, the track count and the start byte are still open and come from the source.
TEST(TrackInfoTest, AudioMergeFillsEachFieldOnItsOwnAndNeverTheVideoBlocks) {
    auto audio = std::make_unique<AudioTrackInfo>();
    audio->sampleBits = 24;
    auto source = std::make_unique<AudioTrackInfo>();
    source->codec = "sowt";
    source->sampleBits = 16;
    source->trackCount = 2;
    source->dataStartByte = 0x21;
    source->avcC.edit().numPps = 1;
    source->hvcC.edit().numArrays = 1;
    audio->mergeMissing(*source);
    EXPECT_EQ(audio->codec, "sowt");
    EXPECT_EQ(audio->sampleBits, 24);
    EXPECT_EQ(audio->trackCount, 2);
    EXPECT_EQ(audio->dataStartByte, 0x21);
    EXPECT_EQ(audio->avcC->numPps, 0);
    EXPECT_EQ(audio->hvcC->numArrays, 0);

    // Source and target are the same object here, so the merge must not clear or overwrite a field
    // before reading it.
    audio->mergeMissing(*audio);
    EXPECT_EQ(audio->codec, "sowt");
    EXPECT_EQ(audio->sampleBits, 24);
}

TEST(TrackInfoTest, FromTrackKeepsARateAbove65535Hz) {
    auto track = std::make_unique<Mp4Track>();
    track->sampleRateHz = 96000;
    // The 16-bit field wraps, 96000 - 65536 = 30464, so the full rate has to come from
    // sampleRateHz.
    track->sampleRate = static_cast<uint16_t>(96000);
    auto audio = std::make_unique<AudioTrackInfo>();
    audio->fromTrack(track.get());
    EXPECT_EQ(audio->sampleRate, 96000);
    // A damaged description's rate beyond any real sound counts as not given.
    track->sampleRateHz = 4000000;
    // This wraps to 2304, which might pass for a low rate. The expected 0 shows that a refused
    // full rate does not fall back to the 16-bit field.
    track->sampleRate = static_cast<uint16_t>(4000000);
    audio->fromTrack(track.get());
    EXPECT_EQ(audio->sampleRate, 0);
}

TEST(TrackInfoTest, FromTrackCopiesTheTrackAndCutsTheEsds) {
    auto track = std::make_unique<Mp4Track>();
    track->codec = makeFourcc("mp4a");
    track->channels = 6;
    track->sampleRate = 48000;
    track->sampleSize = 16;
    // The track can hold a longer descriptor than the record. The bytes on both sides of the cut
    // are marked: 0x5a is the last one that fits, and 0x77 must not be copied, so that slot stays
    // 0.
    track->esdsLength = ESDS_BYTES_MAX;
    track->esdsBytes[TRACK_ESDS_MAX - 1] = 0x5a;
    track->esdsBytes[TRACK_ESDS_MAX] = 0x77;
    track->esds.objectType = 0x40;
    auto audio = std::make_unique<AudioTrackInfo>();
    // The number of tracks is not a property of a single track, so fromTrack must leave this value
    // as it is.
    audio->trackCount = 3;
    audio->fromTrack(track.get());
    EXPECT_EQ(audio->codec, "mp4a");
    EXPECT_EQ(audio->channels, 6);
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->sampleBits, 16);
    EXPECT_EQ(audio->esdsLength, TRACK_ESDS_MAX);
    EXPECT_EQ(audio->esdsBytes[TRACK_ESDS_MAX - 1], 0x5a);
    EXPECT_EQ(audio->esdsBytes[TRACK_ESDS_MAX], 0);
    EXPECT_EQ(audio->esds.objectType, 0x40);
    EXPECT_EQ(audio->trackCount, 3);

    // A null track is allowed and leaves the codec of the earlier call in place.
    audio->fromTrack(nullptr);
    EXPECT_EQ(audio->codec, "mp4a");
}

TEST(TrackInfoTest, VideoFromTrackGivesTheDefaultTimescaleForNone) {
    auto track = std::make_unique<Mp4Track>();
    track->codec = makeFourcc("apcn");
    track->width = 1920;
    track->height = 1080;
    // The track states a frame duration but no timescale. The duration is copied as it stands, not
    // worked out again from the default of 600.
    track->sampleDelta = 1001;
    auto video = std::make_unique<VideoTrackInfo>();
    video->videoClass = "apcn";
    video->fromTrack(track.get());
    EXPECT_EQ(video->codec, "apcn");
    EXPECT_EQ(video->width, 1920);
    EXPECT_EQ(video->height, 1080);
    EXPECT_EQ(video->timescale, 600);
    EXPECT_EQ(video->sampleDelta, 1001);
    EXPECT_EQ(video->videoClass, "apcn");
    EXPECT_TRUE(video->timescaleIsDefault);
}

TEST(TrackInfoTest, RecordsFromARealRecording) {
    const std::string path = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/model/avc_aac.mp4";
    Mp4File* file = Open(path, 0, true);
    // Stops the test here if the recording cannot be opened, since the lines below read through
    // this pointer.
    ASSERT_NE(file, nullptr);
    auto video = std::make_unique<VideoTrackInfo>();
    auto audio = std::make_unique<AudioTrackInfo>();
    video->fromTrack(file->videoTrack);
    audio->fromTrack(file->audioTracks[0]);
    FileInfo info;
    info.fromFile(file);
    // The file is closed before the checks, so they also show that the records and the file info
    // hold their own copies and do not point into it.
    Close(file);

    EXPECT_EQ(video->codec, "avc1");
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_NEAR(video->frameRate, 29.97, 0.01);
    EXPECT_GT(video->avcC->numPps, 0);
    EXPECT_EQ(audio->codec, "mp4a");
    EXPECT_EQ(audio->sampleRate, 44100);
    EXPECT_GT(audio->esds.dsiLength, 0);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.trackCount, 2u);
    EXPECT_NE(info.timescale, 0u);
    EXPECT_EQ(info.ftyp.majorBrand, makeFourcc("isom"));

    auto merged = std::make_unique<VideoTrackInfo>();
    merged->mergeMissing(*video);
    // Merging into an empty record derives the frame duration from the rate instead of copying the
    // one the track stated, so the expected value is worked out in the same way.
    EXPECT_EQ(merged->sampleDelta, static_cast<int32_t>(frameDurationFromRate(video->timescale, video->frameRate)));
}

TEST(TrackInfoTest, PrintGivesOneLinePerFieldInOrder) {
    auto audio = std::make_unique<AudioTrackInfo>();
    audio->codec = "sowt";
    audio->channels = 2;
    audio->sampleRate = 48000;
    audio->sampleBits = 16;
    audio->trackCount = 1;
    auto video = std::make_unique<VideoTrackInfo>();
    video->videoClass = "avc1";
    video->codec = "avc1";
    video->frameRate = 29.97f;
    video->width = 1920;
    video->height = 1080;
    video->timescale = 30000;
    LogCapture log(LOG_DATA);
    video->print(LOG_DATA);
    audio->print(LOG_DATA);
    const std::vector<std::string> expected = {
        "[DATA] video class       : avc1", "[DATA] video codec       : avc1", "[DATA] video fps         : 29.97",
        "[DATA] video frame width : 1920", "[DATA] video frame height: 1080", "[DATA] video time scale  : 30000",
        "[DATA] audio codec       : sowt", "[DATA] audio channels    : 2",    "[DATA] audio sample rate : 48000",
        "[DATA] audio sample size : 16",   "[DATA] audio tracks      : 1"};
    // The whole list is compared, so an extra line, a changed label or another order fails as
    // well. The video lines come first because the video record is printed first.
    EXPECT_EQ(log.lines, expected);
}

}  // namespace

// A damaged reference must not reach the output's sample description: values no description
// can hold count as not set, and the next source or the defaults stand in.
struct SoundValuesCase {
    uint16_t channels;
    uint16_t sampleSize;
    int32_t wantChannels;
    int32_t wantBits;
};

class ReferenceSoundValuesTest : public ::testing::TestWithParam<SoundValuesCase> {};

// Two steps are checked in turn. fromTrack stores 0 for a value out of range, and
// fillUnsetSoundValues then puts 2 channels or 16 bits in its place. A count of 17 channels
// therefore goes from 0 to 2, and a size of 33 bits goes from 0 to 16, while the rate of 44100
// stays untouched.
TEST_P(ReferenceSoundValuesTest, OnlyValuesADescriptionCanHoldAreTaken) {
    const SoundValuesCase c = GetParam();
    auto track = std::make_unique<Mp4Track>();
    track->codec = makeFourcc("sowt");
    track->channels = c.channels;
    track->sampleSize = c.sampleSize;
    track->sampleRate = 44100;
    auto audio = std::make_unique<AudioTrackInfo>();
    audio->fromTrack(track.get());
    EXPECT_EQ(audio->channels, c.wantChannels);
    EXPECT_EQ(audio->sampleBits, c.wantBits);
    audio->fillUnsetSoundValues();
    EXPECT_EQ(audio->channels, c.wantChannels != 0 ? c.wantChannels : 2);
    EXPECT_EQ(audio->sampleBits, c.wantBits != 0 ? c.wantBits : 16);
    EXPECT_EQ(audio->sampleRate, 44100);
}

// The cases sit on both sides of the limits: 1 and 16 channels pass while 0 and 17 do not, and 8
// and 32 bits pass while 7 and 33 do not. A bad value in one field does not affect the other.
INSTANTIATE_TEST_SUITE_P(Ranges, ReferenceSoundValuesTest,
                         ::testing::Values(SoundValuesCase{2, 16, 2, 16}, SoundValuesCase{1, 8, 1, 8},
                                           SoundValuesCase{16, 32, 16, 32}, SoundValuesCase{0, 24, 0, 24},
                                           SoundValuesCase{17, 16, 0, 16}, SoundValuesCase{65535, 16, 0, 16},
                                           SoundValuesCase{2, 7, 2, 0}, SoundValuesCase{2, 33, 2, 0},
                                           SoundValuesCase{2, 0, 2, 0}, SoundValuesCase{2, 65535, 2, 0}));

TEST(TrackInfoTest, AnUnusableVideoTimescaleGivesTheDefault) {
    // The track holds an unsigned value and the record a signed one. From 0x80000000 on it would
    // turn negative when stored, so such values are treated like 0 and give the default.
    for (uint32_t timescale : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        auto track = std::make_unique<Mp4Track>();
        track->codec = makeFourcc("avc1");
        track->timescale = timescale;
        track->sampleDelta = 1000;
        auto video = std::make_unique<VideoTrackInfo>();
        video->fromTrack(track.get());
        EXPECT_EQ(video->timescale, 600) << timescale;
    }
    auto track = std::make_unique<Mp4Track>();
    // The largest value a signed 32-bit field can hold is still taken unchanged.
    track->timescale = 0x7FFFFFFFu;
    auto video = std::make_unique<VideoTrackInfo>();
    video->fromTrack(track.get());
    EXPECT_EQ(video->timescale, 0x7FFFFFFF);
}

TEST(TrackInfoTest, SoundValuesNoSourceSetTakeTheDefaults) {
    auto audio = std::make_unique<AudioTrackInfo>();
    audio->channels = 6;
    // Only the fields still at 0 are filled: the 6 channels stay, and the rate and the sample size
    // take 48000 and 16.
    audio->fillUnsetSoundValues();
    EXPECT_EQ(audio->channels, 6);
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->sampleBits, 16);
}
