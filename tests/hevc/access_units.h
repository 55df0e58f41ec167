// Real H.265 streams as MP4 stores them: the units of an Annex B stream grouped into
// access units (one picture each, with the units in front of it), each unit behind a
// 4-byte length field, and the stream's parameter sets as an hvcC block.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "annexb.h"
#include "container/config_records.h"

namespace tarnwick_test {

using Unit = std::vector<uint8_t>;

inline bool isSliceUnit(const Unit& unit)
{
    const uint32_t type = nalUnitType(unit);
    return type <= 9 || (type >= 16 && type <= 21);
}

inline bool firstSegmentOfPicture(const Unit& unit)
{
    return unit.size() > 2 && (unit[2] & 0x80u) != 0;
}

// A new access unit begins with a parameter set, a delimiter or a prefix SEI, or with the
// first segment of a picture, once the current one holds a slice.
inline std::vector<std::vector<Unit>> accessUnits(const std::vector<Unit>& units)
{
    std::vector<std::vector<Unit>> groups;
    bool holdsSlice = false;
    for (const Unit& unit : units) {
        const uint32_t type = nalUnitType(unit);
        const bool opener = (type >= 32 && type <= 35) || type == 39 || (isSliceUnit(unit) && firstSegmentOfPicture(unit));
        if (groups.empty() || (holdsSlice && opener)) {
            groups.emplace_back();
            holdsSlice = false;
        }
        groups.back().push_back(unit);
        holdsSlice = holdsSlice || isSliceUnit(unit);
    }
    return groups;
}

inline std::vector<uint8_t> lengthPrefixed(const std::vector<Unit>& units)
{
    std::vector<uint8_t> bytes;
    for (const Unit& unit : units) {
        const uint32_t n = static_cast<uint32_t>(unit.size());
        const uint8_t field[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        bytes.insert(bytes.end(), field, field + 4);
        bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return bytes;
}

// The stream's first VPS, SPS and PPS, one array each, in that order.
inline void putParameterSets(HevcConfig& hvcC, const std::vector<Unit>& units)
{
    hvcC.numArrays = 0;
    for (uint32_t type : {32u, 33u, 34u}) {
        for (const Unit& unit : units) {
            if (nalUnitType(unit) != type) continue;
            const uint32_t a = hvcC.numArrays++;
            hvcC.nalType[a] = static_cast<uint8_t>(0x80u | type);
            hvcC.numNalus[a] = 1;
            hvcC.nalLen[a][0] = static_cast<uint16_t>(unit.size());
            std::memcpy(hvcC.nal[a * HEVC_MAX_NALUS], unit.data(), unit.size());
            break;
        }
    }
}

} // namespace tarnwick_test
