#include "engine/analysers/avc1_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <memory>
#include <random>

#include "avc_stream_builder.h"
#include "engine/model/clip_builder.h"
#include "engine/model/media_data.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"
#include "loop_scan.h"
#include "media_fixture.h"
#include "tests/engine/log/log_capture.h"
#include "tests/support/garbage.h"

namespace {

using namespace avctest;

class Avc1AnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->video.sampleDelta = 1001;
        setSps(makeSps());
    }

    void setSps(const Bytes& sps, const Bytes& pps = makePps()) {
        AvcConfig& avcC = clip->video.avcC.edit();
        avcC.numSps = 1;
        avcC.spsLen[0] = static_cast<uint16_t>(sps.size());
        std::memcpy(avcC.sps[0], sps.data(), sps.size());
        avcC.numPps = 1;
        avcC.ppsLen[0] = static_cast<uint16_t>(pps.size());
        std::memcpy(avcC.pps[0], pps.data(), pps.size());
    }

    // Writes the bytes as the damaged file and runs analyse at `offset`.
    bool analyseAt(const Bytes& file, uint64_t offset) {
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(file, name()), ScanBuffer::kScanWindow);
        if (!analyser) analyser = std::make_unique<AVC1Analyser>(clip.get(), &scan);
        return analyser->analyse(offset, *buffer);
    }

    std::string name() const {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin";
    }

    // The file as a new clip of 16-bit stereo PCM, scanned whole and its clip ended, against
    // a reference of the given audio chunk size and largest sample (and pictures out of
    // display order when `reordered`).
    // With `mediaWhole`, the file is media data whose header gives its size.
    void scanPcmClip(const Bytes& file, int64_t audioChunkBytes, int32_t largestSample, bool reordered = false,
                     bool mediaWhole = false) {
        clip->samples.clear();
        clip->audio.codec = "sowt";
        clip->audio.channels = 2;
        clip->audio.sampleBits = 16;
        scan = ScanInfo();
        scan.mediaWhole = mediaWhole;
        if (mediaWhole) scan.mediaEnd = file.size();
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(file, name()), ScanBuffer::kScanWindow);
        ReferenceProfile reference("", false);
        reference.audioChunksSizeAll = audioChunkBytes;
        reference.videoSampleSizeMax = largestSample;
        reference.videoPicturesReordered = reordered;
        clip->reference = &reference;
        analyser = std::make_unique<AVC1Analyser>(clip.get(), &scan);
        scanWithAll({analyser.get()}, *buffer, scan);
        clip->reference = nullptr;
    }

    std::vector<SampleRef> samplesOf(int32_t kind) const {
        std::vector<SampleRef> out;
        for (const auto& s : clip->samples)
            if (s.kind == kind) out.push_back(s);
        return out;
    }

    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<ScanBuffer> buffer;
    std::unique_ptr<AVC1Analyser> analyser;
};

TEST(Avc1PlausibleNalTest, LengthLimitsByNalType) {
    const struct {
        uint8_t header;
        uint32_t length;
        bool plausible;
    } cases[] = {
        {0x65, 31, false},  {0x65, 32, true},    {0x65, 1499999, true}, {0x65, 1500000, false},
        {0x41, 32, true},   {0x67, 799, true},   {0x67, 800, false},    {0x6C, 10, true},
        {0x60, 10, false},  {0x6E, 10, false},   {0x73, 10, true},      {0x74, 10, false},
        {0xE5, 100, false}, {0x86, 10, false},   {0x09, 2, true},       {0x02, 799, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AVC1Analyser::isPlausibleNal(c.header, c.length), c.plausible)
            << std::hex << int(c.header) << " " << std::dec << c.length;
}

TEST_F(Avc1AnalyserTest, ProbeTestsTheClassAndTheFirstUnit) {
    AVC1Analyser probeOnly(clip.get(), &scan);
    const uint8_t idr[] = {0x00, 0x00, 0x01, 0x00, 0x65, 0x88};
    const uint8_t tooShort[] = {0x00, 0x00, 0x00, 0x10, 0x65, 0x88};
    EXPECT_TRUE(probeOnly.probe(0, idr, sizeof idr));
    EXPECT_FALSE(probeOnly.probe(0, tooShort, sizeof tooShort));
    EXPECT_FALSE(probeOnly.probe(0, idr, 4));  // no header byte to judge
    clip->video.videoClass = "avc1";
    EXPECT_TRUE(probeOnly.enabled());
    EXPECT_TRUE(probeOnly.probe(0, idr, sizeof idr));
    clip->video.videoClass = "hvc1";
    EXPECT_FALSE(probeOnly.enabled());
    EXPECT_FALSE(probeOnly.probe(0, idr, sizeof idr));
    EXPECT_EQ(probeOnly.name(), "AVC1Analyser");
}

TEST_F(Avc1AnalyserTest, WithoutUniqueThreeUnitsMakeARun) {
    Bytes three;
    appendJunk(three, 40);
    appendUnit(three, makeSps());
    appendUnit(three, makePps());
    appendUnit(three, makeSlice(idrSlice()));
    const uint64_t end = three.size();
    appendJunk(three, 40);
    scan.cur = 7;
    EXPECT_TRUE(analyseAt(three, 40));
    EXPECT_EQ(scan.cur, static_cast<int64_t>(end));
    EXPECT_EQ(scan.marks[0], end);
    EXPECT_EQ(scan.marks[2], 40u);
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].offset, 40u);
    EXPECT_EQ(video[0].size, static_cast<int32_t>(end - 40));
    EXPECT_EQ(clip->video.videoClass, "avc1");
    EXPECT_EQ(clip->audio.codec, "mp4a");
    EXPECT_EQ(clip->video.width, 640);
    EXPECT_EQ(clip->video.height, 480);
}

// Without "unique" a run is judged by its slices: one that fits the reference's parameter
// sets makes any run video, and a run of one or two units (a camera that writes each picture
// alone in its chunk) needs its first slice to continue the stream as the slice check sees it.
TEST_F(Avc1AnalyserTest, WithoutUniqueRunsAreJudgedByTheirSlices) {
    auto slice = [](auto change) {
        SliceSettings s = idrSlice();
        change(s);
        return makeSlice(s);
    };
    const struct {
        const char* what;
        std::vector<Bytes> units;
        bool accepted;
    } cases[] = {
        {"a lone IDR slice", {makeSlice(idrSlice())}, true},
        {"a delimiter and an IDR slice", {aud(), makeSlice(idrSlice())}, true},
        {"a parameter set and an IDR slice", {makeSps(), makeSlice(idrSlice())}, true},
        {"three units without a slice", {sei(), sei(), aud()}, false},
        {"three units whose slice names another PPS", {makeSps(), makePps(), slice([](SliceSettings& s) { s.ppsId = 3; })},
         false},
        {"three units whose slice starts past the picture",
         {makeSps(), makePps(), slice([](SliceSettings& s) { s.firstMb = 20 * 11; })}, false},
        {"three units whose IDR slice is a P slice", {makeSps(), makePps(), slice([](SliceSettings& s) { s.sliceType = 5; })},
         false},
        {"a lone second slice of a picture", {slice([](SliceSettings& s) { s.firstMb = 3; })}, false},
        {"a lone P slice before any picture",
         {slice([](SliceSettings& s) { s.nalType = 1; s.refIdc = 2; s.sliceType = 5; s.frameNum = 1; })}, false},
        {"a lone IDR slice far larger than the reference's pictures", {makeSlice(idrSlice(5000))}, false},
    };
    ReferenceProfile reference("", false);
    reference.videoSampleSizeMax = 1000;
    for (const auto& c : cases) {
        clip->reference = &reference;
        Bytes file;
        for (const Bytes& unit : c.units) appendUnit(file, unit);
        appendJunk(file, 40);
        analyser.reset();
        clip->samples.clear();
        EXPECT_EQ(analyseAt(file, 0), c.accepted) << c.what;
        EXPECT_EQ(samplesOf(1).empty(), !c.accepted) << c.what;
    }
}

