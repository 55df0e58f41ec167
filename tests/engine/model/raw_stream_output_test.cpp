// The raw streams of "ov" and "oa": what each video class writes, the parameter sets once
// at the start of the run, cut and corrupt length fields, and no raw file over an input.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "container/mp4.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/clip_test_support.h"
#include "tests/engine/model/hand_reference.h"
#include "tests/engine/model/temp_file.h"

using namespace cliptest;
using Bytes = std::vector<uint8_t>;

namespace {

// Joins byte groups in order, so a test can spell a sample as length field, payload, length field,
// payload. An empty group adds nothing.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The start code that takes the place of a length field. Both are four bytes long, so a converted
// unit keeps its size.
const Bytes kStart = {0, 0, 0, 1};

class RawVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        reference = handref::emptyReference();
        video = handref::addReferenceTrack(*reference, "vide");
        clip->reference = reference.get();
        // No file needs to exist here, as these tests hand their samples over from memory. The
        // path is set before the raw file is opened, because opening compares the two.
        clip->inputPath = "/nonexistent/damaged.mp4";
        clip->open_raw_video(rawPath);
        // A fatal failure in SetUp keeps the test body from running, so no test writes to a stream
        // that did not open.
        ASSERT_TRUE(clip->raw.isOpen(RawStreams::Kind::Video));
    }

    // Hands one sample to the raw output as the writing does.
    void write(const Bytes& sample, const std::string& videoClass) {
        // The copy gives the chunk a writable pointer, which the const sample cannot, and it lives
        // until the write has returned.
        Bytes copy = sample;
        DataChunk chunk(copy.data(), static_cast<uint32_t>(copy.size()), false);
        clip->write_raw_video(chunk, videoClass);
    }
    Bytes written() {
        // The raw file is still open at this point. Without the flush, bytes still in its buffer
        // would be missing from what is read back.
        clip->raw.flush();
        return readFileBytes(rawPath);
    }

    // Declared first because rawPath is made from it. Members are destroyed in reverse order, so
    // the clip with its open raw file goes before the folder does.
    TempFolder folder;
    std::string rawPath = folder.path("video.raw");
    std::unique_ptr<ClipBuilder> clip = std::make_unique<ClipBuilder>();
    std::unique_ptr<ReferenceProfile> reference;
    // The track added to `reference`. A test fills its decoder configuration after the raw file is
    // open but before the first write, which is when the preamble is made.
    Mp4Track* video = nullptr;
};

// Gives the track two SPS that differ in length and content, so the output shows which of them was
// written. The lengths count the unit's own bytes, without a start code.
void setAvcParameterSets(AvcConfig& avc) {
    // 0xE2 is 1110 0010 in binary: the low five bits hold the count, 2. Code that took the byte
    // without masking it would see 226 sets.
    avc.numSps = 0xE2;  // reserved bits set, two SPS
    avc.spsLen[0] = 3;
    std::memcpy(avc.sps[0], "\x67\x42\x01", 3);
    avc.spsLen[1] = 2;
    std::memcpy(avc.sps[1], "\x67\x99", 2);
    avc.numPps = 1;
    avc.ppsLen[0] = 2;
    std::memcpy(avc.pps[0], "\x68\xCE", 2);
}

// The preamble is 4 + 3 bytes for the SPS and 4 + 2 for the PPS, 13 in all. The sample's 16 bytes
// follow at the same size, with 0,0,0,5 and 0,0,0,3 each turned into a start code.
TEST_F(RawVideoTest, AvcBeginsWithTheFirstSpsAndPpsOnly) {
    setAvcParameterSets(video->avcC.edit());
    write(cat({{0, 0, 0, 5}, {0x65, 1, 2, 3, 4}, {0, 0, 0, 3}, {0x41, 5, 6}}), "avc1");
    const Bytes want = cat({kStart, {0x67, 0x42, 0x01}, kStart, {0x68, 0xCE},  // never the second SPS
                            kStart, {0x65, 1, 2, 3, 4}, kStart, {0x41, 5, 6}});
    EXPECT_EQ(written(), want);
}

// Each sample, and the stream it becomes (no preamble: the reference has no video track).
struct ConversionCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* name;
    Bytes sample;
    Bytes stream;
};

class LengthFieldTest : public ::testing::TestWithParam<ConversionCase> {};

