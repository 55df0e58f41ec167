// Field oracles of real H.265 streams for the slice header and SEI tests: the
// .fields file beside each stream (ffmpeg's trace_headers output, one
// "<bit position> <name> <value>" line per syntax element under a
// "@<unit kind>" line per NAL unit).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hevc/bitstream_reader.h"
#include "tests/hevc/annexb.h"

namespace tarnwick_test {

inline std::string hevcDataPath(const std::string& name)
{
    return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/hevc/" + name;
}

struct OracleField {
    uint64_t bitPosition; // in the unit's RBSP, header included
    std::string name;     // with its indices, e.g. "delta_poc_s0_minus1[1]"
    int64_t value;
};

struct OracleUnit {
    std::vector<std::string> sections; // the "@" headings, the unit kind first
    std::vector<OracleField> fields;
};

// One entry per NAL unit: a unit begins at its forbidden_zero_bit.
inline std::vector<OracleUnit> loadOracle(const std::string& path)
{
    std::vector<OracleUnit> units;
    std::ifstream in(path);
    std::string line;
    std::string pendingSection;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '@') {
            pendingSection = line.substr(1);
            if (!units.empty())
                units.back().sections.push_back(pendingSection);
            continue;
        }
        std::istringstream fields(line);
        OracleField field;
        fields >> field.bitPosition >> field.name >> field.value;
        if (field.name == "forbidden_zero_bit") {
            units.emplace_back();
            units.back().sections.push_back(pendingSection);
        }
        if (!units.empty())
            units.back().fields.push_back(field);
    }
    return units;
}

// How many RBSP bits a reader over the same bytes, started at the first of
// them, has consumed when it stands where `reader` stands: the
// emulation-prevention bytes it stepped over are not counted.
inline uint64_t rbspBitsConsumed(const uint8_t* data, uint32_t size, const HEVC::BitstreamReader& reader)
{
    HEVC::BitstreamReader walker(data, size);
    uint64_t bits = 0;
    while (walker.bytePos < reader.bytePos
           || (walker.bytePos == reader.bytePos && walker.bitIndex > reader.bitIndex)) {
        walker.readBit();
        ++bits;
    }
    return bits;
}

} // namespace tarnwick_test
