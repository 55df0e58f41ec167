// Garbage never crashes the parser and never makes it allocate beyond what
// the unit could describe: random bytes, every truncation of real units, and
// single bit flips in real parameter sets. Every refusal is one of the bit
// reader's two errors. Run under the sanitizers; bounded and fast.

#include <gtest/gtest.h>

#include <random>

#include "field_dump.h"
#include "tests/hevc/field_oracle.h"
#include "unit_builders.h"

using namespace tarnwick_test;

namespace {

struct Outcome {
    size_t parsed = 0, refused = 0;
};

// Parses one unit; a refusal must carry one of the reader's texts, and what a
// unit holds grows at most linearly with its size.
void parseChecked(HEVC::NalUnitParser& parser, const std::vector<uint8_t>& nal, uint32_t type,
                  bool shallow, Outcome& outcome)
{
    try {
        auto unit = parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), type, shallow);
        ASSERT_TRUE(unit);
        const size_t fields = dumpFields(*unit).size();
        EXPECT_LE(fields, 200 + 64 * 8 * nal.size()) << "type " << type << " size " << nal.size();
        ++outcome.parsed;
    } catch (const std::exception& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text == "BitstreamReader: not enought data"
                    || text.rfind("BitstreamReader num=", 0) == 0)
            << text;
        ++outcome.refused;
    }
    // Keep the accumulated text from growing across thousands of units.
    if (parser.m_errorText.size() > 4096)
        parser.m_errorText.clear();
}

HEVC::NalUnitParser parserWithRealParameterSets(std::vector<std::vector<uint8_t>>& nals)
{
    HEVC::NalUnitParser parser;
    nals = splitAnnexB(readFileBytes(hevcDataPath("x265_420_8bit_bframes_hrd.hevc")));
    for (const auto& nal : nals)
        if (nalUnitType(nal) >= 32 && nalUnitType(nal) <= 34)
            parser.parse(nal.data(), static_cast<uint32_t>(nal.size()), nalUnitType(nal), false);
    return parser;
}

} // namespace

TEST(GarbageInput, RandomBytesForEveryUnitKind)
{
    std::vector<std::vector<uint8_t>> nals;
    const HEVC::NalUnitParser base = parserWithRealParameterSets(nals);
    Outcome outcome;
    std::mt19937 random(20240517);
    for (int round = 0; round < 4000; ++round) {
        HEVC::NalUnitParser parser = base;
        const uint32_t types[] = {0, 1, 19, 21, 32, 33, 34, 35, 39, 40};
        const uint32_t type = types[random() % std::size(types)];
        std::vector<uint8_t> nal(random() % 160);
        for (auto& byte : nal)
            // Mostly sparse bytes, so long Exp-Golomb prefixes and big counts occur.
            byte = static_cast<uint8_t>(random() % 3 == 0 ? random() : random() % 4);
        parseChecked(parser, nal, type, round % 2 == 0, outcome);
    }
    EXPECT_GT(outcome.refused, 0u);
    EXPECT_GT(outcome.parsed, 0u);
}

TEST(GarbageInput, EveryTruncationOfRealUnits)
{
    std::vector<std::vector<uint8_t>> nals;
    HEVC::NalUnitParser parser = parserWithRealParameterSets(nals);
    Outcome outcome;
    for (const auto& nal : nals) {
        const uint32_t type = nalUnitType(nal);
        const size_t longest = std::min<size_t>(nal.size(), 300);
        for (size_t length = 0; length < longest; ++length) {
            HEVC::NalUnitParser scratch = parser; // truncated parameter sets must not replace good ones
            parseChecked(scratch, std::vector<uint8_t>(nal.begin(), nal.begin() + length), type,
                         false, outcome);
        }
    }
    EXPECT_GT(outcome.refused, 0u);
}

TEST(GarbageInput, SingleBitFlipsInRealParameterSets)
{
    std::vector<std::vector<uint8_t>> nals;
    HEVC::NalUnitParser base = parserWithRealParameterSets(nals);
    Outcome outcome;
    for (const auto& nal : nals) {
        const uint32_t type = nalUnitType(nal);
        if (type < 32 || type > 34)
            continue;
        for (size_t bit = 16; bit < nal.size() * 8; ++bit) {
            auto flipped = nal;
            flipped[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            HEVC::NalUnitParser parser = base;
            parseChecked(parser, flipped, type, false, outcome);
            // Slices read against the damaged set must stay safe too.
            for (const auto& slice : nals)
                if (nalUnitType(slice) <= 21 && nalUnitType(slice) != 20)
                    parseChecked(parser, slice, nalUnitType(slice), true, outcome);
        }
    }
    EXPECT_GT(outcome.parsed, 0u);
}

TEST(GarbageInput, HugeCountsInHandBuiltUnitsAreRefusedByTheReader)
{
    HEVC::NalUnitParser parser;
    Outcome outcome;
    // VPS with 2^32 - 2 layer sets, PPS with 2^32 - 2 tile columns, SPS with
    // 2^32 - 2 long-term pictures: each refused before any list is sized.
    {
        BitWriter w;
        w.u(4, 0).u(2, 3).u(6, 0).u(3, 0).flag(true).u(16, 0xFFFF);
        writePtl(w, 0);
        w.flag(true).ue(1).ue(0).ue(0).u(6, 63).ue(0xFFFFFFFE).u(32, 0xFFFFFFFF);
        parseChecked(parser, w.nal(32), 32, false, outcome);
    }
    {
        PpsFields unit;
        unit.tiles = true;
        unit.tileColumnsMinus1 = 0xFFFFFFFE;
        unit.uniformSpacing = false;
        parseChecked(parser, buildPps(unit), 34, false, outcome);
    }
    {
        BitWriter w; // a plain SPS up to a huge long-term count
        w.u(4, 0).u(3, 0).flag(true);
        writePtl(w, 0);
        w.ue(0).ue(1).ue(64).ue(64).flag(false).ue(0).ue(0).ue(4).flag(true).ue(4).ue(2).ue(5);
        w.ue(0).ue(3).ue(0).ue(3).ue(1).ue(1).flag(false).flag(false).flag(true).flag(false);
        w.ue(0).flag(true).ue(0xFFFFFFFE).u(8, 1);
        parseChecked(parser, w.nal(33), 33, false, outcome);
    }
    EXPECT_EQ(outcome.refused, 3u);
    EXPECT_TRUE(parser.m_vpsMap.empty());
    EXPECT_TRUE(parser.m_ppsMap.empty());
    EXPECT_TRUE(parser.m_spsMap.empty());
}
