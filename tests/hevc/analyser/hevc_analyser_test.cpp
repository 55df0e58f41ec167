#include "hevc/analyser/hevc_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/model/reference_profile.h"
#include "hevc_scan_fixture.h"
#include "tests/engine/log/log_capture.h"

using namespace hevctest;

namespace {

class HevcProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip = std::make_unique<ClipBuilder>();
        clip->reset();
        clip->video.videoClass = "hvc1";
        analyser = std::make_unique<HEVCAnalyser>(clip.get(), &scan);
    }
    std::unique_ptr<ClipBuilder> clip;
    ScanInfo scan;
    std::unique_ptr<HEVCAnalyser> analyser;
};

TEST_F(HevcProbeTest, LengthFieldAndUnitTypeRules) {
    const struct {
        const char* what;
        uint8_t bytes[7];
        bool accepted;
    } cases[] = {
        {"2 MiB", {0, 0x00, 0x20, 0x00, 0x00, 0x02, 0x01}, false},
        {"just below 2 MiB", {0, 0x00, 0x1F, 0xFF, 0xFF, 0x02, 0x01}, true},
        {"first byte set", {0, 0x01, 0x00, 0x00, 0x40, 0x02, 0x01}, false},
        {"slice of 4 bytes", {0, 0x00, 0x00, 0x00, 0x04, 0x02, 0x01}, false},
        {"slice of 5 bytes", {0, 0x00, 0x00, 0x00, 0x05, 0x02, 0x01}, true},
        {"SEI of 4 bytes", {0, 0x00, 0x00, 0x00, 0x04, 0x4E, 0x01}, true},
        {"suffix SEI of 3 bytes", {0, 0x00, 0x00, 0x00, 0x03, 0x50, 0x01}, false},
        {"CRA", {0, 0x00, 0x00, 0x10, 0x00, 0x2A, 0x01}, true},
        {"VPS", {0, 0x00, 0x00, 0x00, 0x20, 0x40, 0x01}, false},
        {"SPS", {0, 0x00, 0x00, 0x00, 0x20, 0x42, 0x01}, false},
        {"PPS", {0, 0x00, 0x00, 0x00, 0x20, 0x44, 0x01}, false},
        {"AUD", {0, 0x00, 0x00, 0x00, 0x20, 0x46, 0x01}, false},
        {"reserved type 22", {0, 0x00, 0x00, 0x00, 0x20, 0x2C, 0x01}, false},
        {"layer 1", {0, 0x00, 0x00, 0x00, 0x20, 0x02, 0x09}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(analyser->probe(100, c.bytes, sizeof c.bytes), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(analyser->current.offset, 105u) << c.what;
        }
    }
    EXPECT_FALSE(analyser->probe(100, cases[1].bytes, 6));
}

// Where the probe would stop the scan from each position on: it takes a unit there, or it
// notes the media data's "mdat" (the real probe is the judge; the noted start is undone).
std::vector<bool> probeStops(HEVCAnalyser& analyser, uint64_t base, const std::vector<uint8_t>& bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    std::vector<bool> stops(n);
    for (uint32_t i = 0; i < n; ++i) {
        analyser.mdatDataStart = 0;
        stops[i] = analyser.probe(base + i, bytes.data() + i, n - i) || analyser.mdatDataStart != 0;
    }
    analyser.reset();
    return stops;
}

// The scan loop skips what quietSpan calls quiet, so the span must end exactly where the
// probe would first stop the scan: never later (a unit or the media data lost), never
// earlier on zeros or random bytes (that is what makes empty stretches cheap).
void expectSpansEndWhereProbeStops(HEVCAnalyser& analyser, uint64_t base, const std::vector<uint8_t>& bytes,
                                   const std::string& what) {
    const std::vector<bool> stops = probeStops(analyser, base, bytes);
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    for (uint32_t from = 0; from < n; ++from) {
        for (const size_t limit : {size_t{n - from}, size_t{9}, size_t{1}}) {
            if (limit > n - from) continue;
            size_t expected = 0;
            while (expected < limit && !stops[from + expected]) ++expected;
            const size_t quiet = analyser.quietSpan(base + from, bytes.data() + from, n - from, limit);
            ASSERT_EQ(quiet, expected) << what << " from " << from << " limit " << limit;
        }
    }
}

TEST_F(HevcProbeTest, QuietSpanEndsExactlyWhereTheProbeFirstStops) {
    const uint64_t late = HEVCAnalyser::kMdatSearchEnd + 1;
    const uint8_t unit[] = {0, 0x00, 0x00, 0x00, 0x20, 0x02, 0x01};
    std::vector<uint8_t> random(4096);
    uint32_t seed = 5;
    for (auto& b : random) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    const struct {
        const char* what;
        uint64_t base;
        std::vector<uint8_t> bytes;
        size_t plantedAt;  // where `unit` goes, or SIZE_MAX
        const char* name;  // planted at nameAt
        size_t nameAt;
        size_t spanFromStart;
    } cases[] = {
        {"zeros", late, std::vector<uint8_t>(4096, 0), SIZE_MAX, "", 0, 4096},
        {"zeros in the first MiB", 0, std::vector<uint8_t>(4096, 0), SIZE_MAX, "", 0, 4096},
        {"random bytes", late, random, SIZE_MAX, "", 0, SIZE_MAX},
        {"a unit in zeros", late, std::vector<uint8_t>(4096, 0), 1000, "", 0, 1000},
        {"a unit in random bytes", late, random, 3001, "", 0, SIZE_MAX},
        {"mdat in the first MiB", 100, std::vector<uint8_t>(4096, 0), 3000, "mdat", 2000, 2000},
        {"mdat before the search range", 0, std::vector<uint8_t>(4096, 0), 3000, "mdat", 7, 3000},
        {"mdat at the search range's start", 0, std::vector<uint8_t>(4096, 0), SIZE_MAX, "mdat", 8, 8},
        {"mdat at its end", HEVCAnalyser::kMdatSearchEnd - 100, std::vector<uint8_t>(4096, 0), SIZE_MAX, "mdat", 100,
         100},
        {"mdat past its end", HEVCAnalyser::kMdatSearchEnd - 100, std::vector<uint8_t>(4096, 0), SIZE_MAX, "mdat",
         101, 4096},
        {"mdat cut by the window", 0, std::vector<uint8_t>(4096, 0), SIZE_MAX, "mda", 4093, 4096},
        {"mdat after a unit", 0, std::vector<uint8_t>(4096, 0), 200, "mdat", 300, 200},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        if (c.plantedAt != SIZE_MAX) std::memcpy(bytes.data() + c.plantedAt, unit, sizeof unit);
        std::memcpy(bytes.data() + c.nameAt, c.name, std::strlen(c.name));
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        if (c.spanFromStart != SIZE_MAX) {
            EXPECT_EQ(analyser->quietSpan(c.base, bytes.data(), n, n), c.spanFromStart) << c.what;
        }
        expectSpansEndWhereProbeStops(*analyser, c.base, bytes, c.what);
    }
    // After an accepted unit every refused probe moves the phase on: nothing is quiet.
    analyser->probePhase = 4;
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(analyser->quietSpan(late, zeros.data(), 64, 64), 0u);
}

// Many buffers of bytes the probe's tests care about (zero, small lengths, every kind of
// header byte), so that units and near misses of every test lie close together.
TEST_F(HevcProbeTest, QuietSpanMatchesTheProbeOverManyMixedBuffers) {
    const uint8_t palette[] = {0x00, 0x00, 0x00, 0x01, 0x02, 0x04, 0x05, 0x07, 0x08, 0x1F, 0x20, 0x26,
                               0x2A, 0x40, 0x4E, 0x50, 0x81, 0xFF, 'm', 'd', 'a', 't'};
    uint32_t seed = 11;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(160 + next() % 160);
        for (auto& b : bytes) b = next() % 4 == 0 ? static_cast<uint8_t>(next()) : palette[next() % sizeof palette];
        const uint64_t base = round % 3 == 0 ? 0 : round % 3 == 1 ? HEVCAnalyser::kMdatSearchEnd - 100 : 1u << 30;
        expectSpansEndWhereProbeStops(*analyser, base, bytes, "round " + std::to_string(round));
    }
}

