// Real recordings of every codec (tiny clips made with ffmpeg, see tests/data/container):
// they open and dump, and their samples written through the writer make files that ffmpeg
// reads with every packet byte-identical, decodes without errors and shows whole.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "container/mp4.h"
#include "remux.h"
#include "test_support.h"
#include "tests/support/ffmpeg_tools.h"

using namespace testsupport;

namespace {

struct Recording {
    const char* file;
    const char* videoCodec;
    const char* audioCodec;
    // Sample count of the video track, and also the number of pictures ffmpeg must show after the
    // round trip.
    uint32_t frames;
};

// The blank in "dvc " belongs to the code: makeFourcc pads short text with zero bytes, so three
// letters alone would give another value.
const Recording kRecordings[] = {
    {"h264_aac.mp4", "avc1", "mp4a", 15},   {"hevc_aac.mp4", "hvc1", "mp4a", 15},
    {"mp4v_aac.mp4", "mp4v", "mp4a", 15},   {"mpeg2_pcm.mov", "m2v1", "twos", 15},
    {"prores_pcm.mov", "apch", "sowt", 6},  {"dv_pcm.mov", "dvc ", "sowt", 3},
    {"mjpeg_pcm.mov", "jpeg", "sowt", 9},
};

// gtest finds this overload by argument-dependent lookup and prints the file name for a parameter
// instead of the raw bytes of the struct.
void PrintTo(const Recording& r, std::ostream* os) { *os << r.file; }

using ffmpeg_tools::shownPictures;

// Every packet of every stream as "stream,size,hash", sorted: the writer may put the tracks'
// chunks in another order.
std::multiset<std::string> packets(const std::string& path) {
    // A multiset rather than a set: two packets with equal stream, size and hash stay two entries,
    // so losing one of them makes the comparison fail.
    std::multiset<std::string> out;
    for (const ProbedPacket& p : ffmpeg_tools::probePackets(path))
        out.insert(std::to_string(p.stream) + "," + std::to_string(p.size) + "," + p.hash);
    return out;
}

// Holds no state of its own; each TEST_P on it runs once for every entry of kRecordings.
class RealRecording : public ::testing::TestWithParam<Recording> {};

TEST_P(RealRecording, OpensWithItsTracks) {
    const Recording& r = GetParam();
    Mp4File* file = Open(fixture(r.file), 0, true);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->videoTrack, nullptr);
    EXPECT_EQ(file->videoTrack->codec, makeFourcc(r.videoCodec));
    EXPECT_EQ(file->videoTrack->sampleCount, r.frames);
    ASSERT_EQ(file->audioTrackCount, 1);
    EXPECT_EQ(file->audioTracks[0]->codec, makeFourcc(r.audioCodec));
    EXPECT_GT(file->firstMdatPos, 0u);
    EXPECT_GT(file->firstMoovPos, 0u);
    Mp4Track* video = file->videoTrack;
    // Sample numbers start at 1, and offset 0 is the answer for a sample that does not exist. That
    // is why the loop asks for more than 0, and why the number one past the end must give exactly
    // 0.
    for (uint32_t s = 1; s <= video->sampleCount; ++s) {
        EXPECT_GT(GetSampleOffset(video, s), 0u) << s;
        EXPECT_GT(GetSampleSize(video, s), 0u) << s;
    }
    EXPECT_EQ(GetSampleOffset(video, video->sampleCount + 1), 0u);
    Close(file);
}

TEST_P(RealRecording, DumpsEveryAtomAndTheSummary) {
    const Recording& r = GetParam();
    std::string dump = capturePrinted([&] {
        Mp4File* file = Open(fixture(r.file), DUMP_FIELDS | DUMP_ENTRIES, true);
        // A failed ASSERT leaves only this lambda, not the test, so the checks below would still
        // run on whatever was printed up to then.
        ASSERT_NE(file, nullptr);
        DumpSummary(file);
        Close(file);
    });
    for (const char* type : {"[moov]", "[trak]", "[stsd]", "[stsz]", "[stsc]", "[mdat]"}) {
        EXPECT_NE(dump.find(type), std::string::npos) << type;
    }
    EXPECT_NE(dump.find(std::string("[") + r.videoCodec + "]"), std::string::npos);
    EXPECT_NE(dump.find("stsz.samplesize"), std::string::npos);
    EXPECT_NE(dump.find("stco.ofs"), std::string::npos);
    EXPECT_NE(dump.find("track slot 1"), std::string::npos);
}

