// One unit of garbage through the parser, checked for what must hold whatever
// its bytes: the parser gives a unit (failed or not) or refuses it with one of
// the bit reader's two errors, and what a unit holds grows at most linearly
// with its size, so garbage cannot make it allocate beyond what it describes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "hevc/nal_unit_parser.h"
#include "tests/hevc/annexb.h"
#include "tests/hevc/field_dump.h"

namespace tarnwick_test {

struct GarbageOutcome {
    size_t parsed = 0;  // a unit the parser took
    size_t failed = 0;  // a unit marked failed by the parser's own checks
    size_t refused = 0; // a bit reader error
};

inline void parseGarbage(HEVC::NalUnitParser& parser, const uint8_t* data, uint32_t size, uint32_t type,
                         bool shallow, GarbageOutcome& outcome)
{
    try {
        auto unit = parser.parse(data, size, type, shallow);
        ASSERT_TRUE(unit) << "type " << type << " size " << size;
        EXPECT_LE(dumpFields(*unit).size(), 200 + 64 * 8 * size_t{size}) << "type " << type << " size " << size;
        ++(unit->failed ? outcome.failed : outcome.parsed);
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("BitstreamReader num=", 0), 0u) << e.what();
        ++outcome.refused;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "BitstreamReader: not enought data");
        ++outcome.refused;
    }
    // The error text only grows until its owner empties it, as the analyser does.
    if (parser.m_errorText.size() > 4096)
        parser.m_errorText.clear();
}

inline void parseGarbage(HEVC::NalUnitParser& parser, const std::vector<uint8_t>& nal, uint32_t type, bool shallow,
                         GarbageOutcome& outcome)
{
    parseGarbage(parser, nal.data(), static_cast<uint32_t>(nal.size()), type, shallow, outcome);
}

// A parser that knows the parameter sets of the units, read in full.
inline HEVC::NalUnitParser parserKnowing(const std::vector<std::vector<uint8_t>>& units)
{
    HEVC::NalUnitParser parser;
    for (const auto& unit : units) {
        const uint32_t type = nalUnitType(unit);
        if (type >= 32 && type <= 34)
            parser.parse(unit.data(), static_cast<uint32_t>(unit.size()), type, false);
    }
    return parser;
}

} // namespace tarnwick_test