// A short run continues the stream only with a frame_num in step with the last picture's.
TEST_F(Avc1AnalyserTest, WithoutUniqueAShortRunFollowsTheLastFrameNum) {
    Bytes file;
    appendUnit(file, makeSps());
    appendUnit(file, makePps());
    appendUnit(file, makeSlice(idrSlice()));
    appendJunk(file, 40);
    const uint64_t second = file.size();
    SliceSettings p;
    p.frameNum = 1;
    appendUnit(file, makeSlice(p));
    appendJunk(file, 40);
    const uint64_t far = file.size();
    p.frameNum = 9;
    appendUnit(file, makeSlice(p));
    appendJunk(file, 40);
    const uint64_t wrapped = file.size();
    ASSERT_TRUE(analyseAt(file, 0));
    EXPECT_TRUE(analyser->analyse(second, *buffer));
    EXPECT_FALSE(analyser->analyse(far, *buffer));
    // 15 then 0: frame_num wraps at 16.
    analyser->lastFrameNum = 15;
    analyser->lastReferenceFrameNum = 15;
    p.frameNum = 0;
    Bytes wrap = file;
    appendUnit(wrap, makeSlice(p));
    appendJunk(wrap, 40);
    buffer = std::make_unique<ScanBuffer>(writeScratchFile(wrap, name()), ScanBuffer::kScanWindow);
    EXPECT_TRUE(analyser->analyse(wrapped, *buffer));
}

TEST_F(Avc1AnalyserTest, UniqueTakesASingleIdrSlice) {
    scan.unique = true;
    Bytes file;
    appendUnit(file, makeSlice(idrSlice()));
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    EXPECT_EQ(samplesOf(1).size(), 1u);
    EXPECT_EQ(analyser->acceptedSlices, 1u);
    EXPECT_EQ(analyser->sliceCount[7], 1u);
    EXPECT_EQ(analyser->averageLength[7], 200u);
}

TEST_F(Avc1AnalyserTest, UniqueRefusesAFirstSliceOfTypeZeroOrSix) {
    for (uint32_t sliceType : {0u, 6u}) {
        LogCapture log(LOG_DEBUG);
        scan.unique = true;
        analyser.reset();
        SliceSettings s;
        s.sliceType = sliceType;
        Bytes file;
        appendUnit(file, makeSlice(s));
        appendJunk(file, 40);
        EXPECT_FALSE(analyseAt(file, 0));
        EXPECT_TRUE(log.contains("[DEBUG] PRECHECK > slice_type " + std::to_string(sliceType) + " FAIL\n"));
        EXPECT_TRUE(log.contains("[DEBUG] PRECHECK FAILURE - st = " + std::to_string(sliceType) +
                                 ", fmb = 0, ppsi =0, frame 0 vs 0\n"));
    }
    for (uint32_t sliceType : {5u, 7u}) {
        scan.unique = true;
        analyser.reset();
        SliceSettings s;
        s.sliceType = sliceType;
        Bytes file;
        appendUnit(file, makeSlice(s));
        appendJunk(file, 40);
        EXPECT_TRUE(analyseAt(file, 0)) << sliceType;
    }
}

TEST_F(Avc1AnalyserTest, UniqueRefusesTheFirstTypeZeroAfterIntraAndPSlices) {
    LogCapture log(LOG_DEBUG);
    scan.unique = true;
    Bytes file;
    appendUnit(file, makeSlice(idrSlice()));
    SliceSettings p;
    p.frameNum = 1;
    appendUnit(file, makeSlice(p));
    SliceSettings b;
    b.sliceType = 0;
    b.frameNum = 2;
    appendUnit(file, makeSlice(b));
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    EXPECT_EQ(analyser->acceptedSlices, 2u);
    EXPECT_FALSE(log.contains("FAIL\n"));
    EXPECT_TRUE(log.contains("[DEBUG] PRECHECK FAILURE - st = 0, fmb = 0, ppsi =0, frame 2 vs 1\n"));
    EXPECT_TRUE(log.contains("[DEBUG] PRECHECK (0) > slice_type: 7\n"));
    EXPECT_TRUE(log.contains("[DEBUG] PRECHECK > lenght: 200\n"));
    EXPECT_TRUE(log.contains("[DEBUG] PRECHECK > frame_num: 1/4bit\n"));
}

TEST_F(Avc1AnalyserTest, UniqueEndsAPictureOfSeveralSlicesAtItsSecondSlice) {
    scan.unique = true;
    Bytes file;
    appendUnit(file, makeSlice(idrSlice()));
    SliceSettings second = idrSlice();
    second.firstMb = 40;
    const size_t secondAt = file.size();
    appendUnit(file, makeSlice(second));
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    EXPECT_EQ(scan.cur, static_cast<int64_t>(secondAt));
}

TEST_F(Avc1AnalyserTest, FrameNumWrapUnderStrictFrameNumbers) {
    struct Case {
        uint32_t log2FrameNumMinus4;
        uint32_t last;
        uint32_t frameNum;
        bool strict;
        bool passes;
    };
    const Case cases[] = {{1, 29, 0, false, true}, {1, 29, 0, true, false}, {1, 31, 0, true, true},
                          {0, 15, 1, true, true},  {0, 5, 8, true, true},   {0, 5, 9, false, false},
                          {0, 5, 4, false, false}, {0, 5, 5, true, true}};
    for (const Case& c : cases) {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        SpsSettings sps;
        sps.log2FrameNumMinus4 = c.log2FrameNumMinus4;
        setSps(makeSps(sps));
        analyser = std::make_unique<AVC1Analyser>(clip.get(), &scan);
        analyser->lastFrameNum = c.last;
        analyser->acceptedSlices = 3;
        analyser->sliceCount[5] = 3;
        scan.unique = true;
        scan.strictfnc = c.strict;
        SliceSettings s;
        s.frameNum = c.frameNum;
        Bytes file;
        appendUnit(file, makeSlice(s, sps));
        appendJunk(file, 40);
        EXPECT_EQ(analyseAt(file, 0), c.passes) << "last " << c.last << " fn " << c.frameNum << " strict " << c.strict;
    }
}

TEST_F(Avc1AnalyserTest, AverageLengthIsOnlyReported) {
    LogCapture log(LOG_DEBUG);
    scan.unique = true;
    analyser = std::make_unique<AVC1Analyser>(clip.get(), &scan);
    analyser->acceptedSlices = 4;
    analyser->sliceCount[5] = 4;
    analyser->averageLength[5] = 100;
    SliceSettings s;
    s.length = 2000;
    Bytes file;
    appendUnit(file, makeSlice(s));
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    EXPECT_TRUE(log.contains("[DEBUG] PRECHECK > slice_type 5 average length fail - 2000 vs. 100avg\n"));
    EXPECT_EQ(analyser->averageLength[5], (4u * 100u + 2000u) / 5u);
}

TEST_F(Avc1AnalyserTest, SliceAboveHalfAMegabyteOnlyUnderUnique) {
    SliceSettings big = idrSlice(524289);
    Bytes file;
    appendUnit(file, makeSps());
    appendUnit(file, makePps());
    appendUnit(file, makeSlice(big));
    appendJunk(file, 40);
    {
        LogCapture log(LOG_DEBUG);
        scan.unique = true;
        EXPECT_FALSE(analyseAt(file, 0));
        EXPECT_TRUE(log.contains("[DEBUG] PRECHECK > slice_type 7 SIZE FAIL\n"));
    }
    scan.unique = false;
    EXPECT_TRUE(analyseAt(file, 0));
    ASSERT_EQ(samplesOf(1).size(), 1u);
    EXPECT_EQ(samplesOf(1)[0].size, static_cast<int32_t>(file.size() - 40));
}

TEST_F(Avc1AnalyserTest, CompositionOffsetsFromOrderCounts) {
    // Decoding order I0 P8 B4, order counts stepping by 2 per frame.
    Bytes file;
    appendUnit(file, makeSps());
    appendUnit(file, makePps());
    appendUnit(file, makeSlice(idrSlice()));
    SliceSettings p;
    p.frameNum = 1;
    p.lsb = 8;
    appendUnit(file, makeSlice(p));
    SliceSettings b;
    b.frameNum = 2;
    b.lsb = 4;
    b.refIdc = 0;
    b.sliceType = 6;
    appendUnit(file, makeSlice(b));
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[0].extra, 0);
    EXPECT_EQ(video[1].extra, 3003);
    EXPECT_EQ(video[2].extra, 0);
    EXPECT_EQ(video[1].offset, video[0].offset + static_cast<uint64_t>(video[0].size));
}

