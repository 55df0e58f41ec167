// The reference profile: what it takes from a parsed file (held against ffprobe's view of
// real recordings), the video class, the defaults, the accessors, the sample lists, and the
// printed fingerprint.

#include <gtest/gtest.h>

#include <memory>

#include "engine/model/reference_profile.h"
#include "tests/engine/model/hand_reference.h"
#include "tests/engine/model/profile_test_support.h"

using namespace profiletest;

namespace {

// The constructor does the parsing and reports failure through hasFile(), so a caller has to test
// that before using `file`. With useDefaults, a file that cannot be parsed leaves usual values in
// place of zeros.
std::unique_ptr<ReferenceProfile> parse(const std::string& path, bool useDefaults = false) {
    return std::make_unique<ReferenceProfile>(path, useDefaults);
}

// Cuts at the last dot: "h264_aac.mp4" gives "h264_aac", the stem of ffprobe's lists for the
// recording. A name without a dot comes back whole, as rfind then returns npos.
std::string baseName(const std::string& fileName) {
    return fileName.substr(0, fileName.rfind('.'));
}

}  // namespace

// --- real recordings ------------------------------------------------------------------

struct RecordingCase {
    const char* file;
    const char* videoClass;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// RecordingCase. Failures then name the file and not the struct's bytes.
void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.file; }

class RealProfile : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(RealProfile, TrackParametersMatchFfprobe) {
    const RecordingCase& c = GetParam();
    auto profile = parse(profileData(c.file));
    // Fatal, because the checks below go through profile->file, which is null without a parsed
    // file.
    ASSERT_TRUE(profile->hasFile());
    auto streams = probedStreams(baseName(c.file));
    ASSERT_EQ(streams.size(), 2u);
    // The recordings differ in which stream comes first. There are exactly two, so the one that is
    // not video is taken as audio.
    const ProbedStream& video = streams[0].video ? streams[0] : streams[1];
    const ProbedStream& audio = streams[0].video ? streams[1] : streams[0];

    EXPECT_EQ(profile->video.codec, video.tag);
    EXPECT_EQ(profile->video.videoClass, c.videoClass);
    EXPECT_EQ(profile->video.width, video.width);
    EXPECT_EQ(profile->video.height, video.height);
    EXPECT_EQ(profile->audio.codec, audio.tag);
    EXPECT_EQ(profile->audio.sampleRate, audio.sampleRate);
    EXPECT_EQ(profile->audio.channels, audio.channels);
    // ffprobe gives 0 bits for compressed audio. There is nothing to compare in that case, and the
    // profile may hold another value.
    if (audio.bits != 0) {
        EXPECT_EQ(profile->audio.sampleBits, audio.bits);
    }
    EXPECT_EQ(profile->audio.trackCount, 1);
    EXPECT_EQ(profile->audio.dataStartByte, 0);  // set only by the chunk walk

    EXPECT_EQ(profile->fileInfo.trackCount, 2u);
    EXPECT_NE(profile->fileInfo.timescale, 0u);
    EXPECT_EQ(profile->fileInfo.path, profileData(c.file));
    // The profile keeps its own copy of the file type record, which has to agree with the parsed
    // file's.
    EXPECT_EQ(profile->fileInfo.ftyp.majorBrand, profile->file->ftyp.majorBrand);
}

