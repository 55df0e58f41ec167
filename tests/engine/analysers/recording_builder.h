#pragma once
// Recordings written by the project's own writer, chunk by chunk as a camera lays them out:
// for the video formats ffmpeg cannot make (Apple Intermediate Codec), for references with a
// chosen PCM layout, and the PCM signals that fill their audio chunks.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/mp4.h"

namespace rectest {

using Bytes = std::vector<uint8_t>;

struct PcmLayout {
    const char* codec = "sowt";
    uint16_t bits = 16;
    uint16_t channels = 2;
    uint32_t sampleRate = 48000;
    bool littleEndian = true;
    uint16_t endianFlag = 0;  // the reference's "enda" value
    uint32_t frameBytes() const { return channels * ((bits + 7u) / 8u); }
};

// `frames` sample frames of a sine (one period every 96 frames) from frame `first` on, each
// channel a little behind the one before; `amplitude` is a share of full scale.
inline Bytes sineFrames(const PcmLayout& layout, uint32_t frames, uint32_t first = 0, double amplitude = 0.25) {
    const uint32_t bytesPerSample = (layout.bits + 7u) / 8u;
    const double fullScale = std::ldexp(1.0, layout.bits - 1) - 1.0;
    Bytes out;
    out.reserve(static_cast<size_t>(frames) * layout.frameBytes());
    for (uint32_t f = first; f < first + frames; ++f) {
        for (uint32_t c = 0; c < layout.channels; ++c) {
            const double phase = 2.0 * M_PI * (static_cast<double>(f) + 3.0 * c) / 96.0;
            const auto value = static_cast<int64_t>(std::lround(amplitude * fullScale * std::sin(phase)));
            const auto bits = static_cast<uint64_t>(value);
            for (uint32_t b = 0; b < bytesPerSample; ++b) {
                const uint32_t shift = 8u * (layout.littleEndian ? b : bytesPerSample - 1 - b);
                out.push_back(static_cast<uint8_t>(bits >> shift));
            }
        }
    }
    return out;
}

// The 12-byte header of an Apple Intermediate Codec frame: 01 16, the frame's size, its
// width and its height, big-endian.
inline Bytes icodHeader(uint32_t size, uint16_t width, uint16_t height) {
    return {0x01,          0x16,          uint8_t(size >> 24), uint8_t(size >> 16),  uint8_t(size >> 8), uint8_t(size),
            uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height), 0x00, 0x00};
}

// A frame of `size` bytes (at least its header): the header, then bytes that differ from
// frame to frame.
inline Bytes icodFrame(uint32_t size, uint16_t width, uint16_t height, uint32_t seed) {
    Bytes frame = icodHeader(size, width, height);
    uint32_t state = seed * 2654435761u + 1u;
    while (frame.size() < size) {
        state = state * 1664525u + 1013904223u;
        frame.push_back(static_cast<uint8_t>(state >> 24));
    }
    return frame;
}

struct RecordingChunk {
    bool video = true;
    std::vector<Bytes> frames;  // video: one entry per frame
    Bytes audio;                // audio: the chunk's bytes
};

struct RecordingFormat {
    const char* videoCodec = "icod";
    uint16_t width = 1440;
    uint16_t height = 1080;
    double frameRate = 25.0;
    PcmLayout audio;
};

// Writes the chunks in order; one chunk per entry.
inline void writeRecording(const std::string& path, const RecordingFormat& format,
                           const std::vector<RecordingChunk>& chunks) {
    Mp4File* file = Create(path, FtypRecord(), 600, 0);
    if (!file) return;
    Mp4Track* video = AddVideoTrack(file, format.videoCodec, 12800, format.frameRate, format.width, format.height);
    Mp4Track* audio = AddSoundTrack(file, format.audio.codec, 1, format.audio.sampleRate, format.audio.bits,
                                    format.audio.channels, format.audio.frameBytes());
    audio->endianFlag = format.audio.endianFlag;
    for (const RecordingChunk& chunk : chunks) {
        if (chunk.video) {
            for (const Bytes& frame : chunk.frames)
                AddSamples(file, video, frame.data(), static_cast<uint32_t>(frame.size()), 0);
        } else {
            AddSamples(file, audio, chunk.audio.data(), static_cast<uint32_t>(chunk.audio.size()), 0);
        }
    }
    Close(file);
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where the top-level atom of that type begins; 0 when there is none.
inline uint64_t topAtomOffset(const Bytes& file, const char* type) {
    uint64_t pos = 0;
    while (pos + 8 <= file.size()) {
        const uint8_t* p = file.data() + pos;
        uint64_t size = uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
        if (std::equal(type, type + 4, p + 4)) return pos;
        if (size == 1 && pos + 16 <= file.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | p[i];
        }
        if (size < 8) return 0;
        pos += size;
    }
    return 0;
}

// The recording as the camera left it when its index was lost: cut where the movie atom begins.
inline Bytes withoutIndex(const Bytes& file) {
    const uint64_t moov = topAtomOffset(file, "moov");
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(moov ? moov : file.size()));
}

}  // namespace rectest
