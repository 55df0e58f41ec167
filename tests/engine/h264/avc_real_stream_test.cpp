// The decoder on streams from a real encoder: every sample of the MP4 fixtures is one
// picture, so a new picture must be reported exactly at each sample's first unit, and the
// order count must match the presentation order that the file's time stamps give.

#include <gtest/gtest.h>

#include "engine/h264/avc_nal_decoder.h"
#include "engine/h264/slice_header_syntax.h"
#include "h264_fixture.h"

namespace {

constexpr int64_t kFrameTicks = 512;  // 25 fps in the MP4 muxer's 12800 Hz timescale

struct StreamCase {
    const char* name;
    uint32_t pocType;
    uint32_t maxSlicesPerPicture;
};

class RealStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RealStreamTest, PictureBoundariesAndOrderCounts) {
    const StreamCase param = GetParam();
    const H264Fixture fixture = loadH264Fixture(param.name);
    ASSERT_GT(fixture.packets.size(), 30u);
    AvcNalDecoder decoder;
    decoder.reset();
    ASSERT_EQ(decoder.decode(fixture.sps.data(), static_cast<uint32_t>(fixture.sps.size())), 1);
    ASSERT_EQ(decoder.decode(fixture.pps.data(), static_cast<uint32_t>(fixture.pps.size())), 1);
    EXPECT_EQ(decoder.pic_order_cnt_type, param.pocType);
    EXPECT_EQ(decoder.width, 160u);
    EXPECT_EQ(decoder.height, 96u);

    int64_t idrPts = 0;
    uint32_t idrCount = 0;
    for (size_t k = 0; k < fixture.packets.size(); ++k) {
        const ProbedPacket& packet = fixture.packets[k];
        if (packet.key) {
            idrPts = packet.pts;
            ++idrCount;
        }
        const auto units = fixture.nalUnits(packet);
        ASSERT_FALSE(units.empty());
        uint32_t slices = 0;
        for (size_t u = 0; u < units.size(); ++u) {
            const uint8_t type = units[u][0] & 31;
            const int32_t result = decoder.decode(units[u].data(), static_cast<uint32_t>(units[u].size()));
            if (type >= 1 && type <= 5) ++slices;
            if (u == 0 && k > 0) {
                EXPECT_EQ(result, 1) << "sample " << k << " unit 0 type " << int(type);
            } else if (type == 7 || type == 8) {
                EXPECT_EQ(result, 1) << "sample " << k << " unit " << u;
            } else {
                EXPECT_EQ(result, 0) << "sample " << k << " unit " << u << " type " << int(type);
            }
        }
        EXPECT_GE(slices, 1u);
        EXPECT_LE(slices, param.maxSlicesPerPicture);
        EXPECT_EQ(decoder.PicOrderCnt, 2 * (packet.pts - idrPts) / kFrameTicks) << "sample " << k;
    }
    EXPECT_GE(idrCount, 3u);  // several IDR resets of the order count
}

// Every slice an encoder wrote keeps to the rest of the header's syntax (its weights, marking,
// quantiser, deblocking and CABAC alignment), which the check reads under the stream's PPS.
TEST_P(RealStreamTest, EverySliceKeepsToTheHeaderSyntax) {
    const H264Fixture fixture = loadH264Fixture(GetParam().name);
    AvcNalDecoder decoder;
    decoder.decode(fixture.sps.data(), static_cast<uint32_t>(fixture.sps.size()));
    decoder.decode(fixture.pps.data(), static_cast<uint32_t>(fixture.pps.size()));
    ASSERT_TRUE(decoder.ppsKnown);
    size_t slices = 0;
    for (size_t k = 0; k < fixture.packets.size(); ++k) {
        for (const auto& unit : fixture.nalUnits(fixture.packets[k])) {
            const uint8_t type = unit[0] & 31;
            if (type != 1 && type != 5) continue;
            ++slices;
            EXPECT_FALSE(sliceHeaderBreaksSyntax(decoder, unit.data(), static_cast<uint32_t>(unit.size()),
                                                 static_cast<uint32_t>(unit.size())))
                << "sample " << k;
        }
    }
    EXPECT_GT(slices, 30u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealStreamTest,
                         ::testing::Values(StreamCase{"no_bframes", 2, 1}, StreamCase{"bframes", 0, 1},
                                           StreamCase{"slices", 0, 4}, StreamCase{"repeat_headers", 0, 1},
                                           StreamCase{"interlaced", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealStreamTest, SlicesFixtureReallyHasSeveralSlicesPerPicture) {
    const H264Fixture fixture = loadH264Fixture("slices");
    size_t most = 0;
    for (const auto& packet : fixture.packets) most = std::max(most, fixture.nalUnits(packet).size());
    EXPECT_GE(most, 4u);
}

TEST(RealStreamTest, InterlacedFixtureCodesFieldMacroblocks) {
    const H264Fixture fixture = loadH264Fixture("interlaced");
    AvcNalDecoder decoder;
    decoder.decode(fixture.sps.data(), static_cast<uint32_t>(fixture.sps.size()));
    EXPECT_EQ(decoder.frame_mbs_only_flag, 0);
}

TEST(RealStreamTest, RepeatedHeadersAreInBand) {
    const H264Fixture fixture = loadH264Fixture("repeat_headers");
    uint32_t spsInBand = 0;
    for (const auto& packet : fixture.packets)
        for (const auto& unit : fixture.nalUnits(packet)) spsInBand += (unit[0] & 31) == 7;
    EXPECT_GE(spsInBand, 3u);
}

}  // namespace