TEST_P(RealProfile, CollectedSamplesAreFfprobesPackets) {
    const RecordingCase& c = GetParam();
    auto profile = parse(profileData(c.file));
    profile->collectSamples();
    auto streams = probedStreams(baseName(c.file));
    // The row in the stream list serves as ffprobe's stream index, and the packets below are told
    // apart by it.
    int videoIndex = streams[0].video ? 0 : 1;
    const ProbedStream& audio = streams[size_t(1 - videoIndex)];

    std::vector<ProbedPacket> video, audioRuns;
    // The packets come sorted by file offset, which the merging below needs: it looks only at the
    // last run to see whether a packet continues it.
    for (const ProbedPacket& p : probedPackets(baseName(c.file))) {
        if (p.stream == videoIndex) {
            video.push_back(p);
        } else if (audio.bits != 0 && !audioRuns.empty() && audioRuns.back().pos + audioRuns.back().size == p.pos) {
            // ffprobe may cut one PCM chunk into several packets. A run at 1000 with 4096 bytes
            // takes in a packet that starts at 5096. Two audio chunks with nothing between them
            // would also become one run, so the recordings used here need other data between their
            // PCM chunks.
            audioRuns.back().size += p.size;  // PCM: one entry per chunk
        } else {
            audioRuns.push_back(p);
        }
    }
    // Fatal, so that the loop does not index past the end of the shorter list.
    ASSERT_EQ(profile->videoSamples.size(), video.size());
    for (size_t i = 0; i < video.size(); ++i) {
        const SampleRef& s = profile->videoSamples[i];
        EXPECT_EQ(s.offset, video[i].pos) << i;
        EXPECT_EQ(s.size, int32_t(video[i].size)) << i;
        EXPECT_EQ(s.kind, 1);
        // The sample tables count from 1, so list entry i is sample i + 1.
        EXPECT_EQ(s.extra, GetCompositionOffset(profile->videoTrack(), uint32_t(i + 1)));
    }
    ASSERT_EQ(profile->audioSamples.size(), audioRuns.size());
    for (size_t i = 0; i < audioRuns.size(); ++i) {
        const SampleRef& s = profile->audioSamples[i];
        EXPECT_EQ(s.offset, audioRuns[i].pos) << i;
        EXPECT_EQ(s.size, int32_t(audioRuns[i].size)) << i;
        EXPECT_EQ(s.kind, 0);
        // Audio entries from a reference carry 0 here, as they have no composition offset.
        EXPECT_EQ(s.extra, 0);
    }
}

// The base name of the file becomes the test's name, so a new recording may have only letters,
// digits and underscores before its extension.
INSTANTIATE_TEST_SUITE_P(Recordings, RealProfile,
                         ::testing::Values(RecordingCase{"h264_aac.mp4", "avc1"},
                                           RecordingCase{"aivx_sowt.mov", "avc1"},
                                           RecordingCase{"hevc_aac.mp4", "hvc1"},
                                           RecordingCase{"xdcam_in24.mov", "MPG2"},
                                           RecordingCase{"mpeg2_aac.mp4", "MPG2"},  // mp4v, esds type 0x61
                                           RecordingCase{"mp4v_aac.mp4", "mp4v"},
                                           RecordingCase{"prores_sowt.mov", "apco"},
                                           RecordingCase{"dv_sowt.mov", "dvc "},
                                           RecordingCase{"mjpeg_sowt.mov", "jpeg"}),
                         [](const auto& info) { return baseName(info.param.file); });

// Both recordings carry the codec mp4v, so the codec alone cannot tell them apart. The object type
// in the descriptor does: 0x61 turns the class into MPG2, another value leaves mp4v.
TEST(ReferenceProfile, Mpeg2InMp4IsKnownByItsObjectType) {
    auto profile = parse(profileData("mpeg2_aac.mp4"));
    ASSERT_NE(profile->videoEsds(), nullptr);
    EXPECT_EQ(profile->videoEsds()->objectType, 0x61);
    EXPECT_EQ(profile->video.codec, "mp4v");
    EXPECT_EQ(profile->video.videoClass, "MPG2");
    auto mpeg4 = parse(profileData("mp4v_aac.mp4"));
    EXPECT_NE(mpeg4->videoEsds()->objectType, 0x61);
    EXPECT_EQ(mpeg4->video.videoClass, "mp4v");
}

