#pragma once
// Helpers of the reference profile tests: the committed recordings with ffprobe's view of
// them, and files with a chosen chunk pattern built by our own writer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "container/mp4.h"
#include "engine/log/logger.h"
#include "tests/engine/log/log_capture.h"
#include "tests/support/probed_packets.h"

namespace profiletest {

inline std::string profileData(const std::string& name) {
    return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/profile/" + name;
}

inline std::string tempPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart the runs of two builds (or checkouts) at the same time.
    std::string tag = "tw_profile_" + std::to_string(::getpid()) + "_";
    if (info) tag += std::string(info->test_suite_name()) + "_" + info->name() + "_";
    for (char& c : tag) {
        if (c == '/') c = '_';
    }
    return ::testing::TempDir() + tag + name;
}

inline std::vector<std::vector<std::string>> readCsv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, ',')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ffprobe's view of one stream (make_fixtures.sh: index, type, tag, then per type).
struct ProbedStream {
    int index = 0;
    bool video = false;
    std::string tag;
    int width = 0, height = 0;              // video
    int sampleRate = 0, channels = 0, bits = 0;  // audio
};

inline std::vector<ProbedStream> probedStreams(const std::string& base) {
    std::vector<ProbedStream> streams;
    for (const auto& row : readCsv(profileData(base + ".streams.csv"))) {
        ProbedStream s;
        s.index = std::stoi(row.at(0));
        s.video = row.at(1) == "video";
        s.tag = row.at(2);
        if (s.video) {
            s.width = std::stoi(row.at(3));
            s.height = std::stoi(row.at(4));
        } else {
            s.sampleRate = std::stoi(row.at(3));
            s.channels = std::stoi(row.at(4));
            s.bits = std::stoi(row.at(5));
        }
        streams.push_back(s);
    }
    return streams;
}

// ffprobe's packets (stream index, size, file offset), sorted by offset.
inline std::vector<ProbedPacket> probedPackets(const std::string& base) {
    std::vector<ProbedPacket> packets = readProbedPackets(profileData(base + ".packets.csv"), {"stream_index", "size", "pos"});
    std::sort(packets.begin(), packets.end(),
              [](const ProbedPacket& a, const ProbedPacket& b) { return a.pos < b.pos; });
    return packets;
}

// One chunk of a file to build: the track ('V' video, 'A' first audio, 'B' second audio)
// and its samples' sizes; every sample's first byte is `mark`.
struct ChunkPlan {
    char track = 'V';
    std::vector<uint32_t> sizes;
    uint8_t mark = 0;
};

struct BuildOptions {
    const char* videoCodec = "avc1";
    const char* audioCodec = "mp4a";
    int audioTracks = 1;
    bool video = true;
    uint32_t audioFixedSampleSize = 0;
};

// Writes the chunks in order with the container library's writer. Each ChunkPlan becomes
// its own chunk, also when two of one track follow each other.
inline std::string buildChunkFile(const std::string& name, const std::vector<ChunkPlan>& chunks,
                                  const BuildOptions& options = {}) {
    std::string path = tempPath(name);
    Mp4File* file = Create(path, FtypRecord(), 600, 0);
    if (!file) return path;
    Mp4Track* video = options.video ? AddVideoTrack(file, options.videoCodec, 12800, 25.0, 320, 240) : nullptr;
    Mp4Track* audio[2] = {nullptr, nullptr};
    for (int i = 0; i < options.audioTracks && i < 2; ++i) {
        audio[i] = AddSoundTrack(file, options.audioCodec, options.audioFixedSampleSize ? 1 : 1024, 48000, 16,
                                 2, options.audioFixedSampleSize);
    }
    for (const ChunkPlan& chunk : chunks) {
        Mp4Track* track = chunk.track == 'V' ? video : audio[chunk.track == 'B' ? 1 : 0];
        for (uint32_t size : chunk.sizes) {
            std::vector<uint8_t> data(size, 0x11);
            if (!data.empty()) data[0] = chunk.mark;
            AddSamples(file, track, data.data(), size, 0);
        }
        // The writer starts a new chunk when a track's open chunk does not end where the
        // next sample goes; forgetting the open bytes makes it so even for the same track.
        if (track) track->openChunkBytes = 0;
    }
    Close(file);
    return path;
}

}  // namespace profiletest