// Interlaced frames whose parameter sets are only in the avcC block, as cameras write them:
// its PPS announces the bottom field's order count in each frame slice. Decoding order
// I P B twice; top fields 1, 9, 5 and bottom fields one below, so the frames count 0, 8, 4.
TEST_F(Avc1AnalyserTest, InterlacedFramesAreOrderedByTheirEarlierField) {
    SpsSettings sps;
    sps.frameMbsOnly = false;
    setSps(makeSps(sps), makePps(true));
    Bytes file;
    for (int group = 0; group < 2; ++group) {
        SliceSettings i = idrSlice();
        SliceSettings p;
        p.frameNum = 1;
        SliceSettings b;
        b.frameNum = 2;
        b.refIdc = 0;
        uint32_t lsb = 1;
        for (SliceSettings* s : {&i, &p, &b}) {
            s->lsb = lsb;
            s->hasDeltaBottom = true;
            s->deltaBottom = -1;
            lsb = lsb == 1 ? 9 : 5;
            appendUnit(file, makeSlice(*s, sps));
        }
    }
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 6u);
    for (size_t k = 0; k < video.size(); ++k) EXPECT_EQ(video[k].extra, (k % 3 == 1) ? 3003 : 0) << k;
}

// Frames coded as two fields in one sample, order-count type 1: each bottom field counts one
// above its top field, and the frame counts as its top field (0, 4, 2 in decoding order).
TEST_F(Avc1AnalyserTest, FieldPairsAreOrderedByTheirEarlierField) {
    SpsSettings sps;
    sps.frameMbsOnly = false;
    sps.pocType = 1;
    sps.offsetForNonRefPic = -2;
    sps.offsetForTopToBottomField = 1;
    sps.refFrameCycle = {4};
    setSps(makeSps(sps));
    SliceSettings idrTop = idrSlice();
    idrTop.field = 1;
    SliceSettings idrBottom;
    idrBottom.refIdc = 3;
    idrBottom.field = 2;
    SliceSettings p;
    p.frameNum = 1;
    SliceSettings b;
    b.frameNum = 2;
    b.refIdc = 0;
    Bytes file;
    appendUnit(file, makeSlice(idrTop, sps));
    appendUnit(file, makeSlice(idrBottom, sps));
    for (SliceSettings* s : {&p, &b}) {
        for (int field : {1, 2}) {
            s->field = field;
            appendUnit(file, makeSlice(*s, sps));
        }
    }
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[0].extra, 0);
    EXPECT_EQ(video[1].extra, 1001);
    EXPECT_EQ(video[2].extra, -1001);
}

TEST_F(Avc1AnalyserTest, PicturePassLinesAtDebug) {
    LogCapture log(LOG_DEBUG);
    Bytes file;
    appendUnit(file, makeSps());
    appendUnit(file, makePps());
    appendUnit(file, makeSlice(idrSlice()));
    const uint64_t pAt = file.size();
    SliceSettings p;
    p.frameNum = 1;
    p.lsb = 8;
    appendUnit(file, makeSlice(p));
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    // The SPS line: no slice read yet in this pass, so sdframe is 0.
    std::ostringstream sps;
    sps << "[DEBUG] NAL ofs=" << std::setw(10) << 0 << " nal=7 len=" << makeSps().size()
        << " poc=0 frame=0 sdframe=0 samplesz = " << (4 + makeSps().size()) << "\n";
    EXPECT_TRUE(log.contains(sps.str()));
    std::ostringstream slice;
    slice << "[DEBUG] NAL ofs=" << std::setw(10) << pAt << " nal=1 len=64 poc=8 frame=1 sdframe=1 samplesz = 68\n";
    EXPECT_TRUE(log.contains(slice.str()));
    EXPECT_TRUE(log.contains("[DEBUG]     poccounter=0, poc=0\n"));
    EXPECT_TRUE(log.contains("[DEBUG]     poccounter=1, poc=8\n"));
    std::ostringstream data;
    data << "[DATA] AVC1  at " << std::setw(11) << pAt << "  size=" << std::setw(10) << 68 << "  compofs= "
         << (4 - 1) * 1001 << "\n";
    EXPECT_TRUE(log.contains(data.str()));
    EXPECT_EQ(samplesOf(1).front().size, static_cast<int32_t>(pAt));  // SPS, PPS and the IDR slice
}

TEST_F(Avc1AnalyserTest, HeaderUnitsJoinTheFollowingPicture) {
    // Repeated headers and delimiters start the next sample, never one of their own.
    const Bytes idr = makeSlice(idrSlice());
    SliceSettings pSettings;
    pSettings.frameNum = 1;
    pSettings.lsb = 2;
    const Bytes p = makeSlice(pSettings);
    Bytes file;
    for (const Bytes& unit : {makeSps(), makePps(), sei(), idr, aud(), makeSps(), makePps(), sei(), p})
        appendUnit(file, unit);
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 2u);
    const uint64_t firstSize = 4 * 4 + makeSps().size() + makePps().size() + sei().size() + idr.size();
    EXPECT_EQ(video[0].offset, 0u);
    EXPECT_EQ(static_cast<uint64_t>(video[0].size), firstSize);
    EXPECT_EQ(video[1].offset, firstSize);
    EXPECT_EQ(static_cast<uint64_t>(video[0].size + video[1].size), file.size() - 40);
}

// A constant bit rate pads each picture with filler data, of any length: it joins the picture
// it pads, and an SEI behind it opens the next one.
TEST_F(Avc1AnalyserTest, FillerOfAnyLengthJoinsThePictureItPads) {
    auto filler = [](size_t length) {
        Bytes unit(length, 0xFF);
        unit.front() = 0x0C;
        unit.back() = 0x80;
        return unit;
    };
    SliceSettings pSettings;
    pSettings.frameNum = 1;
    pSettings.lsb = 2;
    Bytes file;
    for (const Bytes& unit : {makeSps(), makePps(), sei(), makeSlice(idrSlice()), filler(3000)}) appendUnit(file, unit);
    const uint64_t firstSize = file.size();
    for (const Bytes& unit : {sei(), makeSlice(pSettings), filler(2)}) appendUnit(file, unit);
    const uint64_t end = file.size();
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(static_cast<uint64_t>(video[0].size), firstSize);
    EXPECT_EQ(video[1].offset, firstSize);
    EXPECT_EQ(video[1].offset + static_cast<uint64_t>(video[1].size), end);
}

// Units whose syntax fixes their length or their bytes end the walk when they break it: sound
// that reads as a delimiter of more than two bytes, or as filler that is not all 0xFF.
TEST_F(Avc1AnalyserTest, UnitsOfAFixedShapeEndTheWalkWhenTheyBreakIt) {
    Bytes longDelimiter(151, 0x2A);
    longDelimiter.front() = 0x09;
    Bytes brokenFiller(3000, 0xFF);
    brokenFiller.front() = 0x0C;
    brokenFiller[1500] = 0x12;
    brokenFiller.back() = 0x80;
    const Bytes unterminatedFiller = {0x0C, 0xFF, 0xFF};
    for (const Bytes& breaking : {longDelimiter, brokenFiller, unterminatedFiller}) {
        SCOPED_TRACE(breaking.size());
        SetUp();
        analyser.reset();
        scan = ScanInfo();
        Bytes file;
        for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
        const uint64_t end = file.size();
        appendUnit(file, breaking);
        appendJunk(file, 40);
        EXPECT_TRUE(analyseAt(file, 0));
        const auto video = samplesOf(1);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(static_cast<uint64_t>(video[0].size), end);
    }
}

// Sound whose bytes read as a length that reaches the next picture chains into the stream:
// a run that opens with a slice is taken only when that slice continues the stream (here a
// frame repeating the last reference picture's frame_num, which no encoder writes).
TEST_F(Avc1AnalyserTest, ARunOpenedByASliceThatBreaksTheStreamIsRefused) {
    Bytes file;
    for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
    appendJunk(file, 40);
    const uint64_t repeat = file.size();
    SliceSettings repeating;  // a reference slice with the IDR's frame_num 0
    appendUnit(file, makeSlice(repeating));
    const uint64_t next = file.size();
    SliceSettings p1;
    p1.frameNum = 1;
    p1.lsb = 2;
    SliceSettings p2 = p1;
    p2.frameNum = 2;
    p2.lsb = 4;
    for (const Bytes& unit : {makeSlice(p1), sei(), makeSlice(p2), sei()}) appendUnit(file, unit);
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    EXPECT_FALSE(analyser->analyse(repeat, *buffer));
    EXPECT_TRUE(analyser->analyse(next, *buffer));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[1].offset, next);
}