// The class rules apply in turn: the MPEG-2 object type overrides "aivx", and the DV codes
// override the MPEG-2 object type.
TEST(ReferenceProfile, ClassRulesApplyInTurn) {
    auto mpeg2 = parse(profileData("mpeg2_aac.mp4"));
    // Belongs to `mpeg2`, which therefore has to live until the loop has copied the descriptor
    // into each file.
    const Mp4Track* source = mpeg2->videoTrack();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->esdsLength, 0u);
    // Each codec is joined with the MPEG-2 descriptor, so two rules compete. "aivx" and "avc1"
    // alone would give avc1 but end as MPG2, while "dvpp" still ends as "dvc ".
    const std::pair<const char*, const char*> cases[] = {{"aivx", "MPG2"}, {"dvpp", "dvc "}, {"avc1", "MPG2"}};
    for (const auto& [codec, videoClass] : cases) {
        const std::string path = tempPath(std::string("rules_") + codec + ".mov");
        Mp4File* file = Create(path, FtypRecord(), 600, 0);
        ASSERT_NE(file, nullptr);
        Mp4Track* video = AddVideoTrack(file, codec, 12800, 25.0, 320, 240);
        // Puts the real recording's descriptor on a track of another codec, a mix that the
        // recordings do not offer.
        SetTrackMeta(video, source->esdsBytes, source->esdsLength, {}, {});
        const uint8_t sample[100] = {1};
        AddSamples(file, video, sample, sizeof sample, 0);
        // Closing completes the file on disk, so it has to come before the parse.
        Close(file);
        auto profile = parse(path);
        ASSERT_NE(profile->videoEsds(), nullptr) << codec;
        // Makes sure the descriptor survived writing and parsing. Without it the class would
        // follow from the codec alone and the test would prove nothing about the order of the
        // rules.
        EXPECT_EQ(profile->videoEsds()->objectType, 0x61) << codec;
        EXPECT_EQ(profile->video.videoClass, videoClass) << codec;
    }
}

// --- the video class of a codec ---------------------------------------------------------

struct ClassCase {
    const char* codec;
    const char* videoClass;
};

// The quotes make a trailing space visible, as in "dvc ".
void PrintTo(const ClassCase& c, std::ostream* os) { *os << '"' << c.codec << '"'; }

class VideoClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(VideoClass, FollowsTheCodec) {
    BuildOptions options;
    options.videoCodec = GetParam().codec;
    std::string name = std::string("class_") + GetParam().codec + ".mov";
    // Keeps spaces out of the file name, so "dvc " gives class_dvc_.mov.
    for (char& ch : name) ch = ch == ' ' ? '_' : ch;
    auto profile = parse(buildChunkFile(name, {{'V', {100}, 1}}, options));
    ASSERT_TRUE(profile->hasFile());
    // The codec stays as the file has it, and only the class is mapped: "dvcp" keeps its codec and
    // gets the class "dvc ".
    EXPECT_EQ(profile->video.codec, GetParam().codec);
    EXPECT_EQ(profile->video.videoClass, GetParam().videoClass);
}

// The mapping goes by whole codes and not by prefixes: "xdvc" and "hdv6" become MPG2, while "xdvz"
// and "hdv0" stay as they are. A code with no rule is its own class.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoClass,
                         ::testing::Values(ClassCase{"aivx", "avc1"}, ClassCase{"avc1", "avc1"},
                                           ClassCase{"hvc1", "hvc1"}, ClassCase{"xdvc", "MPG2"},
                                           ClassCase{"xd5d", "MPG2"}, ClassCase{"xd5e", "MPG2"},
                                           ClassCase{"xd5c", "MPG2"}, ClassCase{"xdv2", "MPG2"},
                                           ClassCase{"xdhd", "MPG2"}, ClassCase{"xdvz", "xdvz"},
                                           ClassCase{"dvc ", "dvc "}, ClassCase{"dvpp", "dvc "},
                                           ClassCase{"dvhp", "dvc "}, ClassCase{"dvcp", "dvc "},
                                           ClassCase{"apcn", "apcn"}, ClassCase{"jpeg", "jpeg"},
                                           ClassCase{"icod", "icod"}, ClassCase{"mp4v", "mp4v"},
                                           ClassCase{"avc3", "avc1"}, ClassCase{"hev1", "hvc1"},
                                           ClassCase{"m2v1", "MPG2"}, ClassCase{"hdv6", "MPG2"},
                                           ClassCase{"hdv0", "hdv0"}),
                         [](const auto& info) {
                             // A test name must not contain a space, so "dvc " is listed as dvc_.
                             std::string n = info.param.codec;
                             for (char& ch : n) ch = ch == ' ' ? '_' : ch;
                             return n;
                         });