// Runs each sample through both classes that use length fields. Units before the first bad length
// are kept, and everything from that length on is dropped, even if valid bytes follow.
TEST_P(LengthFieldTest, LengthsBecomeStartCodesUpToTheFirstBadOne) {
    TempFolder folder;
    const std::string path = folder.path("video.raw");
    for (const char* videoClass : {"avc1", "hvc1"}) {
        auto clip = std::make_unique<ClipBuilder>();
        // Both rounds use the same path. Opening empties the file, and the clip of the round
        // before is destroyed by then, so each round reads back its own bytes alone.
        clip->open_raw_video(path);
        ASSERT_TRUE(clip->raw.isOpen(RawStreams::Kind::Video));
        Bytes copy = GetParam().sample;
        DataChunk chunk(copy.data(), static_cast<uint32_t>(copy.size()), false);
        clip->write_raw_video(chunk, videoClass);
        clip->raw.flush();
        EXPECT_EQ(readFileBytes(path), GetParam().stream) << videoClass;
    }
}

// The length is held to be good from 1 up to the bytes left after it. A length of 100 with 3 bytes
// left ends the stream, as do 0 and values with the top bit set: 0xFFFFFFFE is -2 as a signed
// number. One to three bytes left over cannot hold a length and are dropped.
INSTANTIATE_TEST_SUITE_P(
    Samples, LengthFieldTest,
    ::testing::Values(
        ConversionCase{"two_units", cat({{0, 0, 0, 5}, {1, 2, 3, 4, 5}, {0, 0, 0, 3}, {6, 7, 8}}),
                       cat({kStart, {1, 2, 3, 4, 5}, kStart, {6, 7, 8}})},
        ConversionCase{"second_length_too_long", cat({{0, 0, 0, 5}, {1, 2, 3, 4, 5}, {0, 0, 0, 100}, {6, 7, 8}}),
                       cat({kStart, {1, 2, 3, 4, 5}})},
        ConversionCase{"first_length_too_long", cat({{0, 0, 0, 9}, {1, 2, 3}}), {}},
        ConversionCase{"first_length_zero", cat({{0, 0, 0, 0}, {1, 2, 3}}), {}},
        ConversionCase{"first_length_negative", cat({{0xFF, 0xFF, 0xFF, 0xFE}, {1, 2, 3}}), {}},
        ConversionCase{"negative_second_length", cat({{0, 0, 0, 1}, {9}, {0x80, 0, 0, 0}, {1, 2}}), cat({kStart, {9}})},
        ConversionCase{"fewer_than_four_bytes_after_a_unit", cat({{0, 0, 0, 2}, {1, 2}, {0, 0, 0}}), cat({kStart, {1, 2}})},
        ConversionCase{"shorter_than_a_length", {0, 0, 1}, {}},
        ConversionCase{"empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawVideoTest, HevcBeginsWithEveryUnitOfEveryArray) {
    HevcConfig& hevc = video->hvcC.edit();
    hevc.numArrays = 2;
    hevc.numNalus[0] = 1;
    hevc.nalLen[0][0] = 2;
    std::memcpy(hevc.nal[0], "\x40\x01", 2);
    hevc.numNalus[1] = 2;
    hevc.nalLen[1][0] = 3;
    // The lengths are indexed by array and unit, but the units lie in one flat list with
    // HEVC_MAX_NALUS slots per array. Unit u of array a is therefore at a * HEVC_MAX_NALUS + u,
    // and array 1 begins at HEVC_MAX_NALUS.
    std::memcpy(hevc.nal[HEVC_MAX_NALUS], "\x42\x01\x07", 3);
    hevc.nalLen[1][1] = 1;
    std::memcpy(hevc.nal[HEVC_MAX_NALUS + 1], "\x44", 1);
    write(cat({{0, 0, 0, 2}, {0x26, 0x01}}), "hvc1");
    // The units come out array by array and in order within each, every one behind its own start
    // code. Unlike the AVC preamble, no second unit is left out.
    EXPECT_EQ(written(), cat({kStart, {0x40, 0x01}, kStart, {0x42, 0x01, 0x07}, kStart, {0x44}, kStart, {0x26, 0x01}}));
}

// With no arrays in the configuration the stream begins with the first sample's own unit.
TEST_F(RawVideoTest, HevcWithoutArraysHasNoPreamble) {
    write(cat({{0, 0, 0, 1}, {0x26}}), "hvc1");
    EXPECT_EQ(written(), cat({kStart, {0x26}}));
}

// These samples already carry start codes, so they are copied unchanged. Two writes give 20 + 6 +
// 6 bytes, which shows that the configuration goes out once and not before each sample.
TEST_F(RawVideoTest, Mpeg4VisualBeginsWithTheDecoderConfiguration) {
    video->esds.dsiLength = 20;
    for (uint8_t i = 0; i < 20; ++i) video->esds.dsi[i] = static_cast<uint8_t>(0xB0 + i);
    const Bytes sample = {0, 0, 1, 0xB6, 9, 9};
    write(sample, "mp4v");
    write(sample, "mp4v");
    Bytes want(video->esds.dsi, video->esds.dsi + 20);
    want = cat({want, sample, sample});
    EXPECT_EQ(written(), want);
}

TEST_F(RawVideoTest, OtherClassesAreCopiedAsTheyAre) {
    // Parameter sets are present on purpose: a preamble written for the wrong class would show up
    // in the output.
    setAvcParameterSets(video->avcC.edit());
    // The first four bytes read as a length of 5, and exactly five bytes follow. If one of these
    // classes were converted by mistake, 0,0,0,5 would turn into a start code and the comparison
    // would fail.
    const Bytes sample = {0, 0, 0, 5, 'i', 'c', 'p', 'f', 7};
    for (const char* videoClass : {"apcn", "jpeg", "MPG2", ""}) write(sample, videoClass);
    EXPECT_EQ(written(), cat({sample, sample, sample, sample}));
}

// Without a reference there is nothing to make a preamble from, but the conversion goes on: the
// avc1 length still becomes a start code and the mp4v bytes are copied.
TEST_F(RawVideoTest, WithoutAReferenceVideoTrackNoPreambleIsWritten) {
    clip->reference = nullptr;
    write(cat({{0, 0, 0, 1}, {0x65}}), "avc1");
    write({1, 2}, "mp4v");
    EXPECT_EQ(written(), cat({kStart, {0x65}, {1, 2}}));
}

// A second clip of the run: the same file, no second preamble.
TEST_F(RawVideoTest, EveryClipOfTheRunAppendsToTheSameStream) {
    setAvcParameterSets(video->avcC.edit());
    // The first sample is at 0 with 4 + 2 bytes, the second at 6 with 4 + 1. The zeros after them
    // belong to neither.
    TempFile damaged(cat({{0, 0, 0, 2}, {0x65, 0x88}, {0, 0, 0, 1}, {0x41}, Bytes(200, 0)}));
    ScanBuffer reader(damaged.path, ScanBuffer::kWriteWindow);
    clip->inputPath = damaged.path;
    clip->video.videoClass = "avc1";
    clip->add_video_samples(reader, 0, 6, 0);
    clip->dump();
    // Moving to the next clip keeps the raw file open and remembers that the preamble is out, so
    // the second dump adds just the unit 0x41.
    clip->next_clip();
    clip->add_video_samples(reader, 6, 5, 0);
    clip->dump();
    clip->reset_clip(false);
    EXPECT_EQ(written(), cat({kStart, {0x67, 0x42, 0x01}, kStart, {0x68, 0xCE}, kStart, {0x65, 0x88}, kStart, {0x41}}));
}

class RawAudioTest : public ::testing::Test {
protected:
    TempFolder folder;
    TempFile damaged{patternBytes(32 * 1024)};
    // Declared after `damaged`, whose path it opens.
    ScanBuffer reader{damaged.path, ScanBuffer::kWriteWindow};
};

// The MP4 clip cuts the sample over its two audio tracks and drops the rest; the raw stream
// keeps it whole.
TEST_F(RawAudioTest, ASampleSplitOverTwoTracksReachesTheRawFileWhole) {
    auto clip = h264AacBuilder(damaged.path);
    auto reference = handref::emptyReference();
    // The sample below has 10000 bytes, more than two parts of 4096 can hold (8192), so the MP4
    // clip cannot keep all of it.
    reference->lastAudioChunkSize = 4096;
    clip->reference = reference.get();
    clip->audio.trackCount = 2;
    clip->set_output_path(folder.path("out.mp4"));
    clip->open_raw_audio(folder.path("audio.raw"));
    clip->addAudioSample(reader, 1000, 10000, -1);
    // Begins 1000 bytes after the end of the first sample at 11000. The raw stream joins the two
    // without that gap.
    clip->addAudioSample(reader, 12000, 7, -1);
    clip->dump();
    clip->reset_clip(false);
    // Destroying the clip closes the raw file, so the read below sees every byte without a
    // separate flush.
    clip.reset();
    Bytes want = patternBytes(32 * 1024);
    want = cat({Bytes(want.begin() + 1000, want.begin() + 11000), Bytes(want.begin() + 12000, want.begin() + 12007)});
    EXPECT_EQ(readFileBytes(folder.path("audio.raw")), want);
}

// Opening a raw file empties it: a path that names the damaged file or the reference, under
// any spelling, is refused and the input keeps every byte.
struct InputCase {
    const char* name;
    bool video;
    // Chooses the file under threat: the reference when true, the damaged input when false.
    bool reference;
};

class RawOverInputTest : public RawAudioTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(RawOverInputTest, IsRefusedWithAnError) {
    const InputCase c = GetParam();
    TempFile referenceFile(patternBytes(500));
    auto owned = std::make_unique<ClipBuilder>();
    ClipBuilder& clip = *owned;
    clip.inputPath = damaged.path;
    clip.referencePath = referenceFile.path;
    const std::filesystem::path target = c.reference ? referenceFile.path : damaged.path;
    // Puts a "." before the file name. The text now differs from the stored path but names the
    // same file, so comparing strings would not be enough to refuse it.
    const std::string spelled = (target.parent_path() / "." / target.filename()).string();
    // Read before the attempt, as an opening that went through would leave nothing to compare
    // with.
    const Bytes before = readFileBytes(target);
    LogCapture log(LOG_MESAGE);
    if (c.video) {
        clip.open_raw_video(spelled);
        EXPECT_FALSE(clip.raw.isOpen(RawStreams::Kind::Video));
        EXPECT_TRUE(log.contains("[ERROR] refused to write the raw video stream over an input file: " + spelled));
    } else {
        clip.open_raw_audio(spelled);
        EXPECT_FALSE(clip.raw.isOpen(RawStreams::Kind::Audio));
        EXPECT_TRUE(log.contains("[ERROR] refused to write the raw audio stream over an input file: " + spelled));
    }
    // A closed stream alone proves little, since a file opened and closed again would already be
    // empty. Equal bytes show that it was refused before it was opened.
    EXPECT_EQ(readFileBytes(target), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RawOverInputTest,
                         ::testing::Values(InputCase{"video_over_damaged", true, false},
                                           InputCase{"video_over_reference", true, true},
                                           InputCase{"audio_over_damaged", false, false},
                                           InputCase{"audio_over_reference", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The log file is an output too: a raw stream into it, however spelt, is refused.
TEST_F(RawAudioTest, ARawStreamIntoTheLogFileIsRefused) {
    auto owned = std::make_unique<ClipBuilder>();
    ClipBuilder& clip = *owned;
    clip.inputPath = damaged.path;
    // The test creates no file at this path, so the match has to work for a log file that is not
    // there yet.
    clip.logFilePath = folder.path("morvett.log");
    const std::filesystem::path log = clip.logFilePath;
    const std::string spelled = (log.parent_path() / "." / log.filename()).string();
    LogCapture capture(LOG_MESAGE);
    clip.open_raw_video(spelled);
    // Lies in the same folder as the log file but is another file, so it opens. One refused stream
    // does not stop the other.
    clip.open_raw_audio(folder.path("audio.raw"));
    EXPECT_FALSE(clip.raw.isOpen(RawStreams::Kind::Video));
    EXPECT_TRUE(clip.raw.isOpen(RawStreams::Kind::Audio));
    EXPECT_TRUE(capture.contains("[ERROR] refused to write the raw video stream into another output file: " + spelled));
}

// The first path has no parent folder and the second is itself a folder, so neither can be opened
// for writing. Unlike a refused path, this is not reported, and the capture at trace level would
// show it if it were.
TEST_F(RawAudioTest, AFileThatCannotBeOpenedGivesNoStreamAndNoMessage) {
    auto owned = std::make_unique<ClipBuilder>();
    ClipBuilder& clip = *owned;
    clip.inputPath = damaged.path;
    LogCapture log(LOG_TRACE);
    clip.open_raw_video(folder.path("no/such/folder/video.raw"));
    clip.open_raw_audio(folder.path("."));
    EXPECT_FALSE(clip.raw.isOpen(RawStreams::Kind::Video));
    EXPECT_FALSE(clip.raw.isOpen(RawStreams::Kind::Audio));
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