TEST_F(Avc1AnalyserTest, IdrAfterAPictureWhoseFrameNumWrappedToZero) {
    // Order-count type 2 compares nothing but frame_num, which is 0 on both sides here.
    SpsSettings sps;
    sps.pocType = 2;
    setSps(makeSps(sps));
    SliceSettings p;
    p.frameNum = 0;
    Bytes file;
    appendUnit(file, makeSlice(p, sps));
    const uint64_t idrAt = file.size();
    appendUnit(file, makeSlice(idrSlice(), sps));
    SliceSettings next;
    next.frameNum = 1;
    appendUnit(file, makeSlice(next, sps));
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[1].offset, idrAt);
}

TEST_F(Avc1AnalyserTest, BothFieldsOfAnIdrFrameMakeOneSample) {
    SpsSettings sps;
    sps.frameMbsOnly = false;
    setSps(makeSps(sps));
    SliceSettings top = idrSlice();
    top.field = 1;
    SliceSettings bottom;
    bottom.field = 2;
    bottom.refIdc = 3;
    bottom.sliceType = 5;
    SliceSettings nextTop;
    nextTop.field = 1;
    nextTop.frameNum = 1;
    nextTop.lsb = 4;
    Bytes file;
    appendUnit(file, makeSlice(top, sps));
    appendUnit(file, makeSlice(bottom, sps));
    const uint64_t secondFrame = file.size();
    appendUnit(file, makeSlice(nextTop, sps));
    appendJunk(file, 40);
    EXPECT_TRUE(analyseAt(file, 0));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[1].offset, secondFrame);
}

TEST_F(Avc1AnalyserTest, UnitCutByTheEndOfTheFileIsLeftOut) {
    Bytes file;
    appendUnit(file, makeSps());
    appendUnit(file, makePps());
    appendUnit(file, makeSlice(idrSlice()));
    const uint64_t whole = file.size();
    SliceSettings p;
    p.frameNum = 1;
    p.lsb = 2;
    p.length = 500;
    appendUnit(file, makeSlice(p));
    file.resize(file.size() - 100);
    EXPECT_TRUE(analyseAt(file, 0));
    const auto video = samplesOf(1);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(static_cast<uint64_t>(video[0].size), whole);
    EXPECT_EQ(scan.cur, static_cast<int64_t>(whole));
}

TEST_F(Avc1AnalyserTest, WalkEndsAreLogged) {
    Bytes file;
    appendUnit(file, makeSps());
    appendUnit(file, makePps());
    appendUnit(file, makeSlice(idrSlice()));
    const uint64_t end = file.size();
    {
        LogCapture log(LOG_TRACE);
        Bytes cut = file;
        cut.insert(cut.end(), {0x00, 0x00, 0x00, 0x10, 0x06});  // fewer than 9 bytes left
        EXPECT_TRUE(analyseAt(cut, 0));
        EXPECT_TRUE(log.contains("[WARNING] warning: not enough data - ofs=" + std::to_string(end) + "\n"));
        EXPECT_TRUE(log.contains("[TRACE] NAL ofs = 0, type = 7, len = " + std::to_string(makeSps().size()) + ")\n"));
        EXPECT_TRUE(log.contains("[MESAGE] "));
        EXPECT_TRUE(log.contains("[DEBUG] jumping to @" + std::to_string(end) + "\n"));
    }
    {
        LogCapture log(LOG_DEBUG);
        Bytes empty = file;
        appendUnit(empty, {});  // a length of 0
        empty.push_back(0x06);
        appendJunk(empty, 40);
        EXPECT_TRUE(analyseAt(empty, 0));
        EXPECT_TRUE(log.contains("[DEBUG] INVALID2\n"));
    }
    {
        LogCapture log(LOG_DEBUG);
        Bytes junk = file;
        appendJunk(junk, 40);
        EXPECT_TRUE(analyseAt(junk, 0));
        EXPECT_TRUE(log.contains("[DEBUG] INVALID1\n"));
        std::ostringstream line;
        line << "[DATA] AVC1  at " << std::setw(11) << 0 << "  size=" << std::setw(10) << end << "  compofs= 0\n";
        EXPECT_TRUE(log.contains(line.str()));
    }
}

TEST_F(Avc1AnalyserTest, EmptyAvcConfigIsReportedWhenPriming) {
    LogCapture log(LOG_ERROR);
    clip->video.avcC.clear();
    scan.unique = true;
    Bytes file;
    appendUnit(file, makeSlice(idrSlice()));
    appendJunk(file, 40);
    analyseAt(file, 0);
    EXPECT_TRUE(log.contains("[ERROR] NALDEC : Unsupported NAL-type - 0!\n"));
}

// A video run behind `gap` bytes of audio that follow an earlier run ending at 64.
struct GapFile {
    Bytes bytes;
    uint64_t runAt = 0;
};

GapFile fileWithGap(const Bytes& gap) {
    GapFile f;
    appendJunk(f.bytes, 64);
    f.bytes.insert(f.bytes.end(), gap.begin(), gap.end());
    f.runAt = f.bytes.size();
    appendUnit(f.bytes, makeSps());
    appendUnit(f.bytes, makePps());
    appendUnit(f.bytes, makeSlice(idrSlice()));
    appendJunk(f.bytes, 40);
    return f;
}

TEST_F(Avc1AnalyserTest, AudioGapOfAtLeast32BytesBecomesOneSample) {
    for (size_t length : {31u, 32u}) {
        clip->samples.clear();
        clip->audio.codec = "twos";
        scan.marks[0] = 64;
        const GapFile f = fileWithGap(Bytes(length, 0x11));
        ASSERT_TRUE(analyseAt(f.bytes, f.runAt));
        const auto audio = samplesOf(0);
        if (length == 31) {
            EXPECT_TRUE(audio.empty());
        } else {
            ASSERT_EQ(audio.size(), 1u);
            EXPECT_EQ(audio[0].offset, 64u);
            EXPECT_EQ(audio[0].size, 32);
            EXPECT_EQ(audio[0].extra, -1);
        }
    }
}

TEST_F(Avc1AnalyserTest, PcmGapIsCutToWholeSampleFrames) {
    struct Case {
        int32_t channels;
        int32_t bits;
        size_t gap;
        int32_t kept;
    };
    // A gap of 10,000 bytes with a reference chunk group of 4,096 stays whole: rounding it
    // down to whole groups would drop real audio.
    const Case cases[] = {{2, 16, 10000, 10000}, {2, 16, 10002, 10000}, {2, 24, 10000, 9996}, {1, 16, 99, 98}};
    for (const Case& c : cases) {
        clip->samples.clear();
        clip->audio.codec = "sowt";
        clip->audio.channels = c.channels;
        clip->audio.sampleBits = c.bits;
        scan.marks[0] = 64;
        const GapFile f = fileWithGap(Bytes(c.gap, 0x22));
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(f.bytes, name()), ScanBuffer::kScanWindow);
        analyser = std::make_unique<AVC1Analyser>(clip.get(), &scan);
        analyser->audioChunkSize = 4096;
        ASSERT_TRUE(analyser->analyse(f.runAt, *buffer));
        const auto audio = samplesOf(0);
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].offset, 64u);
        EXPECT_EQ(audio[0].size, c.kept) << c.channels << "x" << c.bits << " gap " << c.gap;
    }
}

TEST_F(Avc1AnalyserTest, FirstRunTakesTheAudioFromTheStartOfTheMediaData) {
    clip->audio.codec = "twos";
    const GapFile f = fileWithGap(Bytes(500, 0x11));
    // Without a known start of the media data the clip's first run has no audio before it.
    scan.marks[0] = 0;
    scan.mediaStart = 0;
    ASSERT_TRUE(analyseAt(f.bytes, f.runAt));
    EXPECT_TRUE(samplesOf(0).empty());
    // With one, the gap runs from there to the run, as every other gap does.
    clip->samples.clear();
    scan.marks[0] = 0;
    scan.mediaStart = 40;
    ASSERT_TRUE(analyseAt(f.bytes, f.runAt));
    auto audio = samplesOf(0);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].offset, 40u);
    EXPECT_EQ(static_cast<uint64_t>(audio[0].size), f.runAt - 40);
    // A media start behind the run is no start of this run's gap.
    clip->samples.clear();
    scan.marks[0] = 0;
    scan.mediaStart = f.runAt + 1;
    ASSERT_TRUE(analyseAt(f.bytes, f.runAt));
    EXPECT_TRUE(samplesOf(0).empty());
    for (int flag = 0; flag < 2; ++flag) {
        scan.marks[0] = 64;
        scan.pcm = flag == 0;
        scan.aac = flag == 1;
        ASSERT_TRUE(analyseAt(f.bytes, f.runAt));
        EXPECT_TRUE(samplesOf(0).empty());
    }
}

