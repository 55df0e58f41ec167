#pragma once
// Helpers of the clip writing tests: temporary output paths, clocks that tick on every
// reading, a builder whose track parameters are set up as for a small H.264 + AAC clip, and
// the written file read back through the container library.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "container/mp4.h"
#include "engine/log/clock.h"
#include "engine/model/clip_builder.h"

namespace cliptest {

// A fresh folder of the current test, removed again on destruction.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "tw_clip_" + std::to_string(::getpid()) + "_";
        if (info) name += std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }

    std::filesystem::path folder;
};

// A clock one second further on every reading: every record gets its progress line.
class TickingClock : public Clock {
public:
    int64_t nowSeconds() const override { return seconds++; }
    mutable int64_t seconds = 100;
};

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return bytes;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(in);
    return bytes;
}

// Track parameters of a small H.264 + AAC clip, as the merges would leave them.
inline std::unique_ptr<ClipBuilder> h264AacBuilder(const std::string& damagedPath) {
    auto clip = std::make_unique<ClipBuilder>();
    clip->reset();
    clip->inputPath = damagedPath;
    clip->video.codec = "avc1";
    clip->video.videoClass = "avc1";
    clip->video.frameRate = 25.0f;
    clip->video.timescale = 12800;
    clip->video.width = 64;
    clip->video.height = 48;
    clip->audio.codec = "mp4a";
    return clip;
}

// The written file, parsed; closed on destruction.
class WrittenFile {
public:
    explicit WrittenFile(const std::string& path) : file(Open(path, 0, true)) {}
    ~WrittenFile() {
        if (file) Close(file);
    }
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;

    uint32_t videoSamples() const { return file && file->videoTrack ? file->videoTrack->sampleCount : 0; }
    uint32_t audioSamples(int i = 0) const {
        return file && i < file->audioTrackCount ? file->audioTracks[i]->sampleCount : 0;
    }

    Mp4File* file;
};

}  // namespace cliptest
