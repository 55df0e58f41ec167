// Splits an Annex B byte stream into its NAL units (start codes removed,
// trailing zero bytes before the next start code dropped).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarnwick_test {

inline std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::vector<uint8_t>> splitAnnexB(const std::vector<uint8_t>& stream)
{
    std::vector<size_t> starts; // first byte after each start code
    for (size_t i = 0; i + 3 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0)
            --end;
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

inline uint32_t nalUnitType(const std::vector<uint8_t>& unit)
{
    return unit.empty() ? 64u : (unit[0] >> 1) & 0x3Fu;
}

} // namespace tarnwick_test