// A video run at 64 followed by `tail`, then `junk` bytes of noise.
struct TailFile {
    Bytes bytes;
    uint64_t runEnd = 0;
};

TailFile fileWithTail(const Bytes& tail, size_t junk) {
    TailFile f;
    appendJunk(f.bytes, 64);
    appendUnit(f.bytes, makeSps());
    appendUnit(f.bytes, makePps());
    appendUnit(f.bytes, makeSlice(idrSlice()));
    f.runEnd = f.bytes.size();
    f.bytes.insert(f.bytes.end(), tail.begin(), tail.end());
    appendJunk(f.bytes, junk);
    return f;
}

TEST_F(Avc1AnalyserTest, PcmAfterTheLastRunIsOneReferenceChunkCutToTheMediaData) {
    struct Case {
        size_t tail;        // PCM bytes after the run
        uint64_t mediaEnd;  // 0: the file's end
        int32_t kept;
    };
    // Chunk 4096; stereo 16-bit frames of 4 bytes.
    const Case cases[] = {{8000, 0, 4096}, {3000, 0, 4096}, {3000, 3002, 3000}, {30, 30, 0}};
    for (const Case& c : cases) {
        clip->samples.clear();
        clip->audio.codec = "sowt";
        clip->audio.channels = 2;
        clip->audio.sampleBits = 16;
        scan = ScanInfo();
        const TailFile f = fileWithTail(Bytes(c.tail, 0x22), 5000);
        scan.mediaEnd = c.mediaEnd ? f.runEnd + c.mediaEnd : 0;
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(f.bytes, name()), ScanBuffer::kScanWindow);
        ReferenceProfile reference("", false);
        reference.audioChunksSizeAll = 4096;
        clip->reference = &reference;
        analyser = std::make_unique<AVC1Analyser>(clip.get(), &scan);
        ASSERT_TRUE(analyser->analyse(64, *buffer));
        analyser->clipEnds(*buffer);
        clip->reference = nullptr;
        const auto audio = samplesOf(0);
        if (c.kept == 0) {
            EXPECT_TRUE(audio.empty()) << c.tail;
            continue;
        }
        ASSERT_EQ(audio.size(), 1u) << c.tail;
        EXPECT_EQ(audio[0].offset, f.runEnd);
        EXPECT_EQ(audio[0].size, c.kept) << c.tail << " to " << c.mediaEnd;
    }
}

TEST_F(Avc1AnalyserTest, AacGapIsCutIntoFramesAfterLeadingZeros) {
    const MediaFixture tone = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    clip->audio.codec = "mp4a";
    useToneAudio(clip->audio, tone);
    Bytes gap(50, 0);
    const auto audioPackets = tone.of(false);
    std::vector<uint32_t> sizes;
    for (size_t i = 0; i < 6; ++i) {
        const auto& p = audioPackets[i];
        gap.insert(gap.end(), tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos),
                   tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
        sizes.push_back(p.size);
    }
    scan.marks[0] = 64;
    const GapFile f = fileWithGap(gap);
    ASSERT_TRUE(analyseAt(f.bytes, f.runAt));
    const auto audio = samplesOf(0);
    ASSERT_EQ(audio.size(), sizes.size());
    uint64_t at = 64 + 50;
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(audio[i].offset, at);
        EXPECT_EQ(static_cast<uint32_t>(audio[i].size), sizes[i]);
        at += sizes[i];
    }
}

// A single channel's frame opens with a zero byte when its gain is below 128: the zeros
// before the gap are padding, the frame's own zero byte is not.
TEST_F(Avc1AnalyserTest, MonoAacAfterLeadingZerosKeepsItsFirstFramesZeroByte) {
    const MediaFixture mono = loadMediaFixture("avc_aac_mono.mp4", "avc_aac_mono.packets.csv");
    const auto audioPackets = mono.of(false);
    constexpr size_t kFrames = 6;
    for (uint8_t opening : {uint8_t{0x00}, uint8_t{0x01}}) {
        size_t first = 1;  // the recording's first frame opens with the encoder's data element
        while (first + kFrames <= audioPackets.size() && mono.file[audioPackets[first].pos] != opening) ++first;
        ASSERT_LE(first + kFrames, audioPackets.size()) << int{opening};
        clip->samples.clear();
        analyser.reset();
        clip->audio.codec = "mp4a";
        useToneAudio(clip->audio, mono);
        clip->audio.channels = 1;
        Bytes gap(50, 0);
        appendPackets(gap, mono, audioPackets, first, first + kFrames);
        scan.marks[0] = 64;
        const GapFile f = fileWithGap(gap);
        ASSERT_TRUE(analyseAt(f.bytes, f.runAt));
        const auto audio = samplesOf(0);
        ASSERT_EQ(audio.size(), kFrames) << int{opening};
        uint64_t at = 64 + 50;
        for (size_t i = 0; i < kFrames; ++i) {
            EXPECT_EQ(audio[i].offset, at) << int{opening} << " frame " << i;
            EXPECT_EQ(audio[i].size, static_cast<int32_t>(audioPackets[first + i].size)) << int{opening};
            at += audioPackets[first + i].size;
        }
    }
}

// Sound that reads as a short run whose slice skips a frame_num (2 after the IDR's 0) is taken
// only with the stream behind it, right behind or behind whole sample frames of PCM: taken, it
// made the real next picture (frame_num 1) look like a step back, and that picture was lost. A
// picture after a missed one has the stream behind it.
TEST_F(Avc1AnalyserTest, AShortRunThatSkipsAFrameNumNeedsTheStreamBehindIt) {
    struct Case {
        const char* what;
        uint8_t refIdc;
        size_t soundBehind;  // bytes of PCM between the run and the next picture
        bool taken;
    };
    const Case cases[] = {{"sound read as a slice, the next picture not at whole frames", 0, 1001, false},
                          {"a picture after a missed one, whole frames behind it", 2, 1000, true}};
    for (const Case& c : cases) {
        Bytes file;
        appendJunk(file, 64);
        for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
        file.insert(file.end(), 1000, 0x22);
        const uint64_t skipping = file.size();
        SliceSettings two;
        two.frameNum = 2;
        two.refIdc = c.refIdc;
        two.sliceType = 7;
        two.length = 300;
        appendUnit(file, makeSlice(two));
        file.insert(file.end(), c.soundBehind, 0x22);
        const uint64_t next = file.size();
        SliceSettings following;
        following.frameNum = c.taken ? 3 : 1;
        following.length = 3000;
        appendUnit(file, makeSlice(following));
        file.insert(file.end(), 6000, 0x22);
        clip->audio.sampleRate = 1000;  // a second of sound is 4000 bytes
        scanPcmClip(file, 4096, 5000);
        std::vector<uint64_t> starts;
        for (const SampleRef& s : samplesOf(1)) starts.push_back(s.offset);
        std::vector<uint64_t> want{64, next};
        if (c.taken) want.insert(want.begin() + 1, skipping);
        EXPECT_EQ(starts, want) << c.what;
    }
}

