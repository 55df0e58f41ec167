#pragma once
// Apple ProRes ("apch", "apcn", "apcs", "apco", "ap4h"): each frame starts with its size and
// the identifier "icpf". One frame is one video sample; the audio between the previous frame
// (or the start of the media data) and this one becomes one audio sample; the scan moves on
// behind the frame.

#include <cstdint>
#include <string>

#include "engine/analysers/stream_analyser.h"

class ProResAnalyser : public StreamAnalyser {
public:
    static constexpr uint32_t kHeaderReadBytes = 512;
    // Frame size fields from here on are not walked for the log.
    static constexpr uint32_t kMaxWalkedFrameSize = 20000000;

    ProResAnalyser(ClipBuilder* clip, ScanInfo* scan);

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // The positions before the next one probe may take (see quiet_search.h).
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    // The audio after the clip's last frame.
    void clipEnds(ScanBuffer& buffer) override;
    bool enabled() override;
    std::string name() const override;

    // The reference's largest video sample. Kept as the reference gave it; the size rule
    // reads the reference afresh for every frame.
    int32_t frameSize = 0;

private:
    struct FrameHeader {
        uint32_t frameSizeField = 0;
        uint32_t headerLength = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t flags = 0;
    };

    bool classMatches() const;
    // The reference's size when all its frames have one size, else the frame's own field.
    int64_t sizeOfFrame(const FrameHeader& header) const;
    // The picture headers of the frame at DEBUG, for the log only.
    void logPictureHeaders(uint64_t offset, ScanBuffer& buffer, const FrameHeader& header) const;

    // The end of the file cut the frame at `offset` short: its bytes are no sound, but the
    // gap before it is; the clip ends there.
    void frameCutShort(uint64_t offset, ScanBuffer& buffer);

    bool clipCutShort = false;  // the clip's last frame was cut short by the end of the file
};