// After a unit ending at E - 1 the scan resumes at E - 1: the length field right after the
// unit, then one stray byte later, then free search.
TEST_F(HevcProbeTest, PhasesAfterAnAcceptedUnit) {
    const uint8_t unit[] = {0, 0x00, 0x00, 0x00, 0x20, 0x02, 0x01};
    analyser->probePhase = 4;
    analyser->probe(999, unit, sizeof unit);
    EXPECT_EQ(analyser->current.prefixLength, 4u);
    EXPECT_FALSE(analyser->current.runStart);
    analyser->probe(1000, unit, sizeof unit);
    EXPECT_EQ(analyser->current.prefixLength, 5u);
    EXPECT_FALSE(analyser->current.runStart);
    analyser->probe(1001, unit, sizeof unit);
    EXPECT_TRUE(analyser->current.runStart);
    EXPECT_EQ(analyser->probePhase, -1);
}

TEST_F(HevcProbeTest, MediaDataStartOnlyInTheFirstMebibyte) {
    // Exactly the bytes the probe gets: it must not read the size field in front of them.
    const std::vector<uint8_t> mdat = {'m', 'd', 'a', 't', 0, 0, 0};
    analyser->nals.resize(3);
    analyser->probe(1048577, mdat.data(), static_cast<uint32_t>(mdat.size()));
    EXPECT_EQ(analyser->mdatDataStart, 0u);
    EXPECT_EQ(analyser->nals.size(), 3u);
    LogCapture log(LOG_DATA);
    analyser->probe(8, mdat.data(), static_cast<uint32_t>(mdat.size()));
    EXPECT_EQ(analyser->mdatDataStart, 12u);
    EXPECT_TRUE(analyser->nals.empty());
    EXPECT_TRUE(log.contains("[DATA] Deleting all NALs because they were before the mdat atom ofs=$8"));
}

