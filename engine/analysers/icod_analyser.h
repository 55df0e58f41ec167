#pragma once
// Apple Intermediate Codec ("icod") video: every frame begins with a 12-byte header (01 16,
// the frame's size in 32 bits, its width and height in 16 bits each, big-endian), and the
// audio lies between the frames. Takes one frame per header and moves the scan past it.

#include <cstdint>
#include <string>

#include "engine/analysers/intra_frame_analyser.h"

class ICODAnalyser : public IntraFrameAnalyser {
public:
    static constexpr uint32_t kHeaderBytes = 12;
    static constexpr uint32_t kMaxFrameSize = 8u * 1024u * 1024u;  // this and above is no frame

    ICODAnalyser(ClipBuilder* clip, ScanInfo* scan);

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // The positions before the next one probe may take (see quiet_search.h).
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    // Takes the frame at `offset` and the audio before it; true when it took the frame.
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    std::string name() const override;

private:
    bool widthMatches(uint32_t width) const;
};
