#pragma once
// The elementary streams of tests/data/mpeg2 with their packet lists (ffprobe's: a packet is
// one picture with the headers before it).

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mpeg2test {

struct StreamPacket {
    uint64_t pos = 0;
    uint64_t size = 0;
};

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<StreamPacket> packets;
};

inline std::string dataPath(const std::string& name) {
    return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/mpeg2/" + name;
}

inline Stream loadStream(const std::string& name) {
    Stream s;
    std::ifstream in(dataPath(name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + name);
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
    std::ifstream csv(dataPath(name.substr(0, name.find('.')) + ".packets.csv"));
    std::string line;
    while (std::getline(csv, line)) {
        // pts,dts,size,pos
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
        if (fields.size() < 4) continue;
        s.packets.push_back(StreamPacket{std::stoull(fields[3]), std::stoull(fields[2])});
    }
    return s;
}

}  // namespace mpeg2test