TEST_F(HevcProbeTest, EnabledOnlyForHvc1) {
    EXPECT_TRUE(analyser->enabled());
    clip->video.videoClass.clear();
    EXPECT_FALSE(analyser->enabled());
    clip->video.videoClass = "avc1";
    EXPECT_FALSE(analyser->enabled());
    EXPECT_EQ(analyser->name(), "HEVCAnalyser");
}

// Four slices and a picture hash (a suffix SEI) per picture, B-frames, the parameter sets
// in front of the first picture: every picture comes back as its own sample, whole, and the
// audio chunks between and after the runs as they are.
TEST_F(HevcScanTest, PicturesOfFourSlicesWithTheirHashesAndTheAudioAroundThem) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    ASSERT_EQ(groups.size(), 5u);
    addMdatHeader();
    addAudio(600);
    addPicture(groups[0]);  // VPS, SPS, PPS, four slices, hash
    addPicture(groups[1]);
    addPicture(groups[2]);
    addAudio(500);
    addPicture(groups[3]);
    addPicture(groups[4]);
    addAudio(700);
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
    // Order counts 0, 4, 2, 1, 3 in decoding order.
    EXPECT_EQ(compositionOffsets(), (std::vector<int32_t>{0, 3000, 0, -2000, -1000}));
    EXPECT_EQ(clip->writerFormat, 1u);
    uint64_t firstSlice = video[0].offset;
    for (size_t i = 0; i < 3; ++i) firstSlice += 4 + groups[0][i].size();  // VPS, SPS, PPS
    EXPECT_EQ(scan.marks[2], firstSlice + 4);  // the first record's header
}

// A unit found one stray byte after the previous one opens its sample at its length field.
TEST_F(HevcScanTest, ASampleAfterAStrayByteStartsAtItsLengthField) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    addAudio(400);
    addPicture(groups[0]);
    file.push_back(0xAB);
    addPicture(groups[1]);
    addPicture(groups[2]);
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO).size(), 1u);
}

// Display positions of the pictures: each picture's decoding index plus its offset in frames.
std::vector<int64_t> displayPositions(const std::vector<int32_t>& offsets, int32_t delta) {
    std::vector<int64_t> positions;
    for (size_t k = 0; k < offsets.size(); ++k) positions.push_back(static_cast<int64_t>(k) + offsets[k] / delta);
    return positions;
}

// Two RADL pictures (order counts -2, -1) lead each IDR in display order: they show after
// the pictures of the GOP before and before their IDR.
TEST_F(HevcScanTest, LeadingPicturesOfAnIdrShowBeforeIt) {
    const auto groups = useStream("analyser_radl.hevc");
    ASSERT_EQ(groups.size(), 14u);
    addMdatHeader();
    addAudio(300);
    for (const auto& group : groups) addPicture(group);
    addAudio(300);
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(displayPositions(compositionOffsets(), 1000),
              (std::vector<int64_t>{0, 3, 2, 1, 6, 5, 4, 7, 9, 8, 12, 11, 10, 13}));
}