// A parsed file without a video track is valid. The class is then empty and the video accessors
// return null, so callers have to test the pointers even when hasFile() is true.
TEST(ReferenceProfile, FileWithoutVideoTrackHasNoClass) {
    BuildOptions audioOnly;
    audioOnly.video = false;
    auto profile = parse(buildChunkFile("no_video.mp4", {{'A', {300}, 1}}, audioOnly));
    ASSERT_TRUE(profile->hasFile());
    EXPECT_EQ(profile->video.videoClass, "");
    EXPECT_EQ(profile->videoTrack(), nullptr);
    EXPECT_EQ(profile->videoAvcConfig(), nullptr);
    EXPECT_EQ(profile->videoEsds(), nullptr);
    EXPECT_EQ(profile->videoHevcConfig(), nullptr);
}

// --- files that cannot be parsed ----------------------------------------------------------

TEST(ReferenceProfile, UnreadableFileWithDefaults) {
    // Nothing is written at this path, so parsing fails and only the defaults remain.
    auto profile = parse(tempPath("missing.mov"), true);
    EXPECT_FALSE(profile->hasFile());
    EXPECT_EQ(profile->audio.channels, 2);
    EXPECT_EQ(profile->audio.sampleRate, 48000);
    EXPECT_EQ(profile->audio.sampleBits, 16);
    EXPECT_EQ(profile->audio.trackCount, 1);
    // The defaults cover the numbers needed to go on, but not the format: codec and class stay
    // empty, and so do width and height at 0.
    EXPECT_EQ(profile->audio.codec, "");
    EXPECT_FLOAT_EQ(profile->video.frameRate, 29.97f);
    EXPECT_EQ(profile->video.width, 0);
    EXPECT_EQ(profile->video.height, 0);
    EXPECT_EQ(profile->video.timescale, 600);
    // Tells a timescale of 600 that was filled in from one that was read from a file.
    EXPECT_TRUE(profile->video.timescaleIsDefault);
    EXPECT_EQ(profile->video.sampleDelta, 0);
    EXPECT_EQ(profile->video.codec, "");
    EXPECT_EQ(profile->video.videoClass, "");
    EXPECT_EQ(profile->fileInfo.timescale, 600u);
    EXPECT_EQ(profile->fileInfo.trackCount, 0u);
    EXPECT_EQ(profile->fileInfo.ftyp.majorBrand, 0u);
}

