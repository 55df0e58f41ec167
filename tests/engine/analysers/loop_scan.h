#pragma once
// The analyser tests' scan of a whole file: the engine's scan loop, as the driver runs it
// without the options "start" and "stop".

#include <vector>

#include "engine/analysers/progress_observer.h"
#include "engine/analysers/scan_loop.h"
#include "engine/analysers/stream_analyser.h"
#include "engine/log/clock.h"
#include "engine/model/scan_buffer.h"
#include "engine/model/scan_info.h"

// From ScanInfo::cur to the file's end, which becomes the stop offset; the clock stands
// still (no progress line) and no one cancels. Neither clipEnds nor finish is called.
inline void runScanLoopToTheEnd(const std::vector<StreamAnalyser*>& analysers, ScanBuffer& buffer,
                                ScanInfo& scan) {
    class NoCancel : public ProgressObserver {
    public:
        bool progressed(double) override { return false; }
    } observer;
    const ManualClock clock;
    scan.stop = buffer.size();
    runScanLoop(buffer, scan, analysers, clock, observer);
}

// That scan, then the clip ends, as at the end of the driver's scan.
inline void scanWithAll(const std::vector<StreamAnalyser*>& analysers, ScanBuffer& buffer, ScanInfo& scan) {
    runScanLoopToTheEnd(analysers, buffer, scan);
    for (StreamAnalyser* analyser : analysers) analyser->clipEnds(buffer);
}