// Order counts run on across open GOPs and past the wrap of their LSB: every picture keeps
// its own display position.
TEST_F(HevcScanTest, OrderCountsRunOnPastTheLsbWrap) {
    const auto groups = useStream("analyser_poc_wrap.hevc");
    ASSERT_EQ(groups.size(), 70u);
    addMdatHeader();
    addAudio(300);
    for (size_t i = 0; i < groups.size(); ++i) {
        addPicture(groups[i]);
        if (i % 20 == 19) addAudio(256);
    }
    // Audio after the last picture, as a camera records it: that picture is 22 bytes, and
    // the scan loop leaves a window of 32 bytes or fewer at the file's end untested.
    addAudio(256);
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
    auto positions = displayPositions(compositionOffsets(), 1000);
    std::sort(positions.begin(), positions.end());
    std::vector<int64_t> all(groups.size());
    for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int64_t>(k);
    EXPECT_EQ(positions, all);
}

// The parsed slices are let go once their fields are kept: only the previous picture's
// slice, which the next order count reads, stays.
TEST_F(HevcScanTest, ParsedSlicesAreNotKeptForEveryUnit) {
    const auto groups = useStream("analyser_poc_wrap.hevc");
    addMdatHeader();
    addAudio(300);
    for (const auto& group : groups) addPicture(group);
    addAudio(300);  // after the last picture, as in the test above
    buffer = std::make_unique<ScanBuffer>(writeScratchFile(file, "kept_units.bin"), ScanBuffer::kScanWindow);
    HEVCAnalyser scanner(clip.get(), &scan);
    scanner.prepare();
    runScanLoopToTheEnd({&scanner}, *buffer, scan);
    ASSERT_EQ(scanner.nals.size(), groups.size());
    const auto held = std::count_if(scanner.nals.begin(), scanner.nals.end(), [](const HevcNalRecord& r) { return bool(r.unit); });
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(scanner.nals[static_cast<size_t>(scanner.prevTid0Index)].unit);
}

// In-band parameter sets, delimiters and SEI in front of key frames (repeat-headers, aud,
// hrd): the scan does not collect them, but they stay in their picture's sample and never
// become audio, also right after an audio chunk.
TEST_F(HevcScanTest, UnitsInFrontOfAPictureStayInItsSample) {
    const auto groups = useStream("x265_420_8bit_bframes_hrd.hevc");
    ASSERT_GE(groups.size(), 10u);
    addMdatHeader();
    addAudio(520);
    for (size_t i = 0; i < groups.size(); ++i) {
        addPicture(groups[i]);
        if (i == 4) addAudio(400);  // the next picture begins with VPS, SPS and PPS
    }
    addAudio(200);
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
}

// A constant bit rate pads pictures with filler data of any length behind their last unit:
// it stays in the picture's sample, also where audio follows it.
TEST_F(HevcScanTest, FillerBehindAPictureStaysInItsSample) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    Unit filler(3000, 0xFF);
    filler[0] = 0x4C;  // FD_NUT
    filler[1] = 0x01;
    filler.back() = 0x80;
    addMdatHeader();
    addAudio(600);
    for (size_t i = 0; i < groups.size(); ++i) {
        std::vector<Unit> padded = groups[i];
        padded.push_back(filler);
        addPicture(padded);
        if (i % 2 == 1) addAudio(500);
    }
    addAudio(200);
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
}

// The recording stops inside the first slice of a picture that opens with a delimiter and an
// SEI: that picture is left out whole, and none of its bytes become audio.
TEST_F(HevcScanTest, APictureCutInItsFirstSliceIsNoAudio) {
    const auto groups = useStream("x265_420_8bit_bframes_hrd.hevc");
    ASSERT_GE(groups.size(), 8u);
    reference->videoSampleSizeMax = 2000;
    addMdatHeader();
    addAudio(520);
    for (size_t i = 0; i < 6; ++i) {
        addPicture(groups[i]);
        if (i == 2) addAudio(400);
    }
    // The next picture, its first slice padded to the size of a real one (the scan must
    // reach its header well before the end of the file), cut inside that slice.
    std::vector<Unit> padded = groups[6];
    const auto first = std::find_if(padded.begin(), padded.end(), [](const Unit& u) { return nalUnitType(u) < 32; });
    ASSERT_NE(first, padded.end());
    first->insert(first->end(), 600, 0x55);
    const Range cut = addPicture(padded);
    video.pop_back();
    size_t sliceEnd = 0;
    for (auto unit = padded.begin(); unit != first + 1; ++unit) sliceEnd += 4 + unit->size();
    file.resize(cut.offset + sliceEnd - 300);
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
}

