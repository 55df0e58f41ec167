#pragma once
// Clip splitting. Watches the scan for the names of the atoms that open an MP4 file and of a
// movie atom's sample tables; when they keep turning up while no new sample is found, the
// samples so far are written as one clip and the scan goes on into the next clip's file, so
// that each recording of a damaged file lands in a file of its own. Never claims a position.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/analysers/stream_analyser.h"

class MDATAnalyser : public StreamAnalyser {
public:
    static constexpr int32_t kHitsToSplit = 5;
    static constexpr uint64_t kMinSamplesToSplit = 30;

    MDATAnalyser(ClipBuilder* clip, ScanInfo* scan);

    // "mdat", "ftyp", "ctts", "stsc", "stco" or "stsz" at `data`.
    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    // The positions before the next of those names, looked for at most kQuietLookAhead
    // positions ahead: the scan asks again there, so the bytes looked at beyond where the
    // scan goes are few. Asked again inside the stretch it found last, it answers from that.
    size_t quietSpan(uint64_t offset, const uint8_t* data, uint32_t available, size_t limit) override;
    static constexpr size_t kQuietLookAhead = 4096;
    // Counts the hit and may split the clip; always false.
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    bool enabled() override;
    std::string name() const override;

    // Run before the clip is written at a split: the driver has every active analyser add
    // what it still holds for the clip (its edge audio among it).
    std::function<void(ScanBuffer&)> beforeSplit;

    uint64_t lastSampleCount = 0;  // samples in the list at the previous hit
    int32_t hitCount = 0;          // hits since the sample count last changed
    bool enabledCopy = false;      // ScanInfo::nxt when enabled was asked

private:
    void split(ScanBuffer& buffer);
    // After a split the next recording's media data starts behind its own mdat header.
    void takeMediaData(uint64_t offset, ScanBuffer& buffer);

    bool seekingMediaData = false;  // a split happened and the new clip's mdat is not known yet
    // The last quiet stretch found, [quietFrom, quietUntil): no name starts inside it.
    uint64_t quietFrom = 0;
    uint64_t quietUntil = 0;
};
