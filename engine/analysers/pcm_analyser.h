#pragma once
// Uncompressed (PCM) audio, only with the option "pcm". PCM has no frame headers, so the
// bytes themselves are judged: decoded as sample frames of the expected layout, a run is
// audio while no sample jumps by 40 % of full scale or more from the one before and the
// signal does not stand still for 1000 frames. A run that holds one reference audio chunk
// becomes one audio sample of exactly that chunk. Never claims a position.

#include <cstdint>
#include <string>

#include "engine/analysers/stream_analyser.h"

class PCMAnalyser : public StreamAnalyser {
public:
    static constexpr uint32_t kBlockBytes = 120;
    static constexpr int32_t kDefaultChunkFrames = 5000;
    static constexpr int32_t kStillFrames = 1000;
    static constexpr double kJumpShare = 0.4;

    PCMAnalyser(ClipBuilder* clip, ScanInfo* scan) : StreamAnalyser(clip, scan) {}

    // No offset below nextAllowed; the bytes are not looked at.
    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // Adds at most one audio sample for the run at `offset`; always false.
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    // Warns when the audio track's layout leaves nothing to analyse.
    void prepare() override;
    std::string name() const override;

    int32_t prevValue = 0;   // first-channel value of the last frame accepted, across calls
    int32_t prevValue2 = 0;  // its second-channel value
    int32_t frameCount = 0;  // frames accepted by the current call
    int64_t nextAllowed = 0;

private:
    // How the frames of the clip's audio track are laid out and judged.
    struct FrameLayout {
        int32_t bits = 0;
        int32_t bytesPerSample = 0;
        int32_t channels = 0;
        int32_t frameBytes = 0;
        bool littleEndian = true;
        double fullScale = 0.0;
        int32_t chunkFrames = kDefaultChunkFrames;
    };
    // What one call found, for its DATA line.
    struct Run {
        int32_t startValue = 0;
        int32_t stopValue = 0;
        double energy = 0.0;
        int32_t diff = 0;
        int32_t diff2 = 0;
        bool broke = false;  // false: the file ended the run
    };

    // False when the layout cannot be analysed (no frame, or a depth outside 8 to 32 bits).
    bool layoutOf(FrameLayout& layout) const;
    int32_t chunkFrames() const;
    // Walks the frames from `offset`; the position after the last one accepted.
    int64_t walk(uint64_t offset, ScanBuffer& buffer, const FrameLayout& layout, Run& run);
    // False when the frame at `p` ends the run.
    bool acceptFrame(const uint8_t* p, bool first, const FrameLayout& layout, Run& run, int32_t& stillCount);
    void addChunk(int64_t start, const FrameLayout& layout, const Run& run, ScanBuffer& buffer);
    // prevValue and prevValue2 from the frame at `frameStart`.
    void keepLastFrame(int64_t frameStart, ScanBuffer& buffer, const FrameLayout& layout);
};