TEST(ReferenceProfile, UnreadableFileWithoutDefaultsStaysEmpty) {
    std::string dir = ::testing::TempDir();  // a directory is not a file to parse
    auto profile = parse(dir, false);
    EXPECT_FALSE(profile->hasFile());
    EXPECT_EQ(profile->audio.channels, 0);
    EXPECT_EQ(profile->audio.trackCount, 0);
    EXPECT_EQ(profile->video.frameRate, 0.0f);
    EXPECT_EQ(profile->video.timescale, 0);
    EXPECT_EQ(profile->fileInfo.timescale, 0u);
    EXPECT_EQ(profile->fileInfo.path, "");
    // With no file the accessors answer null and do not go through the missing pointer.
    EXPECT_EQ(profile->videoTrack(), nullptr);
    EXPECT_EQ(profile->audioTrack(0), nullptr);
    EXPECT_EQ(profile->track(0), nullptr);
    EXPECT_EQ(profile->videoAvcConfig(), nullptr);
    // Must also be harmless without a file: it leaves both lists empty.
    profile->collectSamples();
    EXPECT_TRUE(profile->videoSamples.empty());
    EXPECT_TRUE(profile->audioSamples.empty());
    // The summary goes to standard output and not through the logger, so it is captured there.
    testing::internal::CaptureStdout();
    profile->dumpFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ReferenceProfile, FileWithoutMovieTimescaleGetsTheDefault) {
    // A movie header with timescale 0: patch the written file's mvhd.
    std::string path = buildChunkFile("no_timescale.mp4", {{'V', {100}, 1}});
    auto bytes = readBytes(path);
    // The bytes are searched as text for the box type. The sample data is filled with 0x11 after
    // its first byte, so it cannot contain "mvhd" by chance.
    std::string text(bytes.begin(), bytes.end());
    size_t mvhd = text.find("mvhd");
    ASSERT_NE(mvhd, std::string::npos);
    // version 0: 4 bytes version/flags, 4 creation, 4 modification, then the timescale.
    for (size_t i = 0; i < 4; ++i) bytes[mvhd + 4 + 12 + i] = 0;
    {
        // The inner block ends the stream's life, which writes out its buffer before the file is
        // parsed again.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    auto profile = parse(path);
    ASSERT_TRUE(profile->hasFile());
    // The parsed file keeps the 0 it really has, and the default goes only into fileInfo. Code
    // that divides by the timescale should therefore take it from there.
    EXPECT_EQ(profile->file->movieTimescale, 0u);
    EXPECT_EQ(profile->fileInfo.timescale, 600u);
}

// --- accessors ---------------------------------------------------------------------------

TEST(ReferenceProfile, TrackAccessors) {
    auto profile = parse(profileData("h264_aac.mp4"));
    ASSERT_TRUE(profile->hasFile());
    ASSERT_NE(profile->videoTrack(), nullptr);
    EXPECT_EQ(profile->videoTrack(), profile->file->videoTrack);
    ASSERT_NE(profile->audioTrack(0), nullptr);
    EXPECT_EQ(profile->audioTrack(0)->handlerType, makeFourcc("soun"));
    EXPECT_EQ(profile->audioTrack(1), nullptr);
    // An index below zero or beyond the file's audio tracks gives null and not the nearest track.
    EXPECT_EQ(profile->audioTrack(-1), nullptr);
    ASSERT_NE(profile->track(3), nullptr);  // a slot the file does not use: all zero
    EXPECT_EQ(profile->track(3)->handlerType, 0u);
    EXPECT_EQ(profile->track(3)->sampleCount, 0u);
    EXPECT_EQ(profile->track(3)->co64.count, 0u);
    EXPECT_EQ(profile->track(15)->codec, 0u);
    // There are 16 slots, 0 to 15. A slot inside that range gives a zeroed track even if the file
    // does not use it, so a non-null result does not mean that the track exists.
    EXPECT_EQ(profile->track(16), nullptr);
    EXPECT_EQ(profile->track(-1), nullptr);
    ASSERT_NE(profile->videoAvcConfig(), nullptr);
    EXPECT_EQ(profile->videoAvcConfig()->configurationVersion, 1);
    EXPECT_NE(profile->videoAvcConfig()->numPps, 0);
    ASSERT_NE(profile->videoHevcConfig(), nullptr);
    // An AVC track also has an HEVC configuration, just without arrays. The array count, not the
    // pointer, says whether there is one to use.
    EXPECT_EQ(profile->videoHevcConfig()->numArrays, 0);

    auto hevc = parse(profileData("hevc_aac.mp4"));
    ASSERT_NE(hevc->videoHevcConfig(), nullptr);
    EXPECT_GE(hevc->videoHevcConfig()->numArrays, 3);  // VPS, SPS, PPS (x265 adds SEI)
}

TEST(ReferenceProfile, DumpFilePrintsTheSummary) {
    auto profile = parse(profileData("h264_aac.mp4"));
    testing::internal::CaptureStdout();
    profile->dumpFile();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.empty());
}

// --- sample lists ---------------------------------------------------------------------------

TEST(ReferenceProfile, FixedSizePcmGivesOneEntryPerChunk) {
    BuildOptions pcm;
    pcm.audioCodec = "sowt";
    // Four bytes are one frame of two 16-bit channels. A size other than 0 also makes
    // buildChunkFile give each sample a duration of 1 in place of 1024.
    pcm.audioFixedSampleSize = 4;
    auto profile = parse(buildChunkFile(
        "pcm.mov", {{'V', {1000}, 1}, {'A', {4096}, 2}, {'V', {1000}, 3}, {'A', {4096}, 4}}, pcm));
    ASSERT_NE(profile->audioTrack(0), nullptr);
    ASSERT_EQ(profile->audioTrack(0)->fixedSampleSize, 4u);
    // 4096 bytes / 4 bytes per sample = 1024 samples. The list below still has one entry for them
    // all.
    EXPECT_EQ(GetSamplesPerChunk(profile->audioTrack(0), 1), 1024u);
    profile->collectSamples();
    ASSERT_EQ(profile->audioSamples.size(), 2u);
    // The first video chunk starts at 16, so the audio follows at 16 + 1000 = 1016. The next video
    // chunk is at 1016 + 4096 = 5112 and the second audio chunk at 5112 + 1000 = 6112.
    EXPECT_EQ(profile->audioSamples[0].offset, 1016u);
    EXPECT_EQ(profile->audioSamples[0].size, 4096);
    EXPECT_EQ(profile->audioSamples[1].offset, 6112u);
    EXPECT_EQ(profile->audioSamples[1].size, 4096);
    EXPECT_EQ(profile->audioSamples[1].extra, 0);
    ASSERT_EQ(profile->videoSamples.size(), 2u);
    EXPECT_EQ(profile->videoSamples[1].offset, 5112u);
}

