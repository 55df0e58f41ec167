#pragma once
// The elementary streams of tests/data/mpeg2 with their packet lists (ffprobe's: a packet is
// one picture with the headers before it).

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/probed_packets.h"

namespace mpeg2test {

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<ProbedPacket> packets;
};

inline std::string dataPath(const std::string& name) {
    return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/mpeg2/" + name;
}

inline Stream loadStream(const std::string& name) {
    Stream s;
    std::ifstream in(dataPath(name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + name);
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
    s.packets = readProbedPackets(dataPath(name.substr(0, name.find('.')) + ".packets.csv"), {"pts", "dts", "size", "pos"});
    return s;
}

}  // namespace mpeg2test