// A picture that no other refers to is smaller than those it is predicted from. Sound read as
// a non-reference slice larger than every picture so far (the reference's largest is 5000
// bytes) is taken only with the stream behind it, or as the last picture, with whole sample
// frames up to the end of whole media data (a cut file ends anywhere); a reference slice of
// that length is taken as before.
TEST_F(Avc1AnalyserTest, ANonReferenceSliceLargerThanEveryPictureNeedsTheStreamBehindIt) {
    struct Case {
        const char* what;
        uint8_t refIdc;
        size_t soundBehind;  // bytes of PCM between the slice and the next picture, or the end
        bool taken;
        bool last = false;
        bool mediaWhole = false;
    };
    const Case cases[] = {
        {"no unit at whole sample frames behind it", 0, 1001, false},
        {"a unit at whole sample frames behind it", 0, 1000, true},
        {"a reference slice", 2, 1001, true},
        {"the last picture, whole frames to the end of whole media data", 0, 1000, true, true, true},
        {"the last picture, no whole frames to the end of whole media data", 0, 1001, false, true, true},
        {"the last picture of a cut file", 0, 1001, true, true, false}};
    for (const Case& c : cases) {
        Bytes file;
        appendJunk(file, 64);
        for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
        file.insert(file.end(), 1000, 0x22);
        const uint64_t large = file.size();
        SliceSettings one;
        one.frameNum = 1;
        one.refIdc = c.refIdc;
        one.length = 8000;
        appendUnit(file, makeSlice(one));
        file.insert(file.end(), c.soundBehind, 0x22);
        const uint64_t next = file.size();
        if (!c.last) {
            SliceSettings following;
            following.frameNum = c.refIdc == 0 || !c.taken ? 1 : 2;
            following.length = 3000;
            appendUnit(file, makeSlice(following));
            file.insert(file.end(), 6000, 0x22);
        }
        clip->audio.sampleRate = 1000;  // a second of sound is 4000 bytes
        scanPcmClip(file, 4096, 5000, false, c.mediaWhole);
        std::vector<uint64_t> starts;
        for (const SampleRef& s : samplesOf(1)) starts.push_back(s.offset);
        std::vector<uint64_t> want{64};
        if (!c.last) want.push_back(next);
        if (c.taken) want.insert(want.begin() + 1, large);
        EXPECT_EQ(starts, want) << c.what;
    }
}

// Sound read as a non-reference slice larger than every picture so far, whose claimed bytes
// hold the next picture of the stream: refused even with the stream behind it, and the
// picture inside is found.
TEST_F(Avc1AnalyserTest, ANonReferenceSliceThatSwallowsAPictureIsRefused) {
    Bytes file;
    appendJunk(file, 64);
    for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
    file.insert(file.end(), 1000, 0x22);
    const uint64_t claim = file.size();
    SliceSettings sound;
    sound.frameNum = 1;
    sound.refIdc = 0;
    sound.length = 8000;
    appendUnit(file, makeSlice(sound));
    // The sound's claimed bytes from 100 on: 1000 bytes of PCM, then the next picture.
    const uint64_t inside = claim + 4 + 1100;
    SliceSettings picture;
    picture.frameNum = 1;
    picture.length = 3000;
    Bytes unit;
    appendUnit(unit, makeSlice(picture));
    std::copy(unit.begin(), unit.end(), file.begin() + static_cast<std::ptrdiff_t>(inside));
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(claim + 4 + 100),
              file.begin() + static_cast<std::ptrdiff_t>(inside), 0x22);
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(inside + unit.size()), file.end(), 0x22);
    file.insert(file.end(), 1000, 0x22);  // whole sample frames behind the claimed bytes
    const uint64_t next = file.size();
    SliceSettings following;
    following.frameNum = 2;
    following.length = 3000;
    appendUnit(file, makeSlice(following));
    file.insert(file.end(), 6000, 0x22);
    clip->audio.sampleRate = 1000;
    scanPcmClip(file, 4096, 5000);
    std::vector<uint64_t> starts;
    for (const SampleRef& s : samplesOf(1)) starts.push_back(s.offset);
    EXPECT_EQ(starts, (std::vector<uint64_t>{64, inside, next}));
}

// An encoder that chooses its B pictures by the scene may send the first one after many
// pictures. A short run of a type the stream has not shown is taken as such a picture when the
// reference reorders its pictures, when it steps frame_num on by one and when the stream goes
// on behind it; sound read as one that skips a frame_num is not, nor is a B slice in the
// recording of a camera that sends no B picture.
TEST_F(Avc1AnalyserTest, AFirstBPictureAfterManyPicturesNeedsTheStreamBehindIt) {
    struct Case {
        const char* what;
        uint32_t frameNum;
        size_t soundBehind;  // bytes of PCM between the B picture and the next picture
        bool reordered;
        bool taken;
    };
    const Case cases[] = {{"the next frame_num, whole sample frames behind it", 9, 1000, true, true},
                          {"the next frame_num, no unit at whole frames behind it", 9, 1001, true, false},
                          {"a frame_num skipped", 10, 1000, true, false},
                          {"a reference in display order", 9, 1000, false, false}};
    for (const Case& c : cases) {
        Bytes file;
        appendJunk(file, 64);
        std::vector<uint64_t> want{64};
        for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
        for (uint32_t frame = 1; frame <= 8; ++frame) {
            file.insert(file.end(), 1000, 0x22);
            want.push_back(file.size());
            SliceSettings p;
            p.frameNum = frame;
            p.length = 3000;
            appendUnit(file, makeSlice(p));
        }
        file.insert(file.end(), 1000, 0x22);
        if (c.taken) want.push_back(file.size());
        SliceSettings b;
        b.refIdc = 0;
        b.sliceType = 6;
        b.frameNum = c.frameNum;
        b.length = 2000;
        appendUnit(file, makeSlice(b));
        file.insert(file.end(), c.soundBehind, 0x22);
        want.push_back(file.size());
        SliceSettings next;
        next.frameNum = 9;
        next.length = 3000;
        appendUnit(file, makeSlice(next));
        file.insert(file.end(), 6000, 0x22);
        clip->audio.sampleRate = 1000;  // a second of sound is 4000 bytes
        scanPcmClip(file, 4096, 5000, c.reordered);
        std::vector<uint64_t> starts;
        for (const SampleRef& s : samplesOf(1)) starts.push_back(s.offset);
        EXPECT_EQ(starts, want) << c.what;
    }
}

// Sound around a picture alone in its chunk may read as a unit that joins it, and the picture's
// sample is then taken whole from its own length field:
// - right behind it, a further unit that fits in the file, whose bytes are not escaped as an
//   encoder escapes them: the run ends before it;
// - right before it, a short header unit (here an SPS extension of three bytes) that ends in
//   a zero byte, which no unit does: the bytes stay sound.
TEST_F(Avc1AnalyserTest, SoundThatReadsAsAUnitBesideALonePictureJoinsNoPicture) {
    // Quiet big-endian sound: a length of 2000, the header byte of a slice, then zeros.
    Bytes quiet(2000, 0x00);
    quiet[0] = 0x01;
    Bytes quietUnit;
    appendUnit(quietUnit, quiet);
    const struct {
        const char* what;
        Bytes before;
        Bytes behind;
    } cases[] = {{"a unit of quiet sound behind it", {}, quietUnit},
                 {"sound ending in a zero byte before it", {0x00, 0x00, 0x00, 0x03, 0x4D, 0x00, 0x00}, {}}};
    for (const auto& c : cases) {
        Bytes file;
        appendJunk(file, 64);
        for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
        file.insert(file.end(), 1000, 0x22);
        file.insert(file.end(), c.before.begin(), c.before.end());
        const uint64_t picture = file.size();
        SliceSettings one;
        one.frameNum = 1;
        one.length = 3000;
        appendUnit(file, makeSlice(one));
        file.insert(file.end(), c.behind.begin(), c.behind.end());
        file.insert(file.end(), 1000, 0x22);
        scanPcmClip(file, 4096, 5000);
        const auto video = samplesOf(1);
        ASSERT_EQ(video.size(), 2u) << c.what;
        EXPECT_EQ(video[1].offset, picture) << c.what;
        EXPECT_EQ(video[1].size, 4 + 3000) << c.what;
    }
}