// Zeros between the mdat header and the first picture are padding, not audio.
TEST_F(HevcScanTest, AnAllZeroPreambleIsNoAudio) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    file.resize(file.size() + 1000, 0);
    addPicture(groups[0]);
    addAudio(400);
    addPicture(groups[1]);
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
}

// Nothing found: the counts are still logged and the output is still set up for H.265.
TEST_F(HevcScanTest, NoPictureStillSetsTheOutput) {
    clip->audio.codec.clear();
    clip->video.width = 0;
    clip->video.height = 0;
    useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    addAudio(3000);
    LogCapture log(LOG_DATA);
    scanFile();
    EXPECT_TRUE(clip->samples.empty());
    EXPECT_TRUE(log.contains("[DATA] NAL count=0"));
    EXPECT_TRUE(log.contains("[DATA] Video_Sample Count=0"));
    EXPECT_EQ(clip->writerFormat, 1u);
    EXPECT_EQ(clip->audio.codec, "mp4a");
    EXPECT_EQ(clip->video.width, 640);
    EXPECT_EQ(clip->video.height, 480);
}

// A picture cut by the end of the file is no picture; the scan refuses its units, also
// when only its last bytes are missing (the stop offset is measured from the position in
// front of the length field, so the overflow test lets such a unit pass: its bytes are not
// all there to be read).
TEST_F(HevcScanTest, AUnitCutByTheFileEndIsRefused) {
    const auto groups = useStream("analyser_radl.hevc");
    for (const long cut : {3L, 10L}) {
        file.clear();
        video.clear();
        clip->samples.clear();
        addMdatHeader();
        addAudio(400);
        addPicture(groups[0]);
        addPicture(groups[1]);
        addPicture(groups[2]);
        file.erase(file.end() - cut, file.end());
        video.pop_back();
        scanFile();
        EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video) << cut;
        for (const auto& s : clip->samples) EXPECT_LE(s.offset + static_cast<uint64_t>(s.size), file.size()) << cut;
    }
}

// A picture of several slices whose next slice the end of the file cuts is no picture,
// however few of that slice's bytes are left: the scan tests no position in its last small
// window, so the cut slice is never probed there.
TEST_F(HevcScanTest, APictureWhoseNextSliceTheFileEndCutsIsLeftOut) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    for (const size_t left : {size_t{7}, size_t{16}, size_t{31}, size_t{40}, size_t{100}}) {
        file.clear();
        video.clear();
        audio.clear();
        clip->samples.clear();
        addMdatHeader();
        addAudio(400);
        addPicture(groups[0]);
        addPicture(groups[1]);
        const std::vector<Unit> twoSlices(groups[2].begin(), groups[2].begin() + 2);
        addPicture(twoSlices);
        const auto third = lengthPrefixed({groups[2][2]});
        ASSERT_GT(third.size(), left);
        file.insert(file.end(), third.begin(), third.begin() + static_cast<std::ptrdiff_t>(left));
        video.pop_back();
        scanFile();
        EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video) << left;
        EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio) << left;
    }
}

// Two box names near the end of the scan range: the movie atom begins, and the scan ends.
TEST_F(HevcScanTest, BoxesAfterTheMediaDataEndTheScan) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    const uint8_t header[] = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
    file.insert(file.end(), header, header + sizeof header);
    addAudio(400);
    for (const auto& group : groups) addPicture(group);
    addAudio(300);
    const uint32_t mdatSize = static_cast<uint32_t>(file.size());
    file[0] = uint8_t(mdatSize >> 24);
    file[1] = uint8_t(mdatSize >> 16);
    file[2] = uint8_t(mdatSize >> 8);
    file[3] = uint8_t(mdatSize);
    // A movie atom in which a slice's length field and header seem to stand.
    const uint8_t moov[] = {0, 0, 0, 68, 'm', 'o', 'o', 'v', 0, 0, 0, 60, 't', 'r', 'a', 'k', 0, 0, 0, 52,
                            't', 'k', 'h', 'd', 0xAA, 0, 0, 0, 32, 0x02, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    file.insert(file.end(), moov, moov + sizeof moov);
    file.resize(file.size() + 28, 0x11);
    LogCapture log(LOG_DATA);
    scanFile();
    EXPECT_TRUE(log.contains(" atom_ofs=$")) << "the terminal boxes were not seen";
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
    // The audio after the last picture ends with the mdat, not in the movie atom.
    EXPECT_EQ(found(SAMPLE_KIND_AUDIO), audio);
}

