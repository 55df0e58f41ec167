#pragma once
// The small recordings of tests/data/analysers: their bytes, ffprobe's packet list of the
// intact file, and the codec configuration found in their sample descriptions.

#include <cstdint>
#include <string>
#include <vector>

struct AudioTrackInfo;

#include "tests/support/probed_packets.h"

struct MediaFixture {
    std::string path;
    std::vector<uint8_t> file;
    std::vector<ProbedPacket> packets;  // in file order
    std::vector<uint8_t> dsi;          // AudioSpecificConfig of the esds, when there is one
    std::vector<uint8_t> sps;          // first SPS and PPS of the avcC, when there is one
    std::vector<uint8_t> pps;
    uint64_t moovOffset = 0;           // where the movie atom starts (0: none found)

    std::vector<ProbedPacket> of(bool video) const;
};

std::string analyserDataPath(const std::string& name);
// Any file by its path, without a packet list.
MediaFixture loadMediaFile(const std::string& path);
MediaFixture loadMediaFixture(const std::string& fileName, const std::string& packetsName);
// The bytes as a file of the build's scratch folder; its path.
std::string writeScratchFile(const std::vector<uint8_t>& bytes, const std::string& name);
// A copy of the fixture cut where its movie atom begins: a recording whose index was lost.
std::string writeDamagedCopy(const MediaFixture& fixture, const std::string& name);
// The audio track of the AAC tone (aac_tone.mp4): two channels at 48 kHz with its
// AudioSpecificConfig; the codec is left to the caller.
void useToneAudio(AudioTrackInfo& audio, const MediaFixture& tone);
// Appends the bytes of packets[from, to) of the fixture to `out`.
void appendPackets(std::vector<uint8_t>& out, const MediaFixture& fixture, const std::vector<ProbedPacket>& packets,
                   size_t from, size_t to);