// Sound behind a picture whose first bytes read as an SEI (a tone that begins at zero: three
// zero bytes, then a length and the header byte of an SEI) is sound: an SEI behind a
// picture's slices opens the next access unit, and a muxer writes whole samples, so one with
// no picture behind it belongs to none.
TEST_F(Avc1AnalyserTest, UnitsThatOpenAnAccessUnitBehindTheLastPictureAreSound) {
    for (const uint8_t header : {uint8_t{0x26}, uint8_t{0x09}, uint8_t{0x67}}) {  // SEI, delimiter, SPS
        Bytes file;
        appendJunk(file, 64);
        for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
        const uint64_t soundAt = file.size();
        Bytes sound(224, 0x31);
        sound[0] = header;
        appendUnit(file, sound);
        file.insert(file.end(), 3772, 0x22);  // 4000 bytes of sound in all
        const uint64_t picture = file.size();
        SliceSettings one;
        one.frameNum = 1;
        one.length = 3000;
        appendUnit(file, makeSlice(one));
        file.insert(file.end(), 1000, 0x22);
        scanPcmClip(file, 4000, 5000);
        const auto video = samplesOf(1);
        ASSERT_EQ(video.size(), 2u) << int{header};
        EXPECT_EQ(video[0].offset + static_cast<uint64_t>(video[0].size), soundAt) << int{header};
        EXPECT_EQ(video[1].offset, picture) << int{header};
        const auto audio = samplesOf(0);
        ASSERT_FALSE(audio.empty()) << int{header};
        EXPECT_EQ(audio[0].offset, soundAt) << int{header};
        EXPECT_EQ(audio[0].size, 4000) << int{header};
    }
}

// Quiet sound right behind a run of several units may read as one more unit, claiming far more
// than any picture and swallowing the pictures behind it. Such a unit holds bytes that an
// encoder escapes (the zeros of quiet sound): the run ends before it, and the pictures behind
// it come back.
TEST_F(Avc1AnalyserTest, ALongUnitOfSoundBehindARunSwallowsNoPicture) {
    Bytes file;
    appendJunk(file, 64);
    for (const Bytes& unit : {makeSps(), makePps(), makeSlice(idrSlice())}) appendUnit(file, unit);
    const uint64_t runEnd = file.size();
    // A length of 30,000, six times the reference's largest sample, and a slice's header byte.
    const uint8_t claim[] = {0x00, 0x00, 0x75, 0x30, 0x01};
    file.insert(file.end(), std::begin(claim), std::end(claim));
    file.insert(file.end(), 400, 0x22);
    file.insert(file.end(), 100, 0x00);
    file.insert(file.end(), 499, 0x22);
    std::vector<uint64_t> pictures;
    for (uint32_t frameNum : {1u, 2u}) {
        pictures.push_back(file.size());
        SliceSettings p;
        p.frameNum = frameNum;
        p.length = 3000;
        appendUnit(file, makeSlice(p));
        file.insert(file.end(), 4000, 0x22);
    }
    file.insert(file.end(), 30000, 0x22);
    scanPcmClip(file, 4096, 5000);
    std::vector<uint64_t> starts;
    for (const SampleRef& s : samplesOf(1)) starts.push_back(s.offset);
    EXPECT_EQ(starts, (std::vector<uint64_t>{64, pictures[0], pictures[1]}));
    const auto audio = samplesOf(0);
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio[0].offset, runEnd);
}

// A run with frame_num 0, a PCM chunk, then the next picture cut by the file's end. Sound
// that only reads as such a picture counts as audio: a frame_num that does not follow, an
// IDR unit that no picture refers to (nal_ref_idc 0, which the standard forbids), a length
// far beyond the pictures of the reference and of the stream, or any unit that runs past
// the end of media data whose header gives its size (nothing of it is cut).
TEST_F(Avc1AnalyserTest, APictureCutByTheEndOfTheFileIsNeverTakenAsAudio) {
    struct Case {
        const char* what;
        SliceSettings cut;
        size_t pcm;
        int32_t kept;
        bool mediaWhole = false;
    };
    const auto cutSlice = [](uint32_t frameNum, uint8_t type = 1, uint8_t refIdc = 2, uint32_t length = 4000) {
        SliceSettings next;
        next.frameNum = frameNum;
        next.nalType = type;
        next.refIdc = refIdc;
        next.length = length;
        return next;
    };
    const Case cases[] = {
        {"the next picture", cutSlice(1), 3000, 3000},
        {"no audio before it", cutSlice(1), 0, 0},
        {"a unit whose frame_num does not follow counts as audio", cutSlice(9), 3000, 4096},
        {"an IDR unit of no reference counts as audio", cutSlice(0, 5, 0), 3000, 4096},
        {"a length far beyond the pictures counts as audio", cutSlice(1, 1, 2, 30000), 3000, 4096},
        {"the next picture past the end of whole media data counts as audio", cutSlice(1), 3000, 5504, true}};
    for (const Case& c : cases) {
        Bytes file;
        appendJunk(file, 64);
        appendUnit(file, makeSps());
        appendUnit(file, makePps());
        appendUnit(file, makeSlice(idrSlice()));
        const uint64_t runEnd = file.size();
        file.insert(file.end(), c.pcm, 0x22);
        appendUnit(file, makeSlice(c.cut));
        file.resize(file.size() - 1500);  // the recording stops inside the picture
        scanPcmClip(file, 4096, 5000, false, c.mediaWhole);
        const auto audio = samplesOf(0);
        if (c.kept == 0) {
            EXPECT_TRUE(audio.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(audio.size(), 1u) << c.what;
        EXPECT_EQ(audio[0].offset, runEnd) << c.what;
        EXPECT_EQ(audio[0].size, c.kept) << c.what;
    }
}

// The end of the file cuts a later slice of a picture of several: the whole picture is left
// out (its first slice is no picture of its own) and none of it is taken as audio; a slice
// that belongs to no picture of the run still counts as audio.
TEST_F(Avc1AnalyserTest, APictureOfSeveralSlicesCutInItsLastIsLeftOutWhole) {
    const auto slice = [](uint32_t frameNum, uint32_t firstMb, uint32_t lsb) {
        SliceSettings s;
        s.nalType = frameNum == 0 ? 5 : 1;
        s.sliceType = frameNum == 0 ? 7 : 5;
        s.frameNum = frameNum;
        s.firstMb = firstMb;
        s.lsb = lsb;
        s.length = 3000;
        return s;
    };
    const struct {
        const char* what;
        uint32_t cutFrameNum;
        bool leftOut;
    } cases[] = {{"a later slice of the open picture", 1, true}, {"a slice of another picture", 2, false}};
    for (const auto& c : cases) {
        Bytes file;
        appendJunk(file, 64);
        for (const Bytes& unit : {makeSps(), makePps(), makeSlice(slice(0, 0, 0)), makeSlice(slice(0, 110, 0))})
            appendUnit(file, unit);
        const uint64_t firstPicture = file.size();
        for (const Bytes& unit : {sei(), makeSlice(slice(1, 0, 2)), makeSlice(slice(c.cutFrameNum, 110, 2))})
            appendUnit(file, unit);
        file.resize(file.size() - 1500);
        scanPcmClip(file, 1 << 20, 8000);
        const auto video = samplesOf(1);
        const auto audio = samplesOf(0);
        if (c.leftOut) {
            ASSERT_EQ(video.size(), 1u) << c.what;
            EXPECT_EQ(video[0].offset + static_cast<uint64_t>(video[0].size), firstPicture) << c.what;
            EXPECT_TRUE(audio.empty()) << c.what;
        } else {
            EXPECT_EQ(video.size(), 2u) << c.what;
            EXPECT_EQ(audio.size(), 1u) << c.what;
        }
    }
}

TEST_F(Avc1AnalyserTest, AacAfterTheLastRunIsTakenInWholeFramesAndNoJunk) {
    const MediaFixture tone = loadMediaFixture("aac_tone.mp4", "aac_tone.packets.csv");
    clip->audio.codec = "mp4a";
    useToneAudio(clip->audio, tone);
    Bytes tail;
    std::vector<uint32_t> sizes;
    const auto audioPackets = tone.of(false);
    for (size_t i = 0; i < 5; ++i) {
        const auto& p = audioPackets[i];
        tail.insert(tail.end(), tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos),
                    tone.file.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
        sizes.push_back(p.size);
    }
    const TailFile f = fileWithTail(tail, 20000);
    ASSERT_TRUE(analyseAt(f.bytes, 64));
    analyser->clipEnds(*buffer);
    const auto audio = samplesOf(0);
    ASSERT_GE(audio.size(), sizes.size());
    uint64_t at = f.runEnd;
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(audio[i].offset, at);
        EXPECT_EQ(static_cast<uint32_t>(audio[i].size), sizes[i]);
        at += sizes[i];
    }
    // Without the end of the media data the decoder may walk some of the noise as frames;
    // with it known, nothing after it is taken.
    clip->samples.clear();
    scan = ScanInfo();
    scan.mediaEnd = f.runEnd + tail.size();
    ASSERT_TRUE(analyser->analyse(64, *buffer));
    analyser->clipEnds(*buffer);
    EXPECT_EQ(samplesOf(0).size(), sizes.size());
}

TEST_F(Avc1AnalyserTest, GarbageWithPlausibleLengthFieldsNeverBreaksTheScan) {
    // Random bytes with many length fields and NAL headers sown in, so that walks start,
    // run into each other and stop at every kind of test.
    garbage::Source random(99);
    Bytes file = random.bytes(300000);
    for (size_t at = 0; at + 9 < file.size(); at += 50 + random.below(400)) {
        const uint32_t length = random.below(4) == 0 ? random.below(800) : 32 + random.below(3000);
        file[at] = 0;
        file[at + 1] = static_cast<uint8_t>(length >> 16);
        file[at + 2] = static_cast<uint8_t>(length >> 8);
        file[at + 3] = static_cast<uint8_t>(length);
        file[at + 4] = static_cast<uint8_t>(random.below(4) << 5 | (1 + random.below(12)));
    }
    for (bool unique : {false, true}) {
        clip->samples.clear();
        clip->audio.codec = unique ? "mp4a" : "twos";
        scan = ScanInfo();
        scan.unique = unique;
        buffer = std::make_unique<ScanBuffer>(writeScratchFile(file, name()), ScanBuffer::kScanWindow);
        analyser = std::make_unique<AVC1Analyser>(clip.get(), &scan);
        runScanLoopToTheEnd({analyser.get()}, *buffer, scan);
        for (const auto& sample : clip->samples) {
            EXPECT_LE(sample.offset + static_cast<uint64_t>(sample.size), file.size());
        }
    }
}

// The probe's answer position by position, against the quiet span from every position: the
// span always ends exactly at the next position the probe takes (or at the limit).
void expectQuietSpansMatchTheProbe(AVC1Analyser& analyser, const Bytes& bytes, const std::string& what) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    std::vector<uint32_t> nextTaken(n + 1, n);
    for (uint32_t i = n; i-- > 0;) {
        nextTaken[i] = analyser.probe(i, bytes.data() + i, n - i) ? i : nextTaken[i + 1];
    }
    for (uint32_t i = 0; i < n; ++i) {
        for (size_t limit : {size_t{n - i}, size_t{std::min<uint32_t>(n - i, 5)}}) {
            const size_t want = std::min<size_t>(nextTaken[i] - i, limit);
            ASSERT_EQ(analyser.quietSpan(i, bytes.data() + i, n - i, limit), want) << what << " at " << i;
        }
    }
}