// Sound in which a length field and a suffix SEI header seem to stand, the claimed unit
// running over the next picture: its message runs past that length, so it is no SEI, and
// the picture inside it comes back.
TEST_F(HevcScanTest, SoundThatPassesForAnSeiHeaderSwallowsNoPicture) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    ASSERT_LT(lengthPrefixed(groups[1]).size(), 10000u);
    scanWithUnitInSound(groups, [this](uint64_t at, uint32_t claimed) {
        // The length field, the header, a message of type 100 whose size's 0xFF run is longer
        // than the claimed unit.
        const Unit sei = {0x50, 0x01, 100};
        const uint64_t planted = plantUnit(at, claimed, sei, sei.size());
        std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(planted), 80, 0xFF);
    });
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
}

// A later slice segment of a picture, alone in the sound with a length that claims the next
// picture: it continues no picture before it (a suffix SEI closed the last one, and the
// free search found it), so it is refused and the next picture comes back.
TEST_F(HevcScanTest, ALaterSliceSegmentInTheSoundSwallowsNoPicture) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    const auto units = withoutParameterSets(groups[1]);
    ASSERT_GE(units.size(), 2u);
    const Unit& later = units[1];
    ASSERT_LT(nalUnitType(later), 32u);
    ASSERT_EQ(later[2] & 0x80, 0);  // first_slice_segment_in_pic_flag
    scanWithUnitInSound(groups, [&](uint64_t at, uint32_t claimed) {
        plantUnit(at, claimed, later, std::min<size_t>(later.size(), 40));
    });
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
}

// Quiet sound that reads as the length field and first slice of the next picture, every field
// fitting the stream, with a length that claims that picture: the sound's zero bytes are not
// escaped as an encoder escapes a unit's bytes, so it is refused and the picture comes back.
TEST_F(HevcScanTest, QuietSoundThatPassesForTheNextSliceSwallowsNoPicture) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    const auto units = withoutParameterSets(groups[1]);
    ASSERT_FALSE(units.empty());
    const Unit& first = units[0];
    ASSERT_LT(nalUnitType(first), 32u);
    scanWithUnitInSound(groups, [&](uint64_t at, uint32_t claimed) {
        const uint64_t planted = plantUnit(at, claimed, first, std::min<size_t>(first.size(), 40));
        // Silence a little later in the chunk.
        std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(planted + 20), 12, 0);
    });
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO), video);
}

TEST_F(HevcScanTest, WithThePcmOrAacOptionTheirAnalysersTakeTheAudio) {
    const auto groups = useStream("slice_420_slices4_weighted_md5.hevc");
    addMdatHeader();
    addAudio(400);
    addPicture(groups[0]);
    addAudio(400);
    addPicture(groups[1]);
    addAudio(400);
    scan.pcm = true;
    scanFile();
    EXPECT_EQ(found(SAMPLE_KIND_VIDEO).size(), 2u);
    EXPECT_TRUE(found(SAMPLE_KIND_AUDIO).empty());
}

}  // namespace

