/*
 * Turns an MP4 file and the packet list beside it into bytes that a test can feed to a decoder.
 * loadH264Fixture reads the whole file first, since readAvcC searches those bytes for the
 * parameter sets. nalUnits later cuts samples out of the same bytes, so a fixture's file has to
 * stay as it was loaded.
 */
#include "h264_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t be16(const uint8_t* p) {
    return (uint32_t{p[0]} << 8) | p[1];
}

// The first SPS and PPS of the file's avcC box (ISO/IEC 14496-15 5.2.4.1).
void readAvcC(H264Fixture& fixture) {
    const std::string tag = "avcC";
    auto at = std::search(fixture.file.begin(), fixture.file.end(), tag.begin(), tag.end());
    if (at == fixture.file.end()) throw std::runtime_error("no avcC");
    // Skips the four-byte tag and the five fixed bytes in front of the SPS count.
    const uint8_t* p = &*at + 4 + 5;
    const uint32_t spsCount = *p++ & 31u;
    // The walk passes every SPS though it keeps the first, because the PPS count lies behind the
    // last one.
    for (uint32_t i = 0; i < spsCount; ++i) {
        const uint32_t n = be16(p);
        if (i == 0) fixture.sps.assign(p + 2, p + 2 + n);
        p += 2 + n;
    }
    const uint32_t ppsCount = *p++;
    for (uint32_t i = 0; i < ppsCount; ++i) {
        const uint32_t n = be16(p);
        if (i == 0) fixture.pps.assign(p + 2, p + 2 + n);
        p += 2 + n;
    }
}

}  // namespace

std::string h264DataPath(const std::string& name) {
    return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/h264/" + name;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

H264Fixture loadH264Fixture(const std::string& name) {
    H264Fixture fixture;
    fixture.file = readWholeFile(h264DataPath(name + ".mp4"));
    readAvcC(fixture);
    fixture.packets = readProbedPackets(h264DataPath(name + ".packets.csv"), {"pts", "dts", "size", "pos", "flags"});
    return fixture;
}

std::vector<std::vector<uint8_t>> H264Fixture::nalUnits(const ProbedPacket& packet) const {
    std::vector<std::vector<uint8_t>> units;
    const uint8_t* p = file.data() + packet.pos;
    uint32_t at = 0;
    // Fewer than four bytes left cannot hold a length field and end the walk; 00 00 00 02 09 F0
    // gives the unit 09 F0 and moves at from 0 to 6.
    while (at + 4 <= packet.size) {
        const uint32_t n = be32(p + at);
        units.emplace_back(p + at + 4, p + at + 4 + n);
        at += 4 + n;
    }
    return units;
}
