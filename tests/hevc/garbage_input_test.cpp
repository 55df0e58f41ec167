// Garbage never crashes the parser and never makes it allocate beyond what
// the unit could describe: random bytes, every truncation of real units, and
// single bit flips in real parameter sets. Every refusal is one of the bit
// reader's two errors. Run under the sanitizers; bounded and fast.

#include <gtest/gtest.h>

#include "tests/hevc/field_oracle.h"
#include "tests/hevc/garbage_parse.h"
#include "tests/support/garbage.h"
#include "unit_builders.h"

using namespace tarnwick_test;

namespace {

std::vector<std::vector<uint8_t>> realUnits()
{
    return splitAnnexB(readFileBytes(hevcDataPath("x265_420_8bit_bframes_hrd.hevc")));
}

} // namespace

TEST(GarbageInput, RandomBytesForEveryUnitKind)
{
    const HEVC::NalUnitParser base = parserKnowing(realUnits());
    GarbageOutcome outcome;
    garbage::Source random(20240517);
    const uint32_t types[] = {0, 1, 19, 21, 32, 33, 34, 35, 39, 40};
    for (int round = 0; round < 4000; ++round) {
        HEVC::NalUnitParser parser = base;
        const uint32_t type = types[random.below(std::size(types))];
        parseGarbage(parser, random.sparseBytes(random.below(160)), type, round % 2 == 0, outcome);
    }
    EXPECT_GT(outcome.refused, 0u);
    EXPECT_GT(outcome.parsed, 0u);
}

TEST(GarbageInput, EveryTruncationOfRealUnits)
{
    const auto nals = realUnits();
    const HEVC::NalUnitParser parser = parserKnowing(nals);
    GarbageOutcome outcome;
    for (const auto& nal : nals) {
        garbage::forEachCut(nal, 0, 300, 1, [&](const garbage::Bytes& cut) {
            HEVC::NalUnitParser scratch = parser; // truncated parameter sets must not replace good ones
            parseGarbage(scratch, cut, nalUnitType(nal), false, outcome);
        });
    }
    EXPECT_GT(outcome.refused, 0u);
}

TEST(GarbageInput, SingleBitFlipsInRealParameterSets)
{
    const auto nals = realUnits();
    const HEVC::NalUnitParser base = parserKnowing(nals);
    GarbageOutcome outcome;
    for (const auto& nal : nals) {
        const uint32_t type = nalUnitType(nal);
        if (type < 32 || type > 34)
            continue;
        garbage::forEachBitFlip(nal, 16, SIZE_MAX, [&](const garbage::Bytes& flipped) {
            HEVC::NalUnitParser parser = base;
            parseGarbage(parser, flipped, type, false, outcome);
            // Slices read against the damaged set must stay safe too.
            for (const auto& slice : nals)
                if (nalUnitType(slice) <= 21 && nalUnitType(slice) != 20)
                    parseGarbage(parser, slice, nalUnitType(slice), true, outcome);
        });
    }
    EXPECT_GT(outcome.parsed, 0u);
}

TEST(GarbageInput, HugeCountsInHandBuiltUnitsAreRefusedByTheReader)
{
    HEVC::NalUnitParser parser;
    GarbageOutcome outcome;
    // VPS with 2^32 - 2 layer sets, PPS with 2^32 - 2 tile columns, SPS with
    // 2^32 - 2 long-term pictures: each refused before any list is sized.
    {
        BitWriter w;
        w.u(4, 0).u(2, 3).u(6, 0).u(3, 0).flag(true).u(16, 0xFFFF);
        writePtl(w, 0);
        w.flag(true).ue(1).ue(0).ue(0).u(6, 63).ue(0xFFFFFFFE).u(32, 0xFFFFFFFF);
        parseGarbage(parser, w.nal(32), 32, false, outcome);
    }
    {
        PpsFields unit;
        unit.tiles = true;
        unit.tileColumnsMinus1 = 0xFFFFFFFE;
        unit.uniformSpacing = false;
        parseGarbage(parser, buildPps(unit), 34, false, outcome);
    }
    {
        BitWriter w; // a plain SPS up to a huge long-term count
        w.u(4, 0).u(3, 0).flag(true);
        writePtl(w, 0);
        w.ue(0).ue(1).ue(64).ue(64).flag(false).ue(0).ue(0).ue(4).flag(true).ue(4).ue(2).ue(5);
        w.ue(0).ue(3).ue(0).ue(3).ue(1).ue(1).flag(false).flag(false).flag(true).flag(false);
        w.ue(0).flag(true).ue(0xFFFFFFFE).u(8, 1);
        parseGarbage(parser, w.nal(33), 33, false, outcome);
    }
    EXPECT_EQ(outcome.refused, 3u);
    EXPECT_TRUE(parser.m_vpsMap.empty());
    EXPECT_TRUE(parser.m_ppsMap.empty());
    EXPECT_TRUE(parser.m_spsMap.empty());
}