namespace {

HevcNalRecord sliceRecord(uint32_t type, uint8_t first, uint32_t address, int64_t poc, uint64_t tidPlus1 = 1,
                          uint32_t length = 1000) {
    HevcNalRecord record;
    record.nal_unit_type = type;
    record.nuh_temporal_id_plus1 = tidPlus1;
    record.length = length;
    record.poc = poc;
    record.sliceFields.present = true;
    record.sliceFields.first_slice_segment_in_pic_flag = first;
    record.sliceFields.slice_segment_address = address;
    record.sliceFields.PicSizeInCtbsY = 240;
    record.sliceFields.slice_type = type >= 16 && type <= 23 ? 2 : 1;  // I for random access, else P
    return record;
}

HevcNalRecord ofSliceType(HevcNalRecord record, uint32_t sliceType) {
    record.sliceFields.slice_type = sliceType;
    return record;
}

HevcNalRecord foundByTheFreeSearch(HevcNalRecord record) {
    record.runStart = true;
    return record;
}

// A slice unlike the ten slices before it, a TRAIL_N picture far from the order counts before
// it, a picture outside random access whose count jumps away from them or repeats one of
// them, a random access picture not coded in I slices, or a slice far longer than any picture
// before it, is refused with a text that says how.
TEST_F(HevcProbeTest, SlicesUnlikeTheOnesBeforeThemAreRefused) {
    const struct {
        const char* what;
        size_t earlier;
        HevcNalRecord slice;
        const char* codec;
        const char* refusal;  // nullptr: plausible
    } cases[] = {
        {"nine earlier slices do not judge", 9, sliceRecord(1, 0, 50, 12), "mp4a", nullptr},
        {"the tenth does", 10, sliceRecord(1, 0, 50, 12), "mp4a",
         "Slice has unreasonable values=[ssaddr=50 vs 0 fsginpic=0 vs 1 poc=12]"},
        {"like the others", 10, sliceRecord(1, 1, 0, 12), "mp4a", nullptr},
        {"another TemporalId", 10, sliceRecord(1, 1, 0, 12, 2, 11), "mp4a",
         "Slice has unreasonable TemporalId=[ssaddr=0 vs 0 fsginpic=1 vs 1 TmpId+1=2 vs 1 poc=12]"},
        {"another TemporalId, a tiny slice", 10, sliceRecord(1, 1, 0, 12, 2, 10), "mp4a", nullptr},
        {"another TemporalId, AC-3 sound", 10, sliceRecord(1, 1, 0, 12, 2, 10), "ac-3",
         "Slice has unreasonable TemporalId="},
        {"TRAIL_N far away", 3, sliceRecord(0, 1, 0, 400), "mp4a", "Slice has unreasonable values="},
        {"TRAIL_R far away", 3, sliceRecord(1, 1, 0, 400), "mp4a",
         "Slice order count is far from the pictures before it: poc=400 nearest distance=398"},
        {"TRAIL_R near enough", 3, sliceRecord(1, 1, 0, 66), "mp4a", nullptr},
        {"TRAIL_R just too far", 3, sliceRecord(1, 1, 0, 67), "mp4a", "Slice order count is far"},
        {"a later segment of a picture is not judged by its count", 3, sliceRecord(1, 0, 8, 400), "mp4a", nullptr},
        {"a later segment found by the free search", 3, foundByTheFreeSearch(sliceRecord(1, 0, 8, 2)), "mp4a",
         "Slice segment continues no picture before it: ssaddr=8"},
        {"a later segment of another type", 3, sliceRecord(0, 0, 8, 2), "mp4a", "Slice segment continues no picture"},
        {"a later segment at the address of the one before", 3, sliceRecord(1, 0, 0, 2), "mp4a",
         "Slice segment continues no picture"},
        {"a later segment outside the picture", 3, sliceRecord(1, 0, 240, 2), "mp4a",
         "Slice segment continues no picture"},
        {"CRA far away", 3, sliceRecord(21, 1, 0, 400), "mp4a", nullptr},
        {"an IDR of B slices", 3, ofSliceType(sliceRecord(19, 1, 0, 0), 0), "mp4a",
         "Random access slice is not an I slice: slice_type=0"},
        {"a CRA of P slices", 3, ofSliceType(sliceRecord(21, 1, 0, 400), 1), "mp4a",
         "Random access slice is not an I slice: slice_type=1"},
        {"TRAIL_N near the counts before it", 3, sliceRecord(0, 1, 0, 3), "mp4a", nullptr},
        {"TRAIL_N at an earlier picture's count", 3, sliceRecord(0, 1, 0, 0), "mp4a",
         "Slice order count repeats a picture's before it: poc=0"},
        {"TRAIL_R at the last picture's count", 3, sliceRecord(1, 1, 0, 2), "mp4a",
         "Slice order count repeats a picture's before it: poc=2"},
        {"twice the largest earlier slice", 3, sliceRecord(1, 1, 0, 3, 1, 2000), "mp4a", nullptr},
        {"longer than that", 3, sliceRecord(1, 1, 0, 3, 1, 2001), "mp4a",
         "Slice is longer than the pictures before it: len=2001 largest=1000"},
    };
    ReferenceProfile reference("/nonexistent/tarnwick/reference.mp4", false);
    reference.videoSampleSizeMax = 1000;
    clip->reference = &reference;
    for (const auto& c : cases) {
        analyser->nals.clear();
        for (size_t i = 0; i < c.earlier; ++i) analyser->nals.push_back(sliceRecord(1, 1, 0, static_cast<int64_t>(i)));
        analyser->current = c.slice;
        clip->audio.codec = c.codec;
        analyser->parser.m_errorText.clear();
        EXPECT_EQ(analyser->isPlausibleSlice(), c.refusal == nullptr) << c.what;
        if (c.refusal) {
            EXPECT_EQ(analyser->parser.m_errorText.rfind(c.refusal, 0), 0u) << c.what << ": " << analyser->parser.m_errorText;
        }
    }
    clip->reference = nullptr;
}

// A trailing picture shows after the random access picture before it: one whose order count
// lies at or before that picture's is refused; a leading picture's may.
TEST_F(HevcProbeTest, ATrailingPictureBeforeItsRandomAccessPictureIsRefused) {
    const struct {
        const char* what;
        HevcNalRecord slice;
        bool plausible;
    } cases[] = {
        {"TRAIL_R after the CRA", sliceRecord(1, 1, 0, 21), true},
        {"TRAIL_R at the CRA's count", sliceRecord(1, 1, 0, 20), false},
        {"TRAIL_N before the CRA", sliceRecord(0, 1, 0, 18), false},
        {"RASL_N before the CRA", sliceRecord(8, 1, 0, 18), true},
    };
    for (const auto& c : cases) {
        analyser->nals.clear();
        analyser->nals.push_back(sliceRecord(1, 1, 0, 16));
        analyser->nals.push_back(sliceRecord(21, 1, 0, 20));
        analyser->lastIrapIndex = 1;
        analyser->current = c.slice;
        analyser->parser.m_errorText.clear();
        EXPECT_EQ(analyser->isPlausibleSlice(), c.plausible) << c.what << ": " << analyser->parser.m_errorText;
    }
}

// A slice beyond the size bound is a real picture, only larger than those before it, when
// the next unit's length field and header begin right behind it (a busy encoder's picture
// after a key picture can be five times the reference's largest); bytes that only claim
// such a length end anywhere.
TEST_F(HevcProbeTest, ALongSliceIsTakenWhenTheNextUnitBeginsBehindIt) {
    constexpr uint32_t kHeaderAt = 1000;
    constexpr uint32_t kLength = 2500;  // over twice the reference's largest sample
    const struct {
        const char* what;
        std::vector<uint8_t> behind;  // the bytes right after the slice
        bool plausible;
    } cases[] = {
        {"a slice's length field and header", {0x00, 0x00, 0x10, 0x00, 0x02, 0x01}, true},
        {"sound bytes", {0x55, 0x55, 0x55, 0x55, 0x55, 0x55}, false},
        {"a unit that would run past the file", {0x00, 0x1F, 0xFF, 0xFF, 0x02, 0x01}, false},
    };
    ReferenceProfile reference("/nonexistent/tarnwick/reference.mp4", false);
    reference.videoSampleSizeMax = 1000;
    clip->reference = &reference;
    for (const auto& c : cases) {
        std::vector<uint8_t> file(10000, 0x55);
        std::copy(c.behind.begin(), c.behind.end(), file.begin() + kHeaderAt + kLength);
        ScanBuffer buffer(writeScratchFile(file, "long_slice.bin"), ScanBuffer::kScanWindow);
        analyser->nals.clear();
        for (int64_t i = 0; i < 3; ++i) analyser->nals.push_back(sliceRecord(1, 1, 0, i));
        analyser->current = sliceRecord(1, 1, 0, 3, 1, kLength);
        analyser->current.offset = kHeaderAt;
        analyser->parser.m_errorText.clear();
        EXPECT_EQ(analyser->isPlausibleSlice(&buffer), c.plausible) << c.what << ": " << analyser->parser.m_errorText;
    }
    clip->reference = nullptr;
}

// The order counts start again at an IDR: a TRAIL_N picture right after one that followed
// a long group of pictures is near the IDR's count, not far from the counts before it.
TEST_F(HevcProbeTest, OrderCountsBeforeAnIdrDoNotMakeASliceFar) {
    const struct {
        const char* what;
        uint32_t restart;  // the type of the picture between the earlier slices and the current one
        int64_t poc;       // the current TRAIL_N slice's
        bool plausible;
    } cases[] = {
        {"after an IDR", 19, 1, true},
        {"after an IDR without leading pictures", 20, 3, true},
        {"after a BLA", 16, 2, true},
        {"far from the IDR too", 19, 400, false},
        {"after a CRA, which keeps the counts", 21, 1, false},
    };
    for (const auto& c : cases) {
        analyser->nals.clear();
        for (int64_t i = 0; i < 9; ++i) analyser->nals.push_back(sliceRecord(1, 1, 0, 400 + i));
        analyser->nals.push_back(sliceRecord(c.restart, 1, 0, c.restart == 21 ? 409 : 0));
        analyser->current = sliceRecord(0, 1, 0, c.poc);
        analyser->parser.m_errorText.clear();
        EXPECT_EQ(analyser->isPlausibleSlice(), c.plausible) << c.what << ": " << analyser->parser.m_errorText;
    }
}

}  // namespace
