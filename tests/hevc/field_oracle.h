// Field oracles of real H.265 streams: the .fields file beside each stream
// (ffmpeg's trace_headers output, one "<bit position> <name> <value>" line per
// syntax element under a "@<unit kind>" line per NAL unit; see
// tests/data/hevc/make_streams.sh), read in one place for every test that
// holds the parser against them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hevc/annexb.h"
#include "tests/hevc/rbsp_bits.h"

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

    std::string kind() const { return sections.empty() ? std::string() : sections.front(); }
};

// One entry per NAL unit: a unit begins at its forbidden_zero_bit, and the
// heading just before it names the unit's kind; the other headings (SEI
// payload titles) belong to the unit whose fields they precede or follow.
inline std::vector<OracleUnit> loadOracle(const std::string& path)
{
    std::vector<OracleUnit> units;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> headings;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '@') {
            headings.push_back(line.substr(1));
            continue;
        }
        std::istringstream fields(line);
        OracleField field;
        fields >> field.bitPosition >> field.name >> field.value;
        const bool unitStarts = field.name == "forbidden_zero_bit";
        if (unitStarts && !headings.empty()) {
            if (!units.empty())
                units.back().sections.insert(units.back().sections.end(), headings.begin(), headings.end() - 1);
            headings.erase(headings.begin(), headings.end() - 1);
        }
        if (unitStarts)
            units.emplace_back();
        if (units.empty())
            continue;
        units.back().sections.insert(units.back().sections.end(), headings.begin(), headings.end());
        headings.clear();
        units.back().fields.push_back(field);
    }
    if (!units.empty())
        units.back().sections.insert(units.back().sections.end(), headings.begin(), headings.end());
    return units;
}

} // namespace tarnwick_test
