#pragma once
// DV ("dvc ", "dvpp", "dvhp"): frames of one size (the reference's), made of DIF sequences
// of 12,000 bytes that each begin with a header block. One frame is one video sample; the
// audio between the previous frame (or the start of the media data) and this one becomes
// one audio sample. Claims nothing: the probe refuses the positions inside the last frame.

#include <cstdint>
#include <string>

#include "engine/analysers/stream_analyser.h"

class DataChunk;

class DVCAnalyser : public StreamAnalyser {
public:
    static constexpr int32_t kSequenceBytes = 12000;

    DVCAnalyser(ClipBuilder* clip, ScanInfo* scan);

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // The positions before the next one probe may take (see quiet_search.h).
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    // The audio after the clip's last frame.
    void clipEnds(ScanBuffer& buffer) override;
    bool enabled() override;
    std::string name() const override;

    int32_t frameSize = 0;  // the reference's largest video sample

private:
    bool classMatches() const;
    // Every DIF sequence of the first `length` bytes of a frame begins with a header or
    // subcode block.
    bool sequencesStartRight(const uint8_t* frame, uint32_t length) const;
    void setDefaults();
    // The first byte after the last frame (and the padding the camera puts behind a video chunk).
    uint64_t afterLastFrame() const;

    // The audio gap before a frame at `offset`, from the last frame or the start of the media data.
    void addGapBefore(uint64_t offset, ScanBuffer& buffer);
    // The end of the file cut the frame short: its bytes are no sound, but the gap before it
    // is; the clip ends there.
    void frameCutShort(uint64_t offset, const DataChunk& frame, ScanBuffer& buffer);

    bool clipCutShort = false;  // the clip's last frame was cut short by the end of the file
};