TEST(ReferenceProfile, OnlyTheFirst30EntriesOfEachListAreLogged) {
    // The capture has to be in place before the samples are collected, as that is when the lines
    // are logged.
    LogCapture log(LOG_DATA);
    auto profile = parse(profileData("h264_aac.mp4"));
    profile->collectSamples();
    EXPECT_GT(profile->videoSamples.size(), 30u);
    EXPECT_GT(profile->audioSamples.size(), 30u);
    // The limit holds for the log alone, and for each kind on its own. The lists themselves were
    // just shown to be longer than 30.
    EXPECT_EQ(log.startingWith("[DATA]    video sample ").size(), 30u);
    EXPECT_EQ(log.startingWith("[DATA]    audio sample ").size(), 30u);
    EXPECT_TRUE(log.contains(
        "[MESAGE] ---------reffile collect samples complete (output may be incomplete!)----------"));
    // ffprobe: the first video packet is 4109 bytes at 3619.
    auto lines = log.startingWith("[DATA]    video sample ");
    // rfind with position 0 can match only at the start of the line, so a result of 0 means that
    // the line begins with this text.
    EXPECT_EQ(lines[0].rfind("[DATA]    video sample       3619 size       4109 compofs ", 0), 0u) << lines[0];
}

// A fixed sample size with a chunk run far beyond the stsz count: the list holds the
// counted samples, not every sample the run could place.
TEST(ReferenceProfile, TheVideoListEndsAtTheTablesSampleCount) {
    auto profile = handref::emptyReference();
    Mp4Track* video = handref::addReferenceTrack(*profile, "vide");
    ASSERT_NE(video, nullptr);
    video->fixedSampleSize = 100;
    video->sampleCount = 5;
    // One chunk claims a million samples, but the table counts 5. Trusting the chunk run would
    // fill the list with entries for samples that do not exist.
    video->stsc.append(StscEntry{1, 1000000, 1});
    video->co64.append(1000);
    profile->collectSamples();
    ASSERT_EQ(profile->videoSamples.size(), 5u);
    // The fifth sample is at 1000 + 4 * 100.
    EXPECT_EQ(profile->videoSamples[4].offset, 1400u);
}

// A second call has to replace the lists and not append to them, or every sample would be counted
// twice.
TEST(ReferenceProfile, CollectingTwiceDoesNotGrowTheLists) {
    auto profile = parse(profileData("mjpeg_sowt.mov"));
    profile->collectSamples();
    size_t video = profile->videoSamples.size(), audio = profile->audioSamples.size();
    profile->collectSamples();
    EXPECT_EQ(profile->videoSamples.size(), video);
    EXPECT_EQ(profile->audioSamples.size(), audio);
}

// --- hex texts and the printed fingerprint ----------------------------------------------------

