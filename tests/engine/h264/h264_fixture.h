#pragma once
// Loads one of the small MP4 fixtures of tests/data/h264: its avcC parameter sets and its
// video samples (in decoding order) as ffprobe listed them.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/probed_packets.h"

struct H264Fixture {
    std::vector<uint8_t> file;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    std::vector<ProbedPacket> packets;

    // NAL units of one sample, each without its 4-byte length field.
    std::vector<std::vector<uint8_t>> nalUnits(const ProbedPacket& packet) const;
};

std::string h264DataPath(const std::string& name);
std::vector<uint8_t> readWholeFile(const std::string& path);
H264Fixture loadH264Fixture(const std::string& name);
