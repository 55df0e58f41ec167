#include "engine/analysers/aac_frame_syntax.h"

#include <gtest/gtest.h>
#include <neaacdec.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "media_fixture.h"

namespace {

constexpr uint32_t kLeft = 5000;

// FAAD2 itself, opened for this one frame: what a fresh decoder says of the bytes at `data`.
bool freshDecoderTakes(const std::vector<uint8_t>& dsi, uint8_t* data) {
    NeAACDecHandle handle = NeAACDecOpen();
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle);
    config->outputFormat = FAAD_FMT_FLOAT;
    config->downMatrix = 0;
    NeAACDecSetConfiguration(handle, config);
    std::vector<uint8_t> config_bytes = dsi;
    unsigned long rate = 0;
    unsigned char channels = 0;
    bool takes = false;
    if (static_cast<signed char>(NeAACDecInit2(handle, config_bytes.data(), static_cast<unsigned long>(dsi.size()),
                                               &rate, &channels)) >= 0) {
        NeAACDecFrameInfo info{};
        NeAACDecDecode(handle, &info, data, kLeft);
        takes = info.error == 0 && info.bytesconsumed > 0 && info.bytesconsumed <= kLeft;
    }
    NeAACDecClose(handle);
    return takes;
}

struct Tally {
    size_t refused = 0;
    size_t tried = 0;
};

// Every `stride`-th position of `bytes` (followed by kLeft zeros) that the syntax check
// refuses is refused by FAAD2 too.
Tally expectRefusedByFaad(const std::vector<uint8_t>& dsi, std::vector<uint8_t> bytes, size_t stride,
                          const std::string& what) {
    const size_t positions = bytes.size();
    bytes.resize(positions + kLeft, 0);
    const AacPredictorData predictor = aacPredictorData(dsi.data(), static_cast<uint32_t>(dsi.size()));
    Tally tally;
    for (size_t at = 0; at < positions; at += stride) {
        ++tally.tried;
        if (!aacFrameBreaksSyntax(bytes.data() + at, kLeft, predictor)) continue;
        ++tally.refused;
        EXPECT_FALSE(freshDecoderTakes(dsi, bytes.data() + at)) << what << " at " << at;
    }
    return tally;
}

// Never a frame that FAAD2 takes: over whole recordings (a stereo and a single channel's AAC
// among H.264 pictures), and over random bytes that open with each element the check
// reads (single channel, channel pair with and without a common window, low frequency),
// long term prediction data read as AAC LC carries it.
TEST(AacFrameSyntaxTest, RefusesOnlyWhatFaadRefuses) {
    for (const char* name : {"avc_aac", "avc_aac_mono"}) {
        const MediaFixture f = loadMediaFixture(std::string(name) + ".mp4", std::string(name) + ".packets.csv");
        const Tally tally = expectRefusedByFaad(f.dsi, f.file, 5, name);
        EXPECT_GT(tally.refused, tally.tried / 10) << name;
    }
    const MediaFixture stereo = loadMediaFixture("avc_aac.mp4", "avc_aac.packets.csv");
    std::mt19937 random(20261217);
    std::vector<uint8_t> noise(60000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    for (const uint8_t first : {0x00, 0x01, 0x20, 0x21, 0x60, 0x61}) {
        std::vector<uint8_t> opened = noise;
        for (size_t at = 0; at < opened.size(); at += 3) opened[at] = first;
        const Tally tally = expectRefusedByFaad(stereo.dsi, opened, 3, "element byte " + std::to_string(first));
        EXPECT_GT(tally.refused, tally.tried / 2) << static_cast<int>(first);
    }
}

// The recordings' own frames pass, and so does what the check cannot judge: too few bytes,
// or an element it does not read (a fill element, the end of the block).
TEST(AacFrameSyntaxTest, RealFramesAndWhatItCannotJudgePass) {
    for (const char* name : {"avc_aac", "avc_aac_mono", "aac_tone"}) {
        const MediaFixture f = loadMediaFixture(std::string(name) + ".mp4", std::string(name) + ".packets.csv");
        size_t frames = 0;
        for (const ProbedPacket& p : f.packets) {
            if (p.video) continue;
            ++frames;
            EXPECT_FALSE(aacFrameBreaksSyntax(f.file.data() + p.pos, static_cast<uint32_t>(p.size))) << name << " " << p.pos;
        }
        EXPECT_GT(frames, 10u) << name;
    }
    const uint8_t reservedBitSet[] = {0x00, 0x01, 0xFF, 0xFF};
    EXPECT_TRUE(aacFrameBreaksSyntax(reservedBitSet, 4));
    EXPECT_FALSE(aacFrameBreaksSyntax(reservedBitSet, 3));
    const uint8_t fill[] = {0xC0, 0xFF, 0xFF, 0xFF}, end[] = {0xE0, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(aacFrameBreaksSyntax(fill, 4));
    EXPECT_FALSE(aacFrameBreaksSyntax(end, 4));
}

// Bits, most significant first, as bytes padded with ones (never a frame's end).
std::vector<uint8_t> bitsOf(const std::string& bits) {
    std::vector<uint8_t> bytes((bits.size() + 7) / 8 + 8, 0xFF);
    for (size_t i = 0; i < bits.size(); ++i) {
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (i % 8));
        bytes[i / 8] = static_cast<uint8_t>(bits[i] == '1' ? bytes[i / 8] | mask : bytes[i / 8] & ~mask);
    }
    return bytes;
}

// A single channel of one long-window band with predictor data: its sections follow the long
// term prediction data (with or without its lag, coefficient and band flag) for AAC LC, and
// are the decoder's to find for AAC Main, whose prediction data the check does not read.
TEST(AacFrameSyntaxTest, SectionsBehindLongTermPredictionAreRead) {
    const std::string head =
        "000"
        "0000"
        "10000000"
        "0"
        "00"
        "0"
        "000001"
        "1";
    const std::string reservedBook =
        "1100"
        "00001";
    const std::string fineBook =
        "0001"
        "00001";
    const uint8_t lc[] = {0x12, 0x08}, main[] = {0x0A, 0x08}, tooShort[] = {0x12};
    const AacPredictorData ltp = aacPredictorData(lc, 2);
    EXPECT_EQ(ltp, AacPredictorData::LongTermPrediction);
    EXPECT_EQ(aacPredictorData(main, 2), AacPredictorData::LeftToDecoder);
    EXPECT_EQ(aacPredictorData(tooShort, 0), AacPredictorData::LeftToDecoder);
    EXPECT_EQ(aacPredictorData(nullptr, 2), AacPredictorData::LeftToDecoder);
    struct Case {
        std::string ltpData;
        std::string sections;
        AacPredictorData predictor;
        bool broken;
    };
    const Case cases[] = {
        {"0", reservedBook, ltp, true},
        {"1"
         "00000000001"
         "011"
         "1",
         reservedBook, ltp, true},
        {"0", fineBook, ltp, false},
        {"1"
         "00000000001"
         "011"
         "1",
         fineBook, ltp, false},
        {"0", reservedBook, AacPredictorData::LeftToDecoder, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame = bitsOf(head + c.ltpData + c.sections);
        EXPECT_EQ(aacFrameBreaksSyntax(frame.data(), static_cast<uint32_t>(frame.size()), c.predictor), c.broken)
            << c.ltpData << " " << c.sections;
    }
}

}  // namespace
