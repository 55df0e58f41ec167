// Real H.265 streams and their field oracles for the slice header and SEI
// tests: an Annex B stream split into NAL units, and the matching .fields
// file (ffmpeg's trace_headers output, one "<bit position> <name> <value>"
// line per syntax element under a "@<unit kind>" line per NAL unit).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hevc/bitstream_reader.h"

namespace tarnwick_test {

inline std::string hevcDataPath(const std::string& name)
{
    return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/hevc/" + name;
}

inline std::vector<uint8_t> readBinaryFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The NAL units of an Annex B byte stream, start codes and the zero bytes
// before them left out.
inline std::vector<std::vector<uint8_t>> splitAnnexB(const std::vector<uint8_t>& stream)
{
    std::vector<std::vector<uint8_t>> units;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            starts.push_back(i + 3);
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0)
            --end;
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

inline unsigned nalUnitType(const std::vector<uint8_t>& unit)
{
    return unit.size() < 1 ? 64 : (unit[0] >> 1) & 0x3F;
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