TEST(HexTexts, HexDump) {
    const uint8_t three[] = {0x0A, 0x1B, 0x2C};
    EXPECT_EQ(ReferenceProfile::hexDump(three, 3), "0A,1B,2C");
    EXPECT_EQ(ReferenceProfile::hexDump(three, 2), "0A,1B");
    EXPECT_EQ(ReferenceProfile::hexDump(three, 0), "");
    // A negative length is treated like 0 and must not turn into a huge unsigned count.
    EXPECT_EQ(ReferenceProfile::hexDump(three, -4), "");
    auto avcC = std::make_unique<AvcConfig>();
    avcC->configurationVersion = 1;
    std::string text = ReferenceProfile::hexDump(reinterpret_cast<const uint8_t*>(avcC.get()),
                                                 int32_t(sizeof(AvcConfig)));
    // The dump stops after 512 bytes, three characters each: 512 * 3 = 1536. A text cut there
    // keeps its last comma, while a complete one such as "0A,1B,2C" ends without.
    EXPECT_EQ(text.size(), 1536u);
    EXPECT_EQ(text.back(), ',');
    EXPECT_EQ(text.substr(0, 6), "01,00,");
}

TEST(HexTexts, BytesToHex) {
    // The length is given because a string made from the bare literal would end at its first zero
    // byte. This form is lower case with a space after each byte, the last one included, unlike
    // hexDump.
    EXPECT_EQ(bytesToHex(std::string("\x00\xff", 2)), "00 ff ");
    EXPECT_EQ(bytesToHex(std::string("\x00\x00\x01\x65", 4)), "00 00 01 65 ");
    EXPECT_EQ(bytesToHex(""), "");
}

TEST(Fingerprint, PrintsTextAndNumbersInOrder) {
    // Video sizes 1000, 1200 and 900 give the maximum 1200 and the minimum 900, and the larger
    // chunk gives 2 samples per chunk. The audio mark 0x21 is the first byte of the audio data and
    // is printed as 33.
    auto profile = parse(buildChunkFile("print.mp4", {{'V', {1000, 1200}, 1}, {'A', {300}, 0x21}, {'V', {900}, 2}}));
    LogCapture log(LOG_MESAGE);
    profile->learnChunkLayout();
    // Learning the layout logs lines of its own. They are dropped so that the comparison covers
    // the printing alone.
    log.lines.clear();
    testing::internal::CaptureStdout();
    profile->printFingerprint(LOG_MESAGE);
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> expected = {
        "[MESAGE] fingerprint: " + profile->fingerprint,
        "[MESAGE] video sample size max   : 1200",
        "[MESAGE] video sample size min   : 900",
        "[MESAGE] video samples per chunk : 2",
        "[MESAGE] video chunks stop gap   : 0",
        "[MESAGE] audio samples per chunk : 1",
        "[MESAGE] audio chunks stop gap   : 0",
        "[MESAGE] audio chunks size all   : 300",
        "[MESAGE] audio data start        : 33",
    };
    EXPECT_EQ(log.lines, expected);
    // The fingerprint goes two ways: the values through the logger, the NAL sequences to standard
    // output.
    EXPECT_EQ(out, "\n");  // no NAL sequences learnt below the debug level
}

// The logger's level decides, not the level passed to printFingerprint: message lines stay out
// when the logger takes warnings and worse.
TEST(Fingerprint, NothingBelowTheLoggersLevel) {
    auto profile = parse(buildChunkFile("quiet.mp4", {{'V', {1000}, 1}}));
    LogCapture log(LOG_WARNING);
    profile->learnChunkLayout();
    testing::internal::CaptureStdout();
    profile->printFingerprint(LOG_MESAGE);
    // The captured text is dropped without a check; the capture only keeps it out of the test's
    // own output.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.lines.empty());
}

TEST(Fingerprint, TextNamesTheFormat) {
    auto profile = parse(profileData("mp4v_aac.mp4"));
    profile->learnChunkLayout();
    // A reference into the profile, valid as long as `profile` lives.
    const std::string& text = profile->fingerprint;
    EXPECT_EQ(text.rfind("class=mp4v vcodec=mp4v acodec=mp4a width=320 height=240 esds=", 0), 0u) << text;
    // The esds bytes of the track follow in upper-case hex.
    std::string esds = ReferenceProfile::hexDump(profile->video.esdsBytes, profile->video.esdsLength);
    // With an empty text the search below would pass even if the descriptor had not been printed.
    EXPECT_FALSE(esds.empty());
    EXPECT_NE(text.find("esds=" + esds + " avcC="), std::string::npos);
    EXPECT_NE(text.find(" hvcC="), std::string::npos);
}
