// The writer's byte layout, chunking, durations and edit lists, read back by the reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "atom_builders.h"
#include "container/mp4.h"
#include "test_support.h"

using namespace testsupport;

namespace {

// With two compatible brands the ftyp atom takes 8 header bytes, 8 for brand and version and 2 x 4
// for the list: 24 bytes, which is where the mdat then starts.
FtypRecord brand() {
    FtypRecord ftyp;
    ftyp.majorBrand = makeFourcc("isom");
    ftyp.minorVersion = 512;
    ftyp.count = 2;
    ftyp.compatibleBrands[0] = makeFourcc("isom");
    ftyp.compatibleBrands[1] = makeFourcc("mp41");
    return ftyp;
}

uint32_t readBe32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

uint64_t readBe64(const Bytes& b, size_t at) { return uint64_t(readBe32(b, at)) << 32 | readBe32(b, at + 4); }

// Offset of the first atom of this type anywhere in the bytes (types are searched as text).
size_t find(const Bytes& b, const std::string& type, size_t from = 0) {
    // The search starts four bytes in because a type follows its 32-bit size, and the result is
    // the offset of that size. Passing an earlier result plus one as `from` therefore skips that
    // match and finds the next.
    for (size_t i = from + 4; i + 4 <= b.size(); ++i) {
        if (std::memcmp(&b[i], type.data(), 4) == 0) return i - 4;
    }
    return std::string::npos;
}

bool has(const Bytes& b, const std::string& type) { return find(b, type) != std::string::npos; }

// The sample payload holds only values from 0 to 8, so it can never look like an atom type to
// find().
const uint8_t kData[8192] = {1, 2, 3, 4, 5, 6, 7, 8};

struct Written {
    std::string path;
    Bytes bytes;
    Mp4File* reread = nullptr;
    // A test that stops before finish() leaves this null, which Close accepts.
    ~Written() { Close(reread); }
};

// Ends the writing, then keeps the result in two forms: the raw bytes for layout checks and a
// record opened by the reader. The name is copied first because the record is not to be used after
// Close.
void finish(Mp4File* file, Written& out) {
    out.path = file->fileName;
    Close(file);
    out.bytes = readFile(out.path);
    out.reread = Open(out.path, 0, true);
}

TEST(Mp4Writer, ZeroBrandStartsWithTheMdatHeader) {
    Mp4File* file = Create(tempPath("plain.mp4"), FtypRecord{}, 1000, 0);
    ASSERT_NE(file, nullptr);
    Written out;
    finish(file, out);
    ASSERT_GE(out.bytes.size(), 16u);
    // A 32-bit size of 1 says that the real size follows the type as 64 bits. With no samples that
    // size is just the 16-byte header, so the moov atom starts at 16 and its type at 20.
    EXPECT_EQ(readBe32(out.bytes, 0), 1u);
    EXPECT_EQ(std::string(out.bytes.begin() + 4, out.bytes.begin() + 8), "mdat");
    EXPECT_EQ(readBe64(out.bytes, 8), 16u);
    EXPECT_EQ(std::string(out.bytes.begin() + 20, out.bytes.begin() + 24), "moov");
}

TEST(Mp4Writer, BrandWritesFtypFirst) {
    Mp4File* file = Create(tempPath("brand.mp4"), brand(), 1000, 0);
    EXPECT_EQ(file->mdatStart, 24u);
    Written out;
    finish(file, out);
    EXPECT_EQ(readBe32(out.bytes, 0), 24u);
    EXPECT_EQ(std::string(out.bytes.begin() + 4, out.bytes.begin() + 8), "ftyp");
    EXPECT_EQ(out.reread->ftyp.count, 2u);
    EXPECT_EQ(out.reread->ftyp.compatibleBrands[1], makeFourcc("mp41"));
}

TEST(Mp4Writer, InterleavedSamplesMakeChunks) {
    Mp4File* file = Create(tempPath("chunks.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 30000, 30000.0 / 1001.0, 320, 240);
    Mp4Track* audio = AddSoundTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    // The payload starts at 16, after the mdat header. Video takes 16 to 316, sound 316 to 366 and
    // the last picture starts at 366. A chunk lasts as long as samples of one track follow each
    // other, so video gets two chunks and sound one.
    AddSamples(file, video, kData, 100, 0);
    AddSamples(file, video, kData, 200, 0);
    AddSamples(file, audio, kData, 50, 0);
    AddSamples(file, video, kData, 300, 0);
    ASSERT_EQ(video->co64.count, 2u);
    EXPECT_EQ(video->co64[0], 16u);
    EXPECT_EQ(video->co64[1], 366u);
    EXPECT_EQ(audio->co64[0], 316u);
    Written out;
    finish(file, out);
    Mp4Track* v = out.reread->videoTrack;
    ASSERT_NE(v, nullptr);
    // Each stsc entry starts a run of chunks with equal sample counts: chunk 1 holds two samples
    // and chunk 2 holds one, so two entries are needed.
    ASSERT_EQ(v->stsc.count, 2u);
    EXPECT_EQ(v->stsc[0].firstChunk, 1u);
    EXPECT_EQ(v->stsc[0].samplesPerChunk, 2u);
    EXPECT_EQ(v->stsc[1].firstChunk, 2u);
    EXPECT_EQ(v->stsc[1].samplesPerChunk, 1u);
    // Samples are numbered from 1. The second lies in the first chunk after the 100 bytes of its
    // neighbour: 16 + 100 = 116.
    EXPECT_EQ(GetSampleOffset(v, 2), 116u);
    EXPECT_EQ(GetSampleOffset(v, 3), 366u);
    EXPECT_EQ(GetSampleSize(v, 3), 300u);
    Mp4Track* a = out.reread->audioTracks[0];
    EXPECT_EQ(a->stsc.count, 1u);
    EXPECT_EQ(GetSampleOffset(a, 1), 316u);
    // The patched size is the 16-byte header plus 100 + 200 + 50 + 300 bytes of samples.
    EXPECT_EQ(readBe64(out.bytes, 8), 16u + 650u);
    // Chunk offsets go out in the 64-bit table even when they would fit in 32 bits.
    EXPECT_TRUE(has(out.bytes, "co64"));
    EXPECT_FALSE(has(out.bytes, "stco"));
    EXPECT_FALSE(has(out.bytes, "stss"));
}

TEST(Mp4Writer, ChunkClosedBeforeCloseKeepsItsSamples) {
    Mp4File* file = Create(tempPath("closed.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 30000, 30.0, 64, 64);
    AddSamples(file, video, kData, 10, 0);
    AddSamples(file, video, kData, 20, 0);
    // The chunk is ended by hand, so Close finds none open. It must neither lose the two samples
    // nor add a second entry for them.
    closeChunk(video);
    Written out;
    finish(file, out);
    Mp4Track* v = out.reread->videoTrack;
    ASSERT_EQ(v->stsc.count, 1u);
    EXPECT_EQ(v->stsc[0].samplesPerChunk, 2u);
    EXPECT_EQ(GetSampleOffset(v, 2), 26u);
}

TEST(Mp4Writer, FixedSampleSizeCountsWholeFramesOnly) {
    Mp4File* file = Create(tempPath("pcm.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* pcm = AddSoundTrack(file, "sowt", 1, 48000, 16, 2, 4);
    // With a fixed size of 4 the byte count is divided into frames: 4096 / 4 = 1024 samples from
    // one call. No per-sample sizes are stored, so stsz stays empty.
    AddSamples(file, pcm, kData, 4096, 0);
    EXPECT_EQ(pcm->sampleCount, 1024u);
    EXPECT_TRUE(pcm->stsz.empty());
    // A partial frame: only the whole frames' bytes go out, so the chunk stays aligned.
    AddSamples(file, pcm, kData, 4102, 0);
    // 4102 bytes hold 1025 whole frames and 2 bytes over; 1024 + 1025 = 2049, and the position
    // moves by 4100 only.
    EXPECT_EQ(pcm->sampleCount, 2049u);
    EXPECT_EQ(file->position, 16u + 4096u + 4100u);
    // Less than one frame adds neither a sample nor any bytes.
    AddSamples(file, pcm, kData, 3, 0);
    EXPECT_EQ(pcm->sampleCount, 2049u);
    Written out;
    finish(file, out);
    Mp4Track* a = out.reread->audioTracks[0];
    EXPECT_EQ(a->fixedSampleSize, 4u);
    EXPECT_EQ(a->sampleCount, 2049u);
    EXPECT_EQ(a->co64.count, 1u);
    // Both calls landed in one chunk, so the last frame lies 2048 frames of 4 bytes after the
    // chunk's start at 16.
    EXPECT_EQ(GetSampleOffset(a, 2049), 16u + 2048u * 4u);
}

TEST(Mp4Writer, DurationsComeFromExactTotals) {
    Mp4File* file = Create(tempPath("dur.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 30000, 29.97, 320, 240);
    // 30000 / 29.97 is about 1001.001, which is rounded to whole units.
    EXPECT_EQ(video->sampleDelta, 1001u);
    for (int i = 0; i < 3; ++i) AddSamples(file, video, kData, 10, 0);
    EXPECT_EQ(video->mediaDuration, 3003u);
    // 3003 units at 30000 a second are 100.1 ms. Rounding each frame's 33.37 ms first would give
    // 99, and the error would grow with the length.
    EXPECT_EQ(video->trackDuration, 100u);  // 100.1 rounded once, not 3 x 33
    EXPECT_EQ(file->movieDuration, 100u);
    Close(file);
}

TEST(Mp4Writer, ManyFramesAtNtscRateKeepTheirWholeDuration) {
    Mp4File* file = Create(tempPath("ntsc.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 60000, 60000.0 / 1001.0, 320, 240);
    EXPECT_EQ(video->sampleDelta, 1001u);
    // 240 x 1001 = 240240 units, at 60000 a second exactly 4.004 s. Adding up rounded milliseconds
    // would drift away from 4004.
    for (int i = 0; i < 240; ++i) AddSamples(file, video, kData, 1, 0);
    EXPECT_EQ(video->trackDuration, 4004u);
    Written out;
    finish(file, out);
    ASSERT_EQ(out.reread->videoTrack->elst.count, 1u);
    EXPECT_EQ(out.reread->videoTrack->elst[0].trackDuration, 4004u);
    EXPECT_EQ(out.reread->videoTrack->elst[0].mediaTime, 0);
    EXPECT_EQ(out.reread->movieDuration, 4004u);
}

// A picture lost between the kept ones leaves a hole in the display times: the last picture
// shown then lies past the samples' count of frame times, and the edit must still show it.
TEST(Mp4Writer, TheVideoEditShowsThePictureAfterAHole) {
    Mp4File* file = Create(tempPath("hole.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 30000, 30.0, 64, 64);
    // Shown at frames 0, 2, 1, 5, 3: the picture of frame 4 was lost.
    const int32_t offsets[] = {0, 1000, -1000, 2000, -1000};
    // A frame lasts 1000 units, so decoding times run from 0 to 4000 and the offsets move them to
    // display times 0, 2000, 1000, 5000 and 3000.
    for (int32_t offset : offsets) AddSamples(file, video, kData, 10, offset);
    Written out;
    finish(file, out);
    const Mp4Track* track = out.reread->videoTrack;
    ASSERT_EQ(track->elst.count, 1u);
    // The media duration counts five samples of 1000 units. The edit has to reach 5000 + 1000 =
    // 6000 units instead, which is 200 ms; five frame times would end it at 167 ms, before the
    // last picture is shown.
    EXPECT_EQ(track->mediaDuration, 5000u);
    EXPECT_EQ(track->elst[0].trackDuration, 200u);  // six frame times, to the end of frame 5
    EXPECT_EQ(track->elst[0].mediaTime, 0);
}

TEST(Mp4Writer, ZeroMovieTimescaleBecomesSixHundred) {
    Mp4File* file = Create(tempPath("ts.mp4"), FtypRecord{}, 0, 0);
    // The default is already in place when Create returns, so durations added later are computed
    // with it.
    EXPECT_EQ(file->movieTimescale, 600u);
    Mp4Track* video = AddVideoTrack(file, "avc1", 30000, 30.0, 64, 64);
    AddSamples(file, video, kData, 10, 0);
    Written out;
    finish(file, out);
    EXPECT_EQ(out.reread->movieTimescale, 600u);
    // One frame of 1/30 s is 600 / 30 = 20 units.
    EXPECT_EQ(out.reread->videoTrack->elst[0].trackDuration, 20u);
}

// A timescale under which the durations overflow the 32 bits the file stores them in gives
// way to the default; the tables are scaled with it, so the track plays as long as before.
TEST(Mp4Writer, AVideoTimescaleWhoseDurationsOverflowBecomesSixHundred) {
    Mp4File* file = Create(tempPath("huge_track_ts.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 0x7FFFFFFFu, 30.0, 64, 64);
    const uint32_t delta = video->sampleDelta;  // 71582788 units a frame
    // 90 frames of 71582788 units make 6442450920, beyond the 4294967295 that 32 bits can hold.
    // Odd frames are shown two frames late; that offset of 143165576 still fits a signed 32-bit
    // value.
    for (int i = 0; i < 90; ++i) AddSamples(file, video, kData, 10, static_cast<int32_t>(i % 2 ? 2 * delta : 0));
    Written out;
    finish(file, out);
    const Mp4Track* track = out.reread->videoTrack;
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->timescale, 600u);
    ASSERT_EQ(track->stts.count, 1u);
    // The frame time is scaled along with the timescale: 600 / 30 = 20 units, so 90 frames give
    // 1800. The offset of two frames becomes 40 in the same way.
    EXPECT_EQ(track->stts[0].sampleDelta, 20u);
    EXPECT_EQ(track->mediaDuration, 1800u);  // 3 seconds
    ASSERT_GE(track->ctts.count, 2u);
    EXPECT_EQ(track->ctts[1].offset, 40);
    EXPECT_EQ(out.reread->movieDuration, 3000u);
    // The last sample is shown two frames late: the edit runs to the end of frame 91.
    EXPECT_EQ(track->elst[0].trackDuration, 3067u);
}

TEST(Mp4Writer, AMovieTimescaleWhoseDurationsOverflowBecomesSixHundred) {
    Mp4File* file = Create(tempPath("huge_movie_ts.mp4"), FtypRecord{}, 0xFFFFFFFFu, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 30000, 30.0, 64, 64);
    Mp4Track* sound = AddSoundTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    // Sixty frames at 30 a second last 2 s, which at 4294967295 units a second is about twice what
    // 32 bits can hold.
    for (int i = 0; i < 60; ++i) {
        AddSamples(file, video, kData, 10, 0);
        AddSamples(file, sound, kData, 10, 0);
    }
    Written out;
    finish(file, out);
    EXPECT_EQ(out.reread->movieTimescale, 600u);
    // At the default timescale the 2 s of video become 2 x 600 = 1200 units.
    EXPECT_EQ(out.reread->movieDuration, 1200u);
    EXPECT_EQ(out.reread->videoTrack->trackDuration, 1200u);
    EXPECT_EQ(out.reread->audioTracks[0]->trackDuration, 768u);  // 61440 / 48000 s
    EXPECT_EQ(out.reread->videoTrack->timescale, 30000u) << "a track that fits keeps its own";
}

TEST(Mp4Writer, TimescalesThatFitAreKept) {
    Mp4File* file = Create(tempPath("fit_ts.mp4"), FtypRecord{}, 90000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 90000, 30.0, 64, 64);
    for (int i = 0; i < 30; ++i) AddSamples(file, video, kData, 10, 0);
    Written out;
    finish(file, out);
    // One second of video is 90000 units in both timescales, far below the 32-bit limit, so
    // neither is replaced.
    EXPECT_EQ(out.reread->movieTimescale, 90000u);
    EXPECT_EQ(out.reread->videoTrack->timescale, 90000u);
    EXPECT_EQ(out.reread->videoTrack->mediaDuration, 90000u);
}

TEST(Mp4Writer, NoVideoMeansNoEditLists) {
    Mp4File* file = Create(tempPath("novideo.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* audio = AddSoundTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    AddSamples(file, audio, kData, 10, 0);
    Written out;
    finish(file, out);
    // The movie's duration follows the video here: sound alone leaves it at 0 and no edit list is
    // written, though the sound track still has its sample.
    EXPECT_EQ(out.reread->movieDuration, 0u);
    EXPECT_FALSE(has(out.bytes, "elst"));
    EXPECT_EQ(out.reread->audioTracks[0]->stts[0].sampleCount, 1u);
}

TEST(Mp4Writer, StyleOneWithoutVideoSamplesWritesNoZeroLengthEdit) {
    Mp4File* file = Create(tempPath("style1.mp4"), FtypRecord{}, 1000, 0);
    file->outputStyle = 1;
    // The video track exists but gets no samples, so an edit taken from its duration would have
    // length 0. In that case neither track gets an elst.
    AddVideoTrack(file, "hvc1", 90000, 25.0, 64, 64);
    Mp4Track* audio = AddSoundTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    AddSamples(file, audio, kData, 10, 0);
    Written out;
    finish(file, out);
    EXPECT_FALSE(has(out.bytes, "elst"));
    // The time table still holds one entry, with a sample count of 0, so reading entry 0 is valid.
    EXPECT_EQ(out.reread->videoTrack->stts[0].sampleCount, 0u);
}

TEST(Mp4Writer, StyleOneLayout) {
    Mp4File* file = Create(tempPath("hevc.mp4"), brand(), 1000, 0);
    // The style is set right after Create, before any track is added.
    file->outputStyle = 1;
    Mp4Track* video = AddVideoTrack(file, "hvc1", 90000, 25.0, 640, 480);
    Mp4Track* audio = AddSoundTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    OnDemandRecord<HevcConfig> hevcConfig;
    // edit() gives the record to fill in. The configuration has one array holding one unit of
    // three bytes, of which only the first is set; that byte is enough to recognise it on reading
    // back.
    HevcConfig& hevc = hevcConfig.edit();
    hevc.configurationVersion = 1;
    hevc.numArrays = 1;
    hevc.nalType[0] = 0x20;
    hevc.numNalus[0] = 1;
    hevc.nalLen[0][0] = 3;
    hevc.nal[0][0] = 0x40;
    SetTrackMeta(video, nullptr, 0, {}, hevcConfig);
    AddSamples(file, video, kData, 10, 0);
    // An offset of 3600 units is one frame time: 90000 / 25.
    AddSamples(file, video, kData, 10, 3600);
    AddSamples(file, audio, kData, 10, 0);
    Written out;
    finish(file, out);
    for (const char* type : {"tapt", "clef", "prof", "enof", "sgpd", "colr", "hvcC"}) {
        EXPECT_TRUE(has(out.bytes, type)) << type;
    }
    EXPECT_FALSE(has(out.bytes, "avcC"));
    size_t tapt = find(out.bytes, "tapt");
    // An 8-byte header and the three 20-byte atoms clef, prof and enof: 8 + 3 x 20 = 68.
    EXPECT_EQ(readBe32(out.bytes, tapt), 68u);
    size_t sgpd = find(out.bytes, "sgpd");
    EXPECT_EQ(readBe32(out.bytes, sgpd), 44u);
    // There are two sgpd atoms of different sizes. Searching from one byte past the first skips it
    // and finds the second.
    EXPECT_EQ(readBe32(out.bytes, find(out.bytes, "sgpd", sgpd + 1)), 25u);
    EXPECT_EQ(readBe32(out.bytes, find(out.bytes, "colr")), 22u);
    // Both tracks carry the video's duration as their edit.
    EXPECT_EQ(out.reread->videoTrack->elst.count, 1u);
    ASSERT_EQ(out.reread->audioTracks[0]->elst.count, 1u);
    // Two frames at 25 a second last 80 ms, while the single sound sample lasts only about 21 ms.
    // The sound's edit is thus stretched to the video's length.
    EXPECT_EQ(out.reread->audioTracks[0]->elst[0].trackDuration, 80u);
    EXPECT_EQ(out.reread->videoTrack->hvcC->nal[0][0], 0x40);
    EXPECT_EQ(GetCompositionOffset(out.reread->videoTrack, 2), 3600);
}

// Sound that runs past the last picture keeps its edit: it plays to its end.
TEST(Mp4Writer, StyleOneAudioLongerThanTheVideoKeepsItsWholeEdit) {
    Mp4File* file = Create(tempPath("hevc_long_audio.mp4"), brand(), 1000, 0);
    file->outputStyle = 1;
    Mp4Track* video = AddVideoTrack(file, "hvc1", 90000, 25.0, 640, 480);
    Mp4Track* audio = AddSoundTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    AddSamples(file, video, kData, 10, 0);
    // Four sound samples of 1024 at 48000 Hz last 85.3 ms, against 40 ms for the one picture. The
    // video's length is a lower bound for the sound's edit, not a limit, so nothing is cut off.
    for (int i = 0; i < 4; ++i) AddSamples(file, audio, kData, 10, 0);
    Written out;
    finish(file, out);
    ASSERT_EQ(out.reread->videoTrack->elst.count, 1u);
    EXPECT_EQ(out.reread->videoTrack->elst[0].trackDuration, 40u);
    ASSERT_EQ(out.reread->audioTracks[0]->elst.count, 1u);
    EXPECT_EQ(out.reread->audioTracks[0]->elst[0].trackDuration, 85u);  // 4 x 1024 / 48000 s
    EXPECT_EQ(out.reread->audioTracks[0]->elst[0].mediaTime, 0);
}

TEST(Mp4Writer, AtomSizesOfThePlainLayout) {
    Mp4File* file = Create(tempPath("sizes.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 30000, 30.0, 64, 64);
    AddSamples(file, video, kData, 10, 0);
    Written out;
    finish(file, out);
    // The sizes nest: dinf is its 8-byte header around the 28-byte dref, and edts is 8 bytes
    // around an elst of 28 with a single entry.
    const std::pair<const char*, uint32_t> sizes[] = {{"mvhd", 108}, {"tkhd", 92}, {"mdhd", 32}, {"hdlr", 34},
                                                      {"vmhd", 20},  {"dinf", 36}, {"dref", 28}, {"edts", 36}};
    for (const auto& [type, size] : sizes) EXPECT_EQ(readBe32(out.bytes, find(out.bytes, type)), size) << type;
    EXPECT_TRUE(has(out.bytes, "avcC"));
    EXPECT_FALSE(has(out.bytes, "tapt"));
    // Offset 28 lies after the 8-byte atom header, 4 bytes of version and flags and four 32-bit
    // fields: creation time, modification time, timescale and duration. It holds the 16-bit
    // language code.
    size_t mdhd = find(out.bytes, "mdhd");
    EXPECT_EQ(out.bytes[mdhd + 28], 0x15);
    EXPECT_EQ(out.bytes[mdhd + 29], 0xC7);
    size_t mvhd = find(out.bytes, "mvhd");
    // The next track id is the last field of the 108-byte atom, hence offset 104. With one track
    // in the file it is 2.
    EXPECT_EQ(readBe32(out.bytes, mvhd + 104), 2u);  // next track id
}

TEST(Mp4Writer, SoundDescriptionWithEndianFlagHasWave) {
    Mp4File* file = Create(tempPath("twos.mov"), FtypRecord{}, 1000, 0);
    Mp4Track* pcm = AddSoundTrack(file, "in24", 1, 48000, 24, 2, 6);
    // The flag is set on the track before Close, and it is what makes the sound description carry
    // a wave atom.
    pcm->endianFlag = 1;
    AddSamples(file, pcm, kData, 60, 0);
    Written out;
    finish(file, out);
    EXPECT_EQ(readBe32(out.bytes, find(out.bytes, "wave")), 38u);
    Mp4Track* a = out.reread->audioTracks[0];
    EXPECT_EQ(a->endianFlag, 1);
    EXPECT_EQ(a->sampleSize, 24);  // version 1: bytes per packet x 8
    EXPECT_EQ(a->codec, makeFourcc("in24"));
}

// The sound description's bytes after its format code, reserved bytes and data reference.
Bytes soundDescriptionBody(const Written& out, const std::string& format, size_t length) {
    // find() gives the offset of the entry's size, so the skip of 16 covers size (4), format (4),
    // reserved bytes (6) and data reference index (2).
    const size_t at = find(out.bytes, format) + 16;
    return Bytes(out.bytes.begin() + at, out.bytes.begin() + at + length);
}

// The older descriptions hold the rate as 16.16 fixed point, whose whole part ends at 65535. 96000
// does not fit there, so version two is used, which stores the rate as a double.
TEST(Mp4Writer, SoundAbove65535HzGetsVersionTwoWithTheReferenceFlags) {
    Mp4File* file = Create(tempPath("lpcm96.mov"), FtypRecord{}, 1000, 0);
    Mp4Track* pcm = AddSoundTrack(file, "lpcm", 1, 96000, 24, 2, 6);
    const uint32_t littleEndianSigned = LPCM_FLAG_SIGNED_INTEGER | LPCM_FLAG_PACKED;
    // The record describes the same sound as the track: two channels of 24 bits make 6 bytes a
    // frame. Its flags must come out unchanged in the written description.
    pcm->soundV2 = SoundDescriptionV2{true, 96000.0, 2, 24, littleEndianSigned, 6, 1};
    AddSamples(file, pcm, kData, 60, 0);
    Written out;
    finish(file, out);
    const Bytes expected = soundDescriptionV2(96000.0, 2, 24, littleEndianSigned, 6, {});
    EXPECT_EQ(soundDescriptionBody(out, "lpcm", expected.size()), expected);
    Mp4Track* a = out.reread->audioTracks[0];
    EXPECT_EQ(a->timescale, 96000u);
    EXPECT_EQ(wholeSampleRate(*a), 96000u);
    EXPECT_EQ(a->sampleSize, 24);
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(a->soundV2.formatFlags, littleEndianSigned);
    EXPECT_EQ(a->fixedSampleSize, 6u);
    // 60 bytes at 6 bytes a frame are 10 samples.
    EXPECT_EQ(a->sampleCount, 10u);
}

TEST(Mp4Writer, SoundAbove65535HzWithoutAReferenceRecordTakesItsCodesFlags) {
    Mp4File* file = Create(tempPath("sowt96.mov"), FtypRecord{}, 1000, 0);
    // No soundV2 record is set, yet the rate forces version two. The writer then derives the flags
    // from the format code: for sowt signed and packed, without the big-endian flag.
    Mp4Track* pcm = AddSoundTrack(file, "sowt", 1, 96000, 16, 2, 4);
    AddSamples(file, pcm, kData, 40, 0);
    Written out;
    finish(file, out);
    const Bytes expected = soundDescriptionV2(96000.0, 2, 16, LPCM_FLAG_SIGNED_INTEGER | LPCM_FLAG_PACKED, 4, {});
    EXPECT_EQ(soundDescriptionBody(out, "sowt", expected.size()), expected);
}

TEST(Mp4Writer, LpcmOfAVersionTwoReferenceKeepsVersionTwoAt48kHz) {
    Mp4File* file = Create(tempPath("lpcm48.mov"), FtypRecord{}, 1000, 0);
    Mp4Track* pcm = AddSoundTrack(file, "lpcm", 1, 48000, 16, 2, 4);
    // 48000 Hz would fit an older description. The record marked as present keeps version two all
    // the same, so the format flags survive being written and read back.
    pcm->soundV2 = SoundDescriptionV2{true, 48000.0, 2, 16, LPCM_FLAG_SIGNED_INTEGER | LPCM_FLAG_PACKED, 4, 1};
    AddSamples(file, pcm, kData, 40, 0);
    Written out;
    finish(file, out);
    Mp4Track* a = out.reread->audioTracks[0];
    EXPECT_TRUE(a->soundV2.present);
    EXPECT_EQ(a->soundV2.formatFlags, LPCM_FLAG_SIGNED_INTEGER | LPCM_FLAG_PACKED);
    EXPECT_EQ(wholeSampleRate(*a), 48000u);
}

TEST(Mp4Writer, PcmAt48kHzKeepsVersionZero) {
    Mp4File* file = Create(tempPath("sowt48.mov"), FtypRecord{}, 1000, 0);
    Mp4Track* pcm = AddSoundTrack(file, "sowt", 1, 48000, 16, 2, 4);
    AddSamples(file, pcm, kData, 40, 0);
    Written out;
    finish(file, out);
    // Without a version two record and with a rate that fits 16 bits, the short version zero form
    // is used, and the reader reports no version two record.
    const Bytes expected = soundDescriptionV0(2, 16, 48000, {});
    EXPECT_EQ(soundDescriptionBody(out, "sowt", expected.size()), expected);
    EXPECT_FALSE(out.reread->audioTracks[0]->soundV2.present);
}

TEST(Mp4Writer, EsdsAndExtraAtomAreWrittenVerbatim) {
    Mp4File* file = Create(tempPath("amr.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* audio = AddSoundTrack(file, "samr", 160, 8000, 16, 1, 0);
    uint8_t esds[3] = {0x03, 0x01, 0x00};
    // The three bytes are passed with their length and must come back unchanged; the writer does
    // not need them to form a complete descriptor.
    SetTrackMeta(audio, esds, 3, {}, {});
    audio->extraAtom.size = 17;
    std::memcpy(audio->extraAtom.type, "damr", 4);
    audio->extraAtom.data[8] = 0x77;
    AddSamples(file, audio, kData, 10, 0);
    Written out;
    finish(file, out);
    Mp4Track* a = out.reread->audioTracks[0];
    EXPECT_EQ(a->esdsLength, 3u);
    EXPECT_EQ(a->esdsBytes[0], 0x03);
    EXPECT_EQ(a->extraAtom.size, 17u);
    EXPECT_EQ(a->extraAtom.data[8], 0x77);
}

TEST(Mp4Writer, SetTrackMetaKeepsAtMost8191EsdsBytes) {
    Mp4Track track;
    static uint8_t esds[10000];
    // 10000 bytes are offered and 8191 kept: longer data is cut short, not refused. A null track
    // only prints a message.
    SetTrackMeta(&track, esds, 10000, {}, {});
    EXPECT_EQ(track.esdsLength, 8191u);
    EXPECT_EQ(capturePrinted([] { SetTrackMeta(nullptr, nullptr, 0, {}, {}); }),
              "  SetTrackMeta error: trk undefined\n");
}

TEST(Mp4Writer, RefusalsWriteNothing) {
    Mp4File* file = Create(tempPath("refuse.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* video = AddVideoTrack(file, "avc1", 30000, 30.0, 64, 64);
    EXPECT_EQ(capturePrinted([&] { AddSamples(nullptr, video, kData, 1, 0); }), "  AddSamples error - memory full\n");
    std::string out = capturePrinted([&] {
        AddSamples(file, nullptr, kData, 1, 0);
        AddSamples(file, video, nullptr, 1, 0);
        AddSamples(file, video, kData, 0, 0);
    });
    // Each of the three calls, with no track, no data and a size of 0, prints exactly one line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
    // The position is still just past the 16-byte mdat header and no sample was counted, so a
    // refused call leaves the file and its tables in step.
    EXPECT_EQ(file->position, 16u);
    EXPECT_EQ(video->sampleCount, 0u);
    Close(file);
    Close(nullptr);
    EXPECT_NE(capturePrinted([] { EXPECT_EQ(AddVideoTrack(nullptr, "avc1", 1, 1, 1, 1), nullptr); }), "");
    // A path in a directory that does not exist gives null and a message, so callers have to check
    // the result before they use it.
    EXPECT_NE(capturePrinted([] { EXPECT_EQ(Create(::testing::TempDir() + "no/such/dir/x.mp4", FtypRecord{}, 1, 0), nullptr); }), "");
}

TEST(Mp4Writer, MetaTrackSamplesWithoutTimescale) {
    Mp4File* file = Create(tempPath("meta.mp4"), FtypRecord{}, 1000, 0);
    Mp4Track* meta = GetMetaTrack(file);
    AddSamples(file, meta, kData, 5, 0);
    // The track has no timescale, so its units cannot be converted into movie time. The duration
    // stays 0, but the sample itself is stored and counted.
    EXPECT_EQ(meta->trackDuration, 0u);
    Written out;
    finish(file, out);
    EXPECT_EQ(out.reread->tracks[0].handlerType, makeFourcc("meta"));
    EXPECT_EQ(out.reread->tracks[0].sampleCount, 1u);
}

TEST(Mp4Writer, VideoMatrixIsUsedWhenSet) {
    Mp4File* file = Create(tempPath("matrix.mp4"), FtypRecord{}, 1000, 0);
    // The matrix belongs to the file record and is set before the track is added. One nonzero byte
    // is enough for it to be used, and it comes back as the video track's matrix.
    file->videoMatrix[0] = 0xFF;
    AddVideoTrack(file, "avc1", 30000, 30.0, 64, 64);
    Written out;
    finish(file, out);
    EXPECT_EQ(out.reread->videoTrack->matrix[0], 0xFF);
}

}  // namespace
