#pragma once
// Motion JPEG ("jpeg") video: each frame runs from its start-of-image marker (FF D8) to its
// end-of-image marker (FF D9), and the audio lies between the frames. Never claims: the
// scan walks through each frame and meets its end-of-image marker by itself.

#include <cstdint>
#include <string>

#include "engine/analysers/intra_frame_analyser.h"

class JPEGAnalyser : public IntraFrameAnalyser {
public:
    JPEGAnalyser(ClipBuilder* clip, ScanInfo* scan);

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // The positions before the next one probe may take (see quiet_search.h).
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    // Opens a frame at a start-of-image marker whose marker segments lead to a scan, or writes the open frame (and the audio
    // before it) at an end-of-image marker. Always false.
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    // The audio after the clip's last frame, or before a frame still open.
    void clipEnds(ScanBuffer& buffer) override;
    std::string name() const override;

private:
    bool leadsToAScan(uint64_t offset, ScanBuffer& buffer) const;
    void openFrame(uint64_t offset);
    void closeFrame(uint64_t offset, ScanBuffer& buffer);
};