TEST_F(Avc1AnalyserTest, QuietSpansEndAtTheNextPositionTheProbeTakes) {
    std::mt19937 rng(7);
    Bytes random(20000);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    Bytes sown = random;  // length fields and headers of every type, bit 7 set or not
    for (size_t at = 0; at + 9 < sown.size(); at += 3 + rng() % 40) {
        sown[at] = 0;
        sown[at + 1] = static_cast<uint8_t>(rng() % 2 ? 0 : rng() % 0x30);
        sown[at + 4] = static_cast<uint8_t>(rng());
    }
    Bytes stream;
    appendUnit(stream, makeSps());
    appendUnit(stream, makePps());
    appendUnit(stream, sei());
    appendUnit(stream, makeSlice(idrSlice(400)));
    appendUnit(stream, makeSlice(SliceSettings{}));
    appendJunk(stream, 20);
    const std::pair<const char*, Bytes> inputs[] = {
        {"random", random},  {"sown", sown},           {"zeros", Bytes(10000, 0)},
        {"a stream", stream}, {"ones", Bytes(3000, 0xFF)}, {"short", Bytes{0, 0, 0, 40, 0x65}},
    };
    analyser = std::make_unique<AVC1Analyser>(clip.get(), &scan);
    for (const auto& [what, bytes] : inputs) expectQuietSpansMatchTheProbe(*analyser, bytes, what);
    clip->video.videoClass = "mp4v";  // another class: the probe takes nothing
    const Bytes& bytes = stream;
    EXPECT_EQ(analyser->quietSpan(0, bytes.data(), static_cast<uint32_t>(bytes.size()), bytes.size()), bytes.size());
}

struct RecordingCase {
    const char* file;
    const char* packets;
};

class Avc1RecordingTest : public ::testing::TestWithParam<RecordingCase> {};

// A camera-like recording whose index was cut away: every video packet comes back whole
// and in order, and the audio between the video runs comes back as the original had it.
TEST_P(Avc1RecordingTest, FindsThePacketsOfTheIntactOriginal) {
    const MediaFixture original = loadMediaFixture(GetParam().file, GetParam().packets);
    ASSERT_GT(original.moovOffset, 0u);
    const std::string damaged = writeDamagedCopy(original, std::string("damaged_") + GetParam().file);

    auto reference = std::make_unique<ReferenceProfile>(original.path, false);
    ASSERT_TRUE(reference->hasFile());
    reference->learnChunkLayout();
    auto clip = std::make_unique<ClipBuilder>();
    clip->reset();
    clip->reference = reference.get();
    // As the driver does without track options: the numbers come from the reference.
    clip->audio.applyOptionValues(AudioTrackOptions{});
    clip->video.applyOptionValues(VideoTrackOptions{});
    clip->video.mergeMissing(reference->video);
    clip->audio.mergeMissing(reference->audio);
    ScanInfo scan;
    ScanBuffer buffer(damaged, ScanBuffer::kScanWindow);
    const MediaData media = findMediaData(buffer);
    ASSERT_TRUE(media.found);
    scan.mediaStart = media.start;
    scan.mediaEnd = media.end;
    AVC1Analyser analyser(clip.get(), &scan);
    scanWithAll({&analyser}, buffer, scan);

    const auto videoPackets = original.of(true);
    std::vector<SampleRef> video, audio;
    for (const auto& s : clip->samples) (s.kind == 1 ? video : audio).push_back(s);
    ASSERT_EQ(video.size(), videoPackets.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].offset, videoPackets[i].pos) << i;
        EXPECT_EQ(static_cast<uint32_t>(video[i].size), videoPackets[i].size) << i;
        // The muxer's composition offsets differ from ours by one shift for the whole file.
        const int64_t shift = (videoPackets[0].pts - videoPackets[0].dts) - video[0].extra;
        EXPECT_EQ(videoPackets[i].pts - videoPackets[i].dts - video[i].extra, shift) << i;
    }

    // Every audio packet of the recording, the first and the last chunk too, as bytes in order.
    std::vector<std::pair<uint64_t, uint64_t>> expected, found;
    for (const auto& p : original.of(false)) expected.emplace_back(p.pos, p.size);
    for (const auto& s : audio) found.emplace_back(s.offset, static_cast<uint64_t>(s.size));
    if (clip->audio.codec == "mp4a") {
        EXPECT_EQ(found, expected);
        return;
    }
    // PCM: each gap around the video runs as one sample, whatever the chunk's size.
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    if (videoPackets.front().pos > media.start) gaps.emplace_back(media.start, videoPackets.front().pos - media.start);
    for (size_t i = 1; i < videoPackets.size(); ++i) {
        const uint64_t gapStart = videoPackets[i - 1].pos + videoPackets[i - 1].size;
        if (videoPackets[i].pos > gapStart) gaps.emplace_back(gapStart, videoPackets[i].pos - gapStart);
    }
    const uint64_t lastEnd = videoPackets.back().pos + videoPackets.back().size;
    if (original.moovOffset > lastEnd) gaps.emplace_back(lastEnd, original.moovOffset - lastEnd);
    EXPECT_EQ(found, gaps);
    uint64_t wanted = 0, covered = 0;
    for (const auto& e : expected) wanted += e.second;
    for (const auto& f : found) covered += f.second;
    EXPECT_EQ(covered, wanted);
}

INSTANTIATE_TEST_SUITE_P(Recordings, Avc1RecordingTest,
                         ::testing::Values(RecordingCase{"avc_aac.mp4", "avc_aac.packets.csv"},
                                           RecordingCase{"avc_aac_mono.mp4", "avc_aac_mono.packets.csv"},
                                           RecordingCase{"avc_pcm.mov", "avc_pcm.packets.csv"}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