TEST_P(RealRecording, RoundTripThroughTheWriterIsIdenticalAndPlaysWhole) {
    const Recording& r = GetParam();
    std::string input = fixture(r.file);
    std::string output = tempPath(std::string(r.file) + ".out.mp4");
    ASSERT_TRUE(remux(input, output));
    std::multiset<std::string> before = packets(input), after = packets(output);
    ASSERT_FALSE(before.empty());
    // Guards the comparison that follows: if the entries carried no hash, packets with the same
    // stream and size but different bytes would count as equal.
    EXPECT_NE(before.begin()->find(",MD5:"), std::string::npos) << "packets compared by their bytes";
    EXPECT_EQ(before, after);
    EXPECT_EQ(ffmpeg_tools::decodeErrors(output), "");
    EXPECT_EQ(shownPictures(output), int(r.frames));
    EXPECT_EQ(shownPictures(output), shownPictures(input));
}

TEST_P(RealRecording, WrittenFileReadsBackWithTheSameSamples) {
    const Recording& r = GetParam();
    // The suffix differs from the one in the test above, so the two tests do not share an output
    // name for the same recording.
    std::string output = tempPath(std::string(r.file) + ".back.mp4");
    ASSERT_TRUE(remux(fixture(r.file), output));
    Mp4File* in = Open(fixture(r.file), 0, true);
    Mp4File* out = Open(output, 0, true);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->videoTrack, nullptr);
    EXPECT_EQ(out->videoTrack->sampleCount, in->videoTrack->sampleCount);
    EXPECT_EQ(out->videoTrack->codec, in->videoTrack->codec);
    EXPECT_EQ(out->audioTracks[0]->codec, in->audioTracks[0]->codec);
    for (uint32_t s = 1; s <= in->videoTrack->sampleCount; ++s) {
        EXPECT_EQ(GetSampleSize(out->videoTrack, s), GetSampleSize(in->videoTrack, s));
    }
    // Rounded to the nearest movie unit; other writers may round up.
    EXPECT_NEAR(double(out->videoTrack->trackDuration), double(in->videoTrack->trackDuration), 1.0);
    Close(in);
    Close(out);
}

// gtest accepts only letters, digits and underscores in a parameter name, so "h264_aac.mp4" runs
// as "h264_aac_mp4". The names must also stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(Codecs, RealRecording, ::testing::ValuesIn(kRecordings),
                         [](const ::testing::TestParamInfo<Recording>& info) {
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 // isalnum is undefined for negative values, which a plain char
                                 // can have; the cast rules them out.
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

TEST(DumpFormat, WholeDumpOfASmallFile) {
    // Five fields of four bytes make up the 20: size, type, major brand, minor version 512 and one
    // compatible brand. The atom therefore ends with the file, and the last expected line shows
    // the reader trying for another atom at offset 20 and getting size 0.
    Bytes ftyp = cat({be32(20), text("ftyp"), text("isom"), be32(512), text("mp41")});
    std::string path = tempPath("ftyp.mp4");
    writeFile(path, ftyp);
    std::string dump = capturePrinted([&] { Close(Open(path, DUMP_FIELDS, true)); });
    const std::string pad(18, ' ');
    std::string expected =
        "rw32be      " + pad + "at           0 (atom.size       ):         20  (00 00 00 14 )\n"
        "rw          " + pad + "at           4 (atom.type       ):             (66 74 79 70 )\n"
        "[ftyp]      " + pad + "\n"
        "rw32be      " + pad + "at           0 (ftyp.size       ):         20  (00 00 00 14 )\n"
        "rw          " + pad + "at           8 (ftyp.majorbrand ):             (69 73 6F 6D )\n"
        "[isom]      " + pad + "\n"
        "rw32be      " + pad + "at          12 (ftyp.minorver   ):        512  (00 00 02 00 )\n"
        "rw          " + pad + "at          16 (ftyp.compbrands ):             (6D 70 34 31 )\n"
        "[mp41]      " + pad + "\n"
        "rw32be      " + pad + "at          20 (atom.size       ):          0  (00 00 00 00 )\n";
    EXPECT_EQ(dump, expected);
}

}  // namespace
