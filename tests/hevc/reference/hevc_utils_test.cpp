#include "container/read_only_file.h"
#include "hevc/reference/hevc_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "hevc/reference/load_hvcc.h"
#include "tests/engine/log/log_capture.h"
#include "tests/engine/model/temp_file.h"
#include "tests/hevc/access_units.h"

using namespace tarnwick_test;

namespace {

const std::string kStreams = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/hevc/";

std::vector<Unit> streamUnits(const std::string& name) {
    return splitAnnexB(readFileBytes(kStreams + name));
}

// The stream's access units as samples of one file, each with its offset and size.
struct SampleFile {
    explicit SampleFile(const std::vector<std::vector<Unit>>& groups) : file(bytesOf(groups)) {}
    std::vector<uint8_t> bytesOf(const std::vector<std::vector<Unit>>& groups) {
        std::vector<uint8_t> bytes;
        for (const auto& group : groups) {
            const auto sample = lengthPrefixed(group);
            samples.push_back({bytes.size(), static_cast<uint32_t>(sample.size())});
            bytes.insert(bytes.end(), sample.begin(), sample.end());
        }
        return bytes;
    }
    // Every sample through seq_analyze, in file order.
    void analyse(HevcUtils& utils, const HevcConfig& hvcC) const {
        const ReadOnlyFile stream(file.path);
        ASSERT_TRUE(stream.isOpen());
        for (const auto& [offset, size] : samples) utils.seq_analyze(stream, offset, size, nullptr, hvcC);
    }
    std::vector<std::pair<uint64_t, uint32_t>> samples;
    TempFile file;
};

std::vector<std::string> withText(const LogCapture& log, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : log.lines)
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

TEST(LoadHvccTest, EveryParameterSetOfTheBlockIsParsedAndLogged) {
    auto hvcC = std::make_unique<HevcConfig>();
    putParameterSets(*hvcC, streamUnits("x265_camera_640x360.hevc"));
    LogCapture log(LOG_DATA);
    HEVC::NalUnitParser parser;
    loadHvcc(parser, *hvcC);
    EXPECT_EQ(log.startingWith("[DATA] Ref NAL  nal_type="),
              (std::vector<std::string>{"[DATA] Ref NAL  nal_type=NAL_VPS", "[DATA] Ref NAL  nal_type=NAL_SPS",
                                        "[DATA] Ref NAL  nal_type=NAL_PPS"}));
    EXPECT_EQ(parser.m_vpsMap.size(), 1u);
    ASSERT_EQ(parser.m_spsMap.size(), 1u);
    EXPECT_EQ(parser.m_spsMap.begin()->second->pic_width_in_luma_samples, 640u);
    EXPECT_EQ(parser.m_ppsMap.size(), 1u);
    EXPECT_TRUE(parser.m_errorText.empty());
}

// A truncated or odd block must not end the run: the unit that does not parse adds its
// text, the next one is read all the same, and counts beyond the slots are not followed.
TEST(LoadHvccTest, AUnitThatDoesNotParseEndsOnlyItself) {
    auto hvcC = std::make_unique<HevcConfig>();
    putParameterSets(*hvcC, streamUnits("x265_camera_640x360.hevc"));
    hvcC->nalLen[1][0] = 6;  // the SPS cut after its first bytes
    HEVC::NalUnitParser parser;
    EXPECT_NO_THROW(loadHvcc(parser, *hvcC));
    EXPECT_EQ(parser.m_errorText, "BitstreamReader: not enought data");
    EXPECT_TRUE(parser.m_spsMap.empty());
    EXPECT_EQ(parser.m_ppsMap.size(), 1u);

    hvcC->numArrays = 200;
    for (auto& count : hvcC->numNalus) count = 500;
    for (auto& lengths : hvcC->nalLen)
        for (auto& length : lengths) length = 60000;
    HEVC::NalUnitParser odd;
    EXPECT_NO_THROW(loadHvcc(odd, *hvcC));
}

// The reference recording's samples: every unit is logged with its order count, and none
// fails to parse.
TEST(HevcUtilsTest, LogsEveryUnitOfEachSampleWithItsOrderCount) {
    const auto units = streamUnits("x265_camera_640x360.hevc");
    auto hvcC = std::make_unique<HevcConfig>();
    putParameterSets(*hvcC, units);
    std::vector<std::vector<Unit>> pictures;
    for (auto& group : accessUnits(units)) {
        std::vector<Unit> slices;
        for (auto& unit : group)
            if (isSliceUnit(unit)) slices.push_back(unit);
        if (!slices.empty()) pictures.push_back(slices);
    }
    ASSERT_GT(pictures.size(), 30u);
    SampleFile samples(pictures);
    LogCapture log(LOG_DEBUG);
    HevcUtils utils;
    samples.analyse(utils, *hvcC);

    EXPECT_EQ(log.startingWith("[DEBUG] HevcUtils : initializing ").size(), 1u);
    ASSERT_TRUE(utils.best_sps);
    const auto lines = log.startingWith("[DEBUG] NAL : ");
    ASSERT_EQ(lines.size(), pictures.size());
    EXPECT_TRUE(withText(log, "parse failed").empty()) << withText(log, "parse failed").front();
    // The first sample: the IDR at the file's start, with the unit's header after its length field.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" len=")), "[DEBUG] NAL : NAL_IDR_N_LP ofs=$4");
    EXPECT_NE(lines[0].find(" poc=0"), std::string::npos);
    // Order counts of one picture each: every value 0..n-1 comes once.
    std::vector<int> seen(pictures.size(), 0);
    for (const auto& line : lines) {
        const long poc = std::stol(line.substr(line.find(" poc=") + 5));
        ASSERT_GE(poc, 0);
        ASSERT_LT(poc, static_cast<long>(pictures.size()));
        ++seen[static_cast<size_t>(poc)];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(pictures.size()));
}

// Parameter sets inside samples replace the block's ones: they are read in full, so the
// slices after them still parse.
TEST(HevcUtilsTest, InBandParameterSetsKeepTheSlicesParsing) {
    const auto units = streamUnits("x265_420_8bit_bframes_hrd.hevc");
    auto hvcC = std::make_unique<HevcConfig>();
    putParameterSets(*hvcC, units);
    const auto groups = accessUnits(units);
    SampleFile samples(groups);
    LogCapture log(LOG_DEBUG);
    HevcUtils utils;
    samples.analyse(utils, *hvcC);
    EXPECT_EQ(log.startingWith("[DEBUG] NAL : ").size(), units.size());
    EXPECT_GE(withText(log, "NAL_VPS").size(), 2u);  // repeated before every key frame
    EXPECT_TRUE(withText(log, "parse failed").empty()) << withText(log, "parse failed").front();
}

TEST(HevcUtilsTest, OnlyTheFirstEightMebibytesOfASampleAreRead) {
    // A filler unit that ends beyond 8 MiB ends the walk; nothing after it is read.
    std::vector<uint8_t> bytes(10u << 20, 0);
    const uint32_t filler = (8u << 20) + 100;
    const uint8_t head[] = {uint8_t(filler >> 24), uint8_t(filler >> 16), uint8_t(filler >> 8), uint8_t(filler),
                            38 << 1, 1};
    std::memcpy(bytes.data(), head, sizeof head);
    TempFile file(bytes);
    const ReadOnlyFile stream(file.path);
    ASSERT_TRUE(stream.isOpen());
    auto hvcC = std::make_unique<HevcConfig>();
    LogCapture log(LOG_TRACE);
    HevcUtils utils;
    utils.seq_analyze(stream, 0, static_cast<uint32_t>(bytes.size()), nullptr, *hvcC);
    EXPECT_TRUE(log.startingWith("[DEBUG] NAL : ").empty());
    EXPECT_EQ(log.startingWith("[TRACE] HEVC : seq_analyze start ").size(), 1u);
}

// A size from a broken index that reaches past the file's end: the unit the file holds is
// walked, and the bytes that are not there are no units.
TEST(HevcUtilsTest, ASampleIsReadOnlyAsFarAsTheFileHolds) {
    const auto units = streamUnits("x265_camera_640x360.hevc");
    SampleFile samples({{units[3]}});
    const ReadOnlyFile stream(samples.file.path);
    ASSERT_TRUE(stream.isOpen());
    auto hvcC = std::make_unique<HevcConfig>();
    putParameterSets(*hvcC, units);
    LogCapture log(LOG_DEBUG);
    HevcUtils utils;
    utils.seq_analyze(stream, 0, samples.samples[0].second + 4096, nullptr, *hvcC);
    EXPECT_EQ(log.startingWith("[DEBUG] NAL : ").size(), 1u);
}

TEST(HevcUtilsTest, WithoutAnSpsEveryUnitSaysSo) {
    const auto units = streamUnits("x265_camera_640x360.hevc");
    std::vector<std::vector<Unit>> first = {{units[3]}, {units[4]}};
    SampleFile samples(first);
    auto hvcC = std::make_unique<HevcConfig>();
    LogCapture log(LOG_TRACE);
    HevcUtils utils;
    samples.analyse(utils, *hvcC);
    EXPECT_EQ(log.startingWith("[TRACE] HevcUtils - Error: best_sps is null ").size(), 2u);
    EXPECT_FALSE(utils.best_sps);
}

}  // namespace
